// What users see when something is wrong: open errors that say what
// happened, pages past the end, command lines that cannot be run, outputs
// that cannot be written, and file names that are not UTF-8.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/tiff_vocabulary.h"
#include "tool/run_tool.h"
#include "tools/tiffbuild/tiff_builder.h"

namespace {

namespace fs = std::filesystem;
using namespace fixtures;

// Each test runs the built zemtiff on files in a scratch folder and compares its exit status,
// standard output and standard error with the text a user should see. Status 1 stands for work
// that failed, status 2 for a command line that cannot be run. SetUp makes a new two-page document
// for each test, so a test may link, lock or try to overwrite it without touching the next one.
// Files() then shows whether a run left anything extra in the folder.
class ToolErrors : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch_ = tooltest::MakeScratch("zemtiff_errors");
    doc_ = (scratch_ / "doc.tif").string();
    TiffBuilder b(ByteOrder::Big);
    // 8 by 5 pixels at 8 bits fill one strip of 40 bytes, and the second page's 6 by 5 fill 30.
    // Pages that differ in both length and fill byte let the dump tests tell which one was
    // written.
    b.AddStripPage({std::vector<uint8_t>(40, 1)}, BasicImageTags(8, 5, 8, 1, 5));
    b.AddStripPage({std::vector<uint8_t>(30, 2)}, BasicImageTags(6, 5, 8, 1, 5));
    // A fatal failure in SetUp keeps the test body from running, so no test reports on a document
    // that was never written.
    ASSERT_TRUE(b.WriteFile(doc_));
  }
  void TearDown() override {
    // Deleting a file takes rights on its folder, not on the file. Restoring the owner's rights
    // here is enough to remove even a file whose own permissions are all gone.
    fs::permissions(scratch_, fs::perms::owner_all, fs::perm_options::add);
    fs::remove_all(scratch_);
  }

  tooltest::ToolRun Zemtiff(const std::vector<std::string> &args, const std::string &stdoutPath = "") {
    return tooltest::Zemtiff(args, scratch_, stdoutPath);
  }
  std::string Write(const std::string &name, const std::string &bytes) {
    const std::string path = (scratch_ / name).string();
    // The stream is a temporary that closes at the end of this statement, so the bytes are on file
    // before the path is handed to the tool. Binary mode and the string's own length keep NUL
    // bytes intact.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  // The files of the scratch folder, less the tool runner's own.
  std::vector<std::string> Files() {
    std::vector<std::string> out;
    for (const auto &e : fs::directory_iterator(scratch_)) {
      const std::string name = e.path().filename().string();
      if (name != "stdout" && name != "stderr" && name != "status") out.push_back(name);
    }
    // Directory iteration has no fixed order; sorting lets callers compare against a literal list.
    // Subfolders appear by name only, without their contents.
    std::sort(out.begin(), out.end());
    return out;
  }

  fs::path scratch_;
  std::string doc_;
};

TEST_F(ToolErrors, OpenErrorsSayWhatHappened) {
  const std::string missing = (scratch_ / "missing.tif").string();
  const std::string empty = Write("empty.tif", "");
  const std::string text = Write("text.tif", "hello, this is no image\n");
  // The explicit length 8 keeps the NULs that would otherwise end the literal. '+' is 0x2B, or 43,
  // the version number of BigTIFF where classic TIFF has 42; the next line holds the same number
  // in Motorola order.
  const std::string big = Write("big.tif", std::string("II+\0\x08\0\0\0", 8) + std::string(16, '\0'));
  const std::string bigMotorola = Write("bigmm.tif", std::string("MM\0+\0\x08\0\0", 8) + std::string(16, '\0'));
  // Read low byte first, 2B 01 is 0x012B, or 299. Only its low byte equals BigTIFF's 43, so a
  // check of that byte alone would give the wrong message.
  const std::string version = Write("version.tif", std::string("II\x2b\x01\x08\0\0\0", 8));
  const std::string huge = (scratch_ / "huge.tif").string();
  fs::copy_file(doc_, huge);
  // A file of kMaxFileOffset + 1 bytes still has its last byte at the largest offset, so + 2 is
  // the first size that goes beyond it. Widening to 64 bits before adding rules out overflow. The
  // file starts as a copy of the good document, which leaves its size as the only reason to refuse
  // it.
  fs::resize_file(huge, uint64_t{tiff::kMaxFileOffset} + 2);  // sparse: no disk is used
  const std::string dir = scratch_.string();
  struct Case {
    std::string file;
    std::string says;
  } cases[] = {
      {missing, "no such file"},
      {dir, "it is a directory"},
      {empty, "the file is empty"},
      {text, "not a TIFF file"},
      {version, "not a TIFF file"},
      {big, "a BigTIFF file; BigTIFF is not supported"},
      {bigMotorola, "a BigTIFF file; BigTIFF is not supported"},
      {huge, "the file is larger than 2 GB, more than 32-bit TIFF offsets reach"},
  };
  for (const Case &c : cases) {
    for (const char *command : {"info", "tags", "check", "layout", "pages"}) {
      SCOPED_TRACE(c.file + " " + command);
      tooltest::ToolRun run = Zemtiff({command, c.file});
      EXPECT_EQ(run.exitCode, 1);
      // The whole of standard error is compared, so a second message or a different wording in any
      // of the five commands fails the test.
      EXPECT_EQ(run.err, "zemtiff: cannot open " + c.file + ": " + c.says + "\n");
      EXPECT_EQ(run.out, "");
    }
  }
  EXPECT_FALSE(fs::exists(missing)) << "a read-only host must not create the file";
}

