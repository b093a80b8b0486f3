// What the editing commands answer when they cannot do their job: the exit
// status and the message, with the document left byte for byte as it was
// and no file made; and their progress, shown on a terminal only.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "fixtures/files.h"
#include "oracle/oracle.h"
#include "tool/run_tool.h"
#include "tool/terminal_run.h"
#include "tools/tiffbuild/tiff_builder.h"

namespace {

namespace fs = std::filesystem;
using tooltest::ReplacedAll;

// Every test here runs a built program on files in a throwaway folder and then compares what is
// left with what was there before. The tables name files by placeholders such as {doc}, because
// the folder's path is known only at run time; EditScratch makes the folder and its Expand turns
// the placeholders into paths. A test builds its scratch first, takes its snapshots second and
// runs the command last, so the setup does not count as a change. The tables for failures,
// progress and odd names feed parameterized tests, while the EditOutput tests stand alone. OddName
// works without EditScratch, since its document needs a name of its own.
class EditScratch {
 public:
  // The checks in here are EXPECT, because googletest's ASSERT macros return from the function and
  // do not compile in a constructor. A failed step is therefore reported while the test runs on.
  explicit EditScratch(const std::string &suite) : dir_(tooltest::MakeScratch(suite)) {
    doc_ = (dir_ / "doc.tif").string();
    other_ = (dir_ / "other.tif").string();
    // Both documents come from the same program with the same arguments, three pages each. The
    // tables rely on that count: page 4 is past the end, and inserting before 4 appends.
    for (const std::string &path : {doc_, other_}) {
      EXPECT_EQ(tooltest::Run(tooltest::BuiltProgram("make_sample"), {path}, dir_).exitCode, 0);
    }
    // Its second page points at an Exif directory that points at itself:
    // a loop no copy can carry.
    fixtures::TiffBuilder b;
    // The strip holds 40 bytes for 8 by 5 pixels, as the 30 bytes below serve 6 by 5.
    b.AddStripPage({std::vector<uint8_t>(40, 1)}, fixtures::BasicImageTags(8, 5, 8, 1, 5));
    // The offset is fixed beforehand because the directory's own entry has to hold it: the Exif
    // tag inside the directory at 4000 says 4000 again.
    constexpr uint32_t kExifAt = 4000;
    const size_t exif = b.AddIfd({fixtures::Long(tiff::kTagExifIfd, {kExifAt})}, kExifAt);
    // No next directory follows, so the loop runs through the Exif tag alone and not through the
    // page chain.
    b.Ifd(exif).nextOffset = 0;
    std::vector<fixtures::Entry> tags = fixtures::BasicImageTags(6, 5, 8, 1, 5);
    tags.push_back(fixtures::Long(tiff::kTagExifIfd, {kExifAt}));
    const size_t second = b.AddStripPage({std::vector<uint8_t>(30, 2)}, tags);
    // The Exif directory was added between the two pages, so page 1 is linked straight to the
    // second page by the index AddStripPage returned.
    b.Ifd(0).nextIfd = second;
    EXPECT_TRUE(b.WriteFile((dir_ / "exif.tif").string()));
    fs::create_directory(dir_ / "locked");
    // Read and execute without write: Files() can still list the folder, but no file can be
    // created in it.
    fs::permissions(dir_ / "locked", fs::perms::owner_read | fs::perms::owner_exec);
  }
  ~EditScratch() {
    // Removing an entry needs write permission on its folder, so this must come before remove_all,
    // in case a command did manage to put something there.
    fs::permissions(dir_ / "locked", fs::perms::owner_all);
    fs::remove_all(dir_);
  }

  // A placeholder may be part of a word and the rest stays: "{doc}:4" becomes the path followed by
  // ":4", and "{doc}.d/x.tif" points into a folder that does not exist.
  std::vector<std::string> Expand(const std::vector<std::string> &args) const {
    std::vector<std::string> out;
    for (std::string a : args) {
      a = ReplacedAll(ReplacedAll(ReplacedAll(a, "{doc}", doc_), "{other}", other_), "{exif}",
                      (dir_ / "exif.tif").string());
      out.push_back(
          ReplacedAll(ReplacedAll(a, "{out}", (dir_ / "out.tif").string()), "{locked}", (dir_ / "locked").string()));
    }
    return out;
  }
  // Every file of the scratch folder and its locked folder, the runner's own aside.
  std::set<std::string> Files() const {
    std::set<std::string> names;
    // The walk is recursive, so a file left in the locked folder shows up as "locked/x.tif" and
    // not merely as a changed folder.
    for (const auto &e : fs::recursive_directory_iterator(dir_)) {
      const std::string name = fs::relative(e.path(), dir_).string();
      // The runner writes these three between the two snapshots, so counting them would make a
      // command that left nothing look as if it had.
      if (name != "stdout" && name != "stderr" && name != "status") names.insert(name);
    }
    return names;
  }
  const fs::path &dir() const { return dir_; }
  const std::string &doc() const { return doc_; }

