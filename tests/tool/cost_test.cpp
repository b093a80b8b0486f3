// What a command costs in bytes: as the kernel counts the bytes that the
// tool's process and its children pass to read and write calls (rchar and
// wchar of /proc/PID/io). A copy reads its source about once and writes each
// output once; a command on page k reads the chain no further than page k.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "fixtures/local_document.h"
#include "tool/run_tool.h"
#include "tools/tiffbuild/tiff_builder.h"

namespace {

namespace fs = std::filesystem;
using namespace fixtures;

// Bytes the program and the libraries it loads read besides the document:
// ELF headers, the locale, settings; generously.
constexpr uint64_t kStartupBytes = 256 * 1024;

struct Counts {
  int exitCode = -1;
  uint64_t read = 0;
  uint64_t written = 0;
};

// Runs zemtiff in a shell that reports what it and its child passed to
// read and write calls (a child's counts join its parent's when it ends).
Counts CountedZemtiff(const std::vector<std::string> &args, const fs::path &scratch) {
  std::vector<std::string> shellArgs = {"-c", "\"$0\" \"$@\" >/dev/null 2>&1; echo status $?; cat /proc/$$/io",
                                        tooltest::BuiltProgram("zemtiff")};
  shellArgs.insert(shellArgs.end(), args.begin(), args.end());
  const tooltest::ToolRun run = tooltest::Run("/bin/sh", shellArgs, scratch);
  Counts c;
  std::istringstream in(run.out);
  for (std::string key; in >> key;) {
    if (key == "status") in >> c.exitCode;
    if (key == "rchar:") in >> c.read;
    if (key == "wchar:") in >> c.written;
  }
  return c;
}

uint64_t BytesOf(const fs::path &folder) {
  uint64_t n = 0;
  for (const fs::directory_entry &e : fs::directory_iterator(folder)) {
    if (e.is_regular_file() && e.path().extension() == ".tif") n += e.file_size();
  }
  return n;
}

class ToolCost : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch_ = tooltest::MakeScratch("ToolCost");
    fs::create_directory(scratch_ / "out");
    doc_ = (scratch_ / "doc.tif").string();
  }
  void TearDown() override { fs::remove_all(scratch_); }

  // `pages` pages of one strip of `stripBytes` each.
  void Build(int pages, uint32_t stripBytes) {
    TiffBuilder b(ByteOrder::Little);
    for (int p = 0; p < pages; ++p) {
      b.AddStripPage({std::vector<uint8_t>(stripBytes, static_cast<uint8_t>(p))},
                     BasicImageTags(64, stripBytes / 64, 8, 1, stripBytes / 64));
    }
    ASSERT_TRUE(b.WriteFile(doc_));
  }

  fs::path scratch_;
  std::string doc_;
};

// Each copy reads the source about once and writes about what it leaves:
// no copy of the whole file beside each output, none deleted from it.
TEST_F(ToolCost, CopiesReadTheSourceOnceAndWriteEachOutputOnce) {
  constexpr int kPages = 24;
  constexpr uint32_t kStrip = 64 * 1024;
  Build(kPages, kStrip);
  const uint64_t source = fs::file_size(doc_);
  struct Job {
    const char *name;
    std::vector<std::string> args;
    fs::path outputs;  // a file, or a folder of .tif files
  };
  const std::string work = (scratch_ / "work.tif").string();
  const Job jobs[] = {
      {"split", {"split", doc_, (scratch_ / "out" / "p").string()}, scratch_ / "out"},
      {"extract", {"extract", doc_, "2-23", (scratch_ / "one.tif").string()}, scratch_ / "one.tif"},
      {"compact", {"compact", work}, work},
      {"delete_compact", {"delete", work, "1-3", "--compact"}, work},
  };
  for (const Job &job : jobs) {
    SCOPED_TRACE(job.name);
    fs::copy_file(doc_, work, fs::copy_options::overwrite_existing);
    const Counts c = CountedZemtiff(job.args, scratch_);
    ASSERT_EQ(c.exitCode, 0);
    const uint64_t outputs = fs::is_directory(job.outputs) ? BytesOf(job.outputs) : fs::file_size(job.outputs);
    EXPECT_LE(c.read, source + source / 5 + kStartupBytes) << "the source is read more than once";
    EXPECT_LE(c.written, outputs + outputs / 5 + kStartupBytes) << "an output is written more than once";
  }
}

// Page 2 of a document whose chain goes on for thousands of pages: the
// command reads only as far as page 2, whether the driver keeps the file's
// bytes (nobody writes it) or must read every directory from the file (a
// writer holds it, so the open that refuses writers gives way).
TEST_F(ToolCost, ACommandOnPageKReadsNoFurther) {
  Build(10000, 64);
  const uint64_t size = fs::file_size(doc_);
  ASSERT_GT(size, 4 * kStartupBytes);
  const std::vector<std::vector<std::string>> commands = {
      {"tags", doc_, "2"}, {"strips", doc_, "2"}, {"dump", doc_, "2", "-"}, {"tags", doc_, "1-2", "--json"}};
  for (bool writerHolds : {false, true}) {
    TiffDoc *writer = writerHolds ? OpenLocalDocument(doc_.c_str(), 2) : nullptr;
    ASSERT_EQ(writer != nullptr, writerHolds);
    for (const std::vector<std::string> &args : commands) {
      SCOPED_TRACE(args[0] + (writerHolds ? " while a writer holds the file" : ""));
      const Counts c = CountedZemtiff(args, scratch_);
      EXPECT_EQ(c.exitCode, 0);
      EXPECT_LT(c.read, 2 * kStartupBytes) << "read " << c.read << " bytes of a " << size << "-byte file";
    }
    ZemTiffFree(writer);
  }
}

// A page past the end is found when the walk reaches the end, and named
// with the number of pages there are.
TEST_F(ToolCost, APagePastTheEndIsNamedWithThePageCount) {
  Build(3, 64);
  const std::vector<std::vector<std::string>> commands = {
      {"tags", doc_, "2,7"},         {"strips", doc_, "4"},
      {"dump", doc_, "5", "-"},      {"set", doc_, "1,9", "Artist", "me"},
      {"unset", doc_, "4", "Artist"}, {"extract", doc_, "3-8", (scratch_ / "x.tif").string()},
  };
  const std::string before = tooltest::ReadFileBytes(doc_);
  for (const std::vector<std::string> &args : commands) {
    SCOPED_TRACE(args[0]);
    const tooltest::ToolRun run = tooltest::Zemtiff(args, scratch_);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("error -4501: no such page (the document has 3 pages)"), std::string::npos) << run.err;
    EXPECT_EQ(tooltest::ReadFileBytes(doc_), before);
  }
  EXPECT_FALSE(fs::exists(scratch_ / "x.tif"));
}

}  // namespace