TEST_F(ToolErrors, AFileWithoutReadPermissionSaysSo) {
  const std::string locked = (scratch_ / "locked.tif").string();
  fs::copy_file(doc_, locked);
  fs::permissions(locked, fs::perms::none);
  // The superuser can read a file whatever its permission bits say, so the test tries the file
  // itself and skips if it opens.
  if (std::ifstream(locked).good()) GTEST_SKIP() << "running with the right to read any file";
  tooltest::ToolRun run = Zemtiff({"info", locked});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.err, "zemtiff: cannot open " + locked + ": permission denied\n");
}

// The message names the page that is missing, not the argument as typed: "1,5" reports 5, and
// "2-9" reports the range's end, 9, rather than 3.
TEST_F(ToolErrors, APagePastTheEndSaysHowManyPagesThereAre) {
  struct Case {
    std::vector<std::string> args;
    std::string page;
  } cases[] = {
      {{"tags", doc_, "3"}, "3"},          {{"tags", doc_, "1,5"}, "5"}, {{"tags", doc_, "2-9"}, "9"},
      {{"tags", doc_, "3", "--raw"}, "3"}, {{"strips", doc_, "3"}, "3"}, {{"dump", doc_, "7"}, "7"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.args[2]);
    tooltest::ToolRun run = Zemtiff(c.args);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("page " + c.page + " of " + doc_ + ": error -4501: no such page (the document has 2 pages)"),
              std::string::npos)
        << run.err;
  }
}