 private:
  fs::path dir_;
  std::string doc_, other_;
};

struct FailureCase {
  const char *name;
  std::vector<std::string> args;
  // The table tells two kinds of failure apart: 2 in rows where an argument makes no sense, such
  // as the page list "x" or an unknown option, and 1 in rows such as a missing input or a page
  // past the end.
  int exitCode;
  const char *message;  // a part of standard error
  const char *stdoutPath = "";
};

// Positions and pages have different limits. In a document of three pages insert accepts 4,
// meaning after page 3, and refuses 5, while delete already refuses 4 because it must name an
// existing page. The value 70000 fails for Orientation because a SHORT has 16 bits and ends at
// 65535. Rows that need the unwritable folder must have "locked" in their name, since the test
// looks for that word to decide whether to skip.
const FailureCase kFailures[] = {
    {"extract_onto_input", {"extract", "{doc}", "1", "{doc}"}, 1, "it is the input file"},
    {"concat_onto_input", {"concat", "{doc}", "{other}", "{doc}:1"}, 1, "it is the input file"},
    {"insert_itself", {"insert", "{doc}", "1", "{doc}:2"}, 1, "it is the input file"},
    {"extract_into_locked_folder", {"extract", "{doc}", "1", "{locked}/x.tif"}, 1, "cannot create"},
    {"concat_into_locked_folder", {"concat", "{locked}/x.tif", "{doc}"}, 1, "cannot create"},
    {"split_into_locked_folder", {"split", "{doc}", "{locked}/p"}, 1, "cannot create"},
    {"extract_into_missing_folder", {"extract", "{doc}", "1", "{doc}.d/x.tif"}, 1, "cannot create"},
    {"concat_into_missing_folder", {"concat", "{doc}.d/x.tif", "{doc}"}, 1, "cannot create"},
    {"split_into_missing_folder", {"split", "{doc}", "{doc}.d/p"}, 1, "cannot create"},
    {"insert_page_with_looping_exif", {"insert", "{doc}", "2", "{exif}"}, 1, "tag 34665 (ExifIFD) cannot be copied"},
    {"concat_page_with_looping_exif", {"concat", "{out}", "{doc}", "{exif}:2"}, 1, "error -4561"},
    {"extract_page_past_end", {"extract", "{doc}", "2-9", "{out}"}, 1, "the document has 3 pages"},
    {"extract_page_twice", {"extract", "{doc}", "1,2,1", "{out}"}, 2, "page 1 is named twice"},
    {"extract_no_pages", {"extract", "{doc}", "x", "{out}"}, 2, "pages must be"},
    {"concat_missing_input", {"concat", "{out}", "{doc}", "{doc}.missing"}, 1, "no such file"},
    {"concat_page_past_end", {"concat", "{out}", "{doc}:4"}, 1, "the document has 3 pages"},
    {"insert_past_end", {"insert", "{doc}", "5", "{other}"}, 1, "4 appends"},
    {"move_into_itself", {"move", "{doc}", "1-2", "2"}, 1, "the destination is one of the pages moved"},
    {"move_past_end", {"move", "{doc}", "1", "9"}, 1, "the document has 3 pages; 4 is the end"},
    {"delete_every_page", {"delete", "{doc}", "all"}, 1, "a document keeps at least one"},
    {"delete_past_end", {"delete", "{doc}", "4"}, 1, "the document has 3 pages"},
    {"set_unknown_name", {"set", "{doc}", "1", "NoSuchTag", "1"}, 2, "is no tag number or name"},
    {"set_strip_offsets", {"set", "{doc}", "1", "273", "8"}, 2, "placed by the driver"},
    {"set_out_of_range", {"set", "{doc}", "1", "Orientation", "70000"}, 2, "\"70000\" is no SHORT value"},
    {"set_bad_rational", {"set", "{doc}", "1", "XResolution", "1/0"}, 2, "is no RATIONAL value"},
    {"set_unknown_tag_without_type", {"set", "{doc}", "1", "40000", "5"}, 2, "give its type with --type"},
    {"set_bad_type", {"set", "{doc}", "1", "40000", "5", "--type", "NUMBER"}, 2, "is no value type"},
    {"set_page_past_end", {"set", "{doc}", "4", "Artist", "me"}, 1, "the document has 3 pages"},
    {"unset_absent_tag", {"unset", "{doc}", "1", "Artist"}, 1, "has no Artist (315)"},
    {"extract_missing_arguments", {"extract", "{doc}", "1"}, 2, "usage: zemtiff extract FILE PAGES OUT"},
    {"compact_missing_file", {"compact", "{out}"}, 1, "no such file"},
    {"delete_unknown_option", {"delete", "{doc}", "1", "--compress"}, 2, "unknown option --compress"},
};

// googletest finds this overload through the argument's namespace and prints the case by name;
// without it a failure would show the struct as raw bytes.
void PrintTo(const FailureCase &c, std::ostream *os) { *os << c.name; }

class EditFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(EditFailure, SaysWhyAndLeavesEverythingAsItWas) {
  const FailureCase &c = GetParam();
  const bool locked = std::string(c.name).find("locked") != std::string::npos;
  // Permission bits do not hold root back, so the command would succeed there and the row would
  // fail for no fault of the tool.
  if (locked && geteuid() == 0) GTEST_SKIP() << "the superuser writes into a locked folder";
  EditScratch scratch("zemtiff_edit_errors");
  // Taken after the scratch is complete and before the command runs. The document is compared by
  // content, the rest of the folder by file names.
  const std::vector<uint8_t> before = fixtures::FileBytes(scratch.doc());
  const std::set<std::string> files = scratch.Files();
  tooltest::ToolRun run = tooltest::Zemtiff(scratch.Expand(c.args), scratch.dir(), c.stdoutPath);
  EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
  EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  EXPECT_EQ(fixtures::FileBytes(scratch.doc()), before);
  // Equal sets mean that no output, half-written or temporary file stays behind, and that no file
  // has gone missing.
  EXPECT_EQ(scratch.Files(), files);
}

// The row's name becomes the last part of the test's name, so names must be unique and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Commands, EditFailure, ::testing::ValuesIn(kFailures),
                         [](const auto &info) { return std::string(info.param.name); });

// compact and delete --compact put a new file in place of the old: a
// read-only document is refused as an edit in place would be, and a
// writable one keeps its permissions.
TEST(EditOutput, ReplacingKeepsPermissionsAndRefusesAReadOnlyFile) {
  EditScratch scratch("zemtiff_edit_perms");
  // This is mode 0640. A new file created with 0666 under the common umask 022 would get 0644, so
  // a replacement that does not take over the old mode is noticed.
  const fs::perms kept = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
  fs::permissions(scratch.doc(), kept);
  // Both commands work on the same file in turn: the second starts from the file the first one put
  // in place and must pass the same mode on again.
  for (const std::vector<std::string> &args :
       {std::vector<std::string>{"compact", "{doc}"}, std::vector<std::string>{"delete", "{doc}", "1", "--compact"}}) {
    tooltest::ToolRun run = tooltest::Zemtiff(scratch.Expand(args), scratch.dir());
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(fs::status(scratch.doc()).permissions(), kept) << args[0];
  }
  // The folder itself stays writable, and on POSIX systems a rename over a file needs just that.
  // The system would not stop the replacement, so the tool has to look at the file's own mode.
  fs::permissions(scratch.doc(), fs::perms::owner_read);
  const std::vector<uint8_t> before = fixtures::FileBytes(scratch.doc());
  tooltest::ToolRun run = tooltest::Zemtiff(scratch.Expand({"compact", "{doc}"}), scratch.dir());
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("it is read-only"), std::string::npos) << run.err;
  EXPECT_EQ(fixtures::FileBytes(scratch.doc()), before);
  fs::permissions(scratch.doc(), fs::perms::owner_all);
}