// Order and repeats are kept: "2,1" prints page 2 first, and "1,1-2" prints page 1 twice.
// Malformed sets, page 0 and a number too large for 32 bits are usage errors with status 2, unlike
// a well-formed page past the end, which gives status 1.
TEST_F(ToolErrors, PageSetsAreReadAsWritten) {
  struct Case {
    const char *pages;
    std::vector<int> shown;  // the pages tags prints, in order; empty: a usage error
  } cases[] = {
      {"1", {1}},           {"2", {2}}, {"1-2", {1, 2}}, {"2,1", {2, 1}}, {"all", {1, 2}},
      {"1,1-2", {1, 1, 2}}, {"0", {}},  {"2-1", {}},     {"1-", {}},      {"-2", {}},
      {"1,,2", {}},         {"a", {}},  {"1.5", {}},     {"", {}},        {"99999999999", {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.pages);
    tooltest::ToolRun run = Zemtiff({"tags", doc_, c.pages});
    if (c.shown.empty()) {
      EXPECT_EQ(run.exitCode, 2) << run.err;
      // The leading newline requires a line of explanation before the usage line.
      EXPECT_NE(run.err.find("\nusage: zemtiff tags FILE [PAGES] [--raw] [--json]\n"), std::string::npos) << run.err;
      continue;
    }
    EXPECT_EQ(run.exitCode, 0) << run.err;
    std::string headers;
    // Collects the page numbers from lines that begin with "page ", taking the text up to the
    // colon: a line starting "page 2:" adds "2 ". Moving on to the next newline after each hit
    // skips the same words later in a line.
    for (size_t at = 0; (at = run.out.find("page ", at)) != std::string::npos; at = run.out.find('\n', at)) {
      if (at == 0 || run.out[at - 1] == '\n') headers += run.out.substr(at + 5, run.out.find(':', at) - at - 5) + " ";
    }
    std::string expected;
    for (int p : c.shown) expected += std::to_string(p) + " ";
    EXPECT_EQ(headers, expected) << run.out;
  }
}

TEST_F(ToolErrors, UnusableCommandLinesGiveAShortUsageLineAndStatus2) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"info"}, "zemtiff: FILE is required\nusage: zemtiff info FILE [--json]\n"},
      {{"info", doc_, "extra"}, "zemtiff: too many arguments: extra\nusage: zemtiff info FILE [--json]\n"},
      {{"check", doc_, "--svg"}, ""},
      {{"layout", doc_, "--svg"}, ""},
      {{"dump", doc_, "1", "a", "b"}, "zemtiff: too many arguments: b\nusage: zemtiff dump FILE PAGE [OUT|-] [--damaged]\n"},
      {{"strips", doc_, "1", "--raw"}, "zemtiff: unknown option --raw\nusage: zemtiff strips FILE PAGE [--json]\n"},
      {{"frobnicate"}, "zemtiff: unknown command frobnicate\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.args[0] + (c.args.size() > 2 ? " " + c.args[2] : ""));
    tooltest::ToolRun run = Zemtiff(c.args);
    EXPECT_EQ(run.exitCode, 2) << run.err;
    EXPECT_EQ(run.out, "");
    // An empty err means the wording is left open, and only the status, the empty output and the
    // line limit are checked. Otherwise err is a prefix, so more text may follow it.
    if (!c.err.empty()) {
      EXPECT_EQ(run.err.substr(0, c.err.size()), c.err);
    }
    // A short usage: two lines at most, never the whole help.
    EXPECT_LE(std::count(run.err.begin(), run.err.end(), '\n'), 2) << run.err;
  }
}

TEST_F(ToolErrors, DoubleDashEndsTheOptions) {
  const std::string dashed = "--json";
  fs::copy_file(doc_, scratch_ / dashed);
  // A relative name, so the tool is run from inside the scratch folder.
  const std::string command = "cd '" + scratch_.string() + "' && '" + tooltest::BuiltProgram("zemtiff") +
                              "' pages -- --json > out.txt 2> err.txt";
  // The && makes the status 0 only if both the cd and the tool succeed. The output "2" is the page
  // count of the file named --json; read as an option, that name would leave the command without a
  // FILE.
  ASSERT_EQ(std::system(command.c_str()), 0) << tooltest::ReadFileBytes(scratch_ / "err.txt");
  EXPECT_EQ(tooltest::ReadFileBytes(scratch_ / "out.txt"), "2\n");
}