// An insert that fails after some of its pages went in (the file may not
// grow past a limit; the process ignores the signal, so each write beyond it
// fails) takes them out again: the document keeps the pages it had.
TEST(EditOutput, AnInsertThatFailsHalfwayLeavesThePagesItHad) {
  EditScratch scratch("zemtiff_insert_limit");
  // The state libtiff reads is compared here, not the bytes: an insert that was undone may leave
  // the file different in places that no page refers to.
  const oracle::DocumentState before = oracle::ReadDocumentState(scratch.doc());
  ASSERT_TRUE(before.opened);
  // Bash counts this limit in blocks of 1024 bytes. If both files had 60000 bytes, the limit would
  // be 90000 / 1024 = 87 blocks, or 89088 bytes: the document fits, and about half of the inserted
  // pages do before writes begin to fail.
  const uintmax_t limit = (fs::file_size(scratch.doc()) + fs::file_size(scratch.Expand({"{other}"})[0]) / 2) / 1024;
  // An ignored signal stays ignored across exec, so the tool sees a failed write instead of being
  // killed by SIGXFSZ. After -c and the script, the next argument becomes $0, here the tool's
  // path, and the rest become "$@". The exec makes the exit status the tool's own.
  const std::string script = "trap '' XFSZ; ulimit -f " + std::to_string(limit) + "; exec \"$0\" \"$@\"";
  std::vector<std::string> args = {"-c", script, tooltest::BuiltProgram("zemtiff")};
  for (const std::string &a : scratch.Expand({"insert", "{doc}", "2", "{other}", "--quiet"})) args.push_back(a);
  tooltest::ToolRun run = tooltest::Run("/bin/bash", args, scratch.dir());
  EXPECT_EQ(run.exitCode, 1) << run.err;
  const oracle::DocumentState after = oracle::ReadDocumentState(scratch.doc());
  EXPECT_EQ(after, before) << oracle::DescribeState(after);
  EXPECT_TRUE(after.messages.empty()) << oracle::DescribeState(after);
}

// A command whose only output is a line on standard output fails when that
// line cannot be written, though its file is done.
TEST(EditOutput, CompactToAFullStandardOutputFails) {
  EditScratch scratch("zemtiff_edit_full");
  // Every write to /dev/full fails with "no space left". With buffered output that may surface
  // only at the flush, so the tool must check that as well to end with 1.
  tooltest::ToolRun run = tooltest::Zemtiff(scratch.Expand({"compact", "{doc}"}), scratch.dir(), "/dev/full");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("cannot write to standard output"), std::string::npos) << run.err;
  oracle::LibtiffFile lt(scratch.doc());
  ASSERT_TRUE(lt.ok()) << lt.messages();
  // The compacted document is still complete: the failure concerns the report, and all three pages
  // of the sample are there.
  EXPECT_EQ(lt.DirectoryCount(), 3);
}

struct ProgressCase {
  const char *name;
  std::vector<std::string> args;
  const char *shown;  // what the terminal shows, or "" for a job that shows nothing
};

// The counts follow from the arguments: concat takes three pages of {doc} and one of {other}, so
// its last step reads "4 of 4". The rows that start with "zemtiff:" check the label alone. Moving
// a page and setting a tag are expected to show nothing.
const ProgressCase kProgress[] = {
    {"compact", {"compact", "{doc}"}, "zemtiff: compact "},
    {"extract", {"extract", "{doc}", "3,1", "{out}"}, "zemtiff: extract "},
    {"split", {"split", "{doc}", "{out}"}, "3 of 3 (page 3)"},
    {"concat", {"concat", "{out}", "{doc}", "{other}:2"}, "4 of 4 ("},
    {"insert", {"insert", "{doc}", "2", "{other}"}, "zemtiff: insert into "},
    {"delete_compact", {"delete", "{doc}", "2", "--compact"}, "zemtiff: delete from "},
    {"move", {"move", "{doc}", "1", "3"}, ""},
    {"set", {"set", "{doc}", "1", "Artist", "me"}, ""},
};

void PrintTo(const ProgressCase &c, std::ostream *os) { *os << c.name; }

class EditProgress : public ::testing::TestWithParam<ProgressCase> {};

// Three runs, each in a scratch of its own, because a command changes its document or leaves {out}
// behind and a second run would start from something else. The inner braces end each scratch, and
// so delete its folder, before the next one is made.
TEST_P(EditProgress, ShownOnATerminalOnly) {
  const ProgressCase &c = GetParam();
  const std::string zemtiff = tooltest::BuiltProgram("zemtiff");
  {
    EditScratch scratch("zemtiff_edit_terminal");
    tooltest::TerminalRun run = tooltest::RunOnTerminal(zemtiff, scratch.Expand(c.args));
    EXPECT_EQ(run.exitCode, 0) << run.terminal;
    if (*c.shown != '\0') {
      EXPECT_NE(run.terminal.find(c.shown), std::string::npos) << run.terminal;
      // The carriage return shows that the line is redrawn in place, not printed anew for each
      // step.
      EXPECT_NE(run.terminal.find('\r'), std::string::npos) << run.terminal;
    } else {
      EXPECT_EQ(run.terminal, "");
    }
  }
  {
    EditScratch scratch("zemtiff_edit_quiet");
    std::vector<std::string> args = scratch.Expand(c.args);
    // The option comes after the operands, so this also needs the tool to accept options at the
    // end of the line.
    args.push_back("--quiet");
    tooltest::TerminalRun run = tooltest::RunOnTerminal(zemtiff, args);
    EXPECT_EQ(run.exitCode, 0) << run.terminal;
    EXPECT_EQ(run.terminal, "");
  }
  {
    EditScratch scratch("zemtiff_edit_pipe");
    tooltest::ToolRun run = tooltest::Zemtiff(scratch.Expand(c.args), scratch.dir());
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // Standard error alone must be empty; a command such as compact still has a line to write on
    // standard output.
    EXPECT_EQ(run.err, "");
  }
}

INSTANTIATE_TEST_SUITE_P(Commands, EditProgress, ::testing::ValuesIn(kProgress),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace

namespace {

// File names are bytes on Linux: one that is not UTF-8 is edited and
// written like any other, and names the files the commands make.
struct NameCase {
  const char *name;
  std::vector<std::string> args;  // {odd} stands for the scratch file of the odd name
  const char *made;               // a file the command makes, "" for none
};

// Split adds a four-digit number and ".tif" to its prefix, so the third of three pages is
// "{odd}-0003.tif"; finding the last one shows that the split went through to the end.
const NameCase kOddNames[] = {
    {"extract_from", {"extract", "{odd}", "2", "{odd}.one"}, "{odd}.one"},
    {"split_into", {"split", "{odd}", "{odd}-"}, "{odd}-0003.tif"},
    {"concat_of", {"concat", "{odd}.all", "{odd}", "{odd}:1"}, "{odd}.all"},
    {"move_in", {"move", "{odd}", "3", "1"}, ""},
    {"delete_compact_in", {"delete", "{odd}", "1", "--compact"}, ""},
    {"compact", {"compact", "{odd}"}, ""},
    {"set_in", {"set", "{odd}", "1", "Artist", "me"}, ""},
};

void PrintTo(const NameCase &c, std::ostream *os) { *os << c.name; }

class OddName : public ::testing::TestWithParam<NameCase> {};

TEST_P(OddName, IsEditedAsTheSystemGivesIt) {
  const fs::path dir = tooltest::MakeScratch("zemtiff_edit_names");
  // The bytes 0xFF and 0xFE occur in no valid UTF-8 text. A tool that decoded the name and encoded
  // it again would end up with another name and miss the file.
  const std::string odd = (dir / "scan\xff\xfe.tif").string();
  ASSERT_EQ(tooltest::Run(tooltest::BuiltProgram("make_sample"), {odd}, dir).exitCode, 0);
  std::vector<std::string> args;
  for (const std::string &a : GetParam().args) args.push_back(ReplacedAll(a, "{odd}", odd));
  tooltest::ToolRun run = tooltest::Zemtiff(args, dir);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  // Opening by the exact bytes also checks the name the command gave its output. Rows that make no
  // file give an empty path here, which is skipped, leaving just the edited document to check.
  for (const std::string &path : {odd, ReplacedAll(GetParam().made, "{odd}", odd)}) {
    if (path.empty()) continue;
    oracle::LibtiffFile lt(path);
    EXPECT_TRUE(lt.ok()) << path;
    EXPECT_TRUE(lt.warnings().empty() && lt.errors().empty()) << lt.messages();
  }
  fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Commands, OddName, ::testing::ValuesIn(kOddNames),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