TEST_F(ToolErrors, VersionNamesTheToolAndTheDriver) {
  tooltest::ToolRun run = Zemtiff({"--version"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // rfind with position 0 can match only at the start, which makes this a prefix test.
  EXPECT_EQ(run.out.rfind("zemtiff 58.", 0), 0u) << run.out;
  EXPECT_NE(run.out.find("\ndriver: TIFF (*.TIF) 58."), std::string::npos) << run.out;
}

// Standard output on a full disk: the output is lost, and the status says so.
TEST_F(ToolErrors, AFullDiskForStandardOutputIsAFailure) {
  const std::vector<std::vector<std::string>> commands = {
      {"info", doc_},
      {"info", doc_, "--json"},
      {"tags", doc_},
      {"tags", doc_, "--raw", "--json"},
      {"strips", doc_, "1"},
      {"dump", doc_, "1"},
      {"dump", doc_, "2", "-"},
      {"check", doc_},
      {"layout", doc_},
      {"pages", doc_, "--list"},
      {"formats"},
      {"--help"},
      {"--version"},
  };
  for (const auto &args : commands) {
    SCOPED_TRACE(args[0] + (args.size() > 2 ? " " + args[2] : ""));
    // On Linux /dev/full opens normally but fails each write with "No space left on device". Short
    // output may sit in a buffer until the final flush, so even --version needs that last step
    // checked.
    tooltest::ToolRun run = Zemtiff(args, "/dev/full");
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_NE(run.err.find("zemtiff: cannot write to standard output: No space left on device"), std::string::npos)
        << run.err;
  }
}

TEST_F(ToolErrors, TheInputIsRefusedAsOutputUnderAnyName) {
  const std::string linked = (scratch_ / "linked.tif").string();
  // A hard link is the same file under an unrelated path, and the dotted path differs only in
  // spelling. Comparing path strings would miss both.
  fs::create_hard_link(doc_, linked);
  const std::string before = tooltest::ReadFileBytes(doc_);
  const std::string dotted = (scratch_ / "." / "doc.tif").string();
  const std::vector<std::vector<std::string>> commands = {
      {"dump", doc_, "1", doc_},       {"dump", doc_, "1", dotted},       {"dump", doc_, "1", linked},
      {"layout", doc_, "--svg", doc_}, {"layout", linked, "--svg", doc_},
  };
  for (const auto &args : commands) {
    SCOPED_TRACE(args.back());
    tooltest::ToolRun run = Zemtiff(args);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("refusing to write " + args.back() + ": it is the input file"), std::string::npos)
        << run.err;
    // Checked after each run, since a refusal that came after opening the target for writing would
    // already have emptied the input.
    EXPECT_EQ(tooltest::ReadFileBytes(doc_), before);
  }
  EXPECT_EQ(Files(), (std::vector<std::string>{"doc.tif", "linked.tif"}));
}

// Whatever fails, the target is as it was and no temporary file is left.
TEST_F(ToolErrors, AFailedWriteLeavesNothingBehind) {
  const fs::path intoDir = scratch_ / "taken";
  fs::create_directory(intoDir);
  fs::create_directory(intoDir / "inner");  // a directory that is not empty cannot be replaced
  const std::string existing = Write("old.bin", "old contents");
  // The targets fail at different points: a folder that cannot be replaced, a page that does not
  // exist, and a parent folder that is missing. The same checks on the scratch folder follow each
  // of them.
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"dump", doc_, "1", intoDir.string()}, "cannot write " + intoDir.string()},
      {{"layout", doc_, "--svg", intoDir.string()}, "cannot write " + intoDir.string()},
      {{"dump", doc_, "3", existing}, "no such page"},
      {{"dump", doc_, "1", (scratch_ / "none" / "x.bin").string()}, "cannot create"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.args.back());
    tooltest::ToolRun run = Zemtiff(c.args);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
    EXPECT_EQ(Files(), (std::vector<std::string>{"doc.tif", "old.bin", "taken"}));
    EXPECT_TRUE(fs::is_directory(intoDir / "inner"));
    EXPECT_EQ(tooltest::ReadFileBytes(existing), "old contents");
  }
  // And a write that succeeds replaces the target whole.
  tooltest::ToolRun run = Zemtiff({"dump", doc_, "2", existing});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // Page 2 is 30 bytes of value 2, so nothing of the old text remains.
  EXPECT_EQ(tooltest::ReadFileBytes(existing), std::string(30, '\2'));
  EXPECT_EQ(Files(), (std::vector<std::string>{"doc.tif", "old.bin", "taken"}));
}

// Linux file names are bytes; one that is not UTF-8 must open and be written.
TEST_F(ToolErrors, FileNamesThatAreNotUtf8) {
  // In turn: a lone Latin-1 byte, two bytes that UTF-8 never uses, a lead byte without its
  // continuation, an encoded surrogate (U+DC80), which UTF-8 forbids, and a valid name for
  // comparison.
  const std::string names[] = {"caf\xE9.tif", "\xFF\xFE.tif", "a\xC3.tif", "\xED\xB2\x80.tif", "ok-\xC3\xA9.tif"};
  for (const std::string &name : names) {
    SCOPED_TRACE(name);
    const std::string path = (scratch_ / name).string();
    fs::copy_file(doc_, path);
    tooltest::ToolRun run = Zemtiff({"pages", path, "--list"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out.substr(0, 2), "2\n") << run.out;
    const std::string out = (scratch_ / ("out-" + name)).string();
    run = Zemtiff({"dump", path, "1", out});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // The output name carries the same odd bytes as the input, so this read finds page 1's 40
    // bytes only if the tool wrote to exactly that name.
    EXPECT_EQ(tooltest::ReadFileBytes(out), std::string(40, '\1'));
    run = Zemtiff({"info", path, "--json"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    fs::remove(path);
    fs::remove(out);
  }
}

}  // namespace
