// Where the tool's outputs go. A device, a FIFO and standard output are
// written into, never replaced by a file; a name that is a link is written,
// or rewritten, where the link leads, and stays a link; a document with a
// second name is not rewritten, since that name would keep the old pages.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "oracle/oracle.h"
#include "tool/run_tool.h"

namespace {

namespace fs = std::filesystem;

class Outputs : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = tooltest::MakeScratch("zemtiff_outputs");
    doc_ = (dir_ / "doc.tif").string();
    ASSERT_EQ(tooltest::Run(tooltest::BuiltProgram("make_sample"), {doc_}, dir_).exitCode, 0);
  }
  void TearDown() override { fs::remove_all(dir_); }

  tooltest::ToolRun Zemtiff(const std::vector<std::string> &args) const { return tooltest::Zemtiff(args, dir_); }
  std::string path(const std::string &name) const { return (dir_ / name).string(); }

  // What the command writes into a FIFO, read by a reader that opens it
  // first, as a pipeline's next program would.
  std::string ThroughFifo(std::vector<std::string> args, tooltest::ToolRun *run) const {
    const std::string fifo = path("pipe");
    EXPECT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string received;
    std::thread reader([&] {
      std::ifstream in(fifo, std::ios::binary);
      received.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    });
    for (std::string &a : args) {
      if (a == "{fifo}") a = fifo;
    }
    *run = Zemtiff(args);
    reader.join();
    EXPECT_TRUE(fs::is_fifo(fifo)) << "the FIFO is still a FIFO";
    fs::remove(fifo);
    return received;
  }

  // The names in the scratch folder besides the tool's own run files.
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    for (const auto &e : fs::directory_iterator(dir_)) {
      const std::string name = e.path().filename().string();
      if (name != "stdout" && name != "stderr" && name != "status") names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path dir_;
  std::string doc_;
};

TEST_F(Outputs, DumpWritesIntoAFifoAndDevNull) {
  ASSERT_EQ(Zemtiff({"dump", doc_, "1", path("page.bin")}).exitCode, 0);
  const std::string page = tooltest::ReadFileBytes(path("page.bin"));
  ASSERT_FALSE(page.empty());
  tooltest::ToolRun run;
  EXPECT_EQ(ThroughFifo({"dump", doc_, "1", "{fifo}"}, &run), page);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  run = Zemtiff({"dump", doc_, "1", "/dev/null"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
  EXPECT_EQ(Files(), (std::vector<std::string>{"doc.tif", "page.bin"})) << "no temporary file beside them";
}

// A new document into a FIFO or to standard output: the bytes a file of it
// would hold, which libtiff reads.
TEST_F(Outputs, ANewDocumentGoesIntoAFifoOrToStandardOutput) {
  ASSERT_EQ(Zemtiff({"extract", doc_, "3,1", path("file.tif")}).exitCode, 0);
  const std::string extracted = tooltest::ReadFileBytes(path("file.tif"));
  tooltest::ToolRun run;
  EXPECT_EQ(ThroughFifo({"extract", doc_, "3,1", "{fifo}"}, &run), extracted);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  run = Zemtiff({"extract", doc_, "3,1", "-", "--quiet"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, extracted);

  ASSERT_EQ(Zemtiff({"concat", path("joined.tif"), doc_ + ":2", doc_ + ":1"}).exitCode, 0);
  const std::string joined = tooltest::ReadFileBytes(path("joined.tif"));
  EXPECT_EQ(ThroughFifo({"concat", "{fifo}", doc_ + ":2", doc_ + ":1"}, &run), joined);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  oracle::DocumentState state = oracle::ReadDocumentState(path("joined.tif"));
  EXPECT_TRUE(state.opened && state.messages.empty()) << oracle::DescribeState(state);
  EXPECT_EQ(state.pages.size(), 2u);
  EXPECT_EQ(Files(), (std::vector<std::string>{"doc.tif", "file.tif", "joined.tif"}));
}

// compact and delete --compact through a link: the file it names is
// rewritten in its own folder, and the link stays the same link.
TEST_F(Outputs, ALinkedDocumentIsRewrittenAtItsTarget) {
  fs::create_directory(dir_ / "real");
  const std::string target = path("real/doc.tif");
  fs::rename(doc_, target);
  fs::create_symlink("real/doc.tif", doc_);
  ASSERT_EQ(Zemtiff({"delete", doc_, "2"}).exitCode, 0);
  const uintmax_t withDeadSpace = fs::file_size(target);

  tooltest::ToolRun run = Zemtiff({"compact", doc_});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(fs::is_symlink(doc_));
  EXPECT_EQ(fs::read_symlink(doc_), "real/doc.tif");
  EXPECT_LT(fs::file_size(target), withDeadSpace) << "the target lost its dead space";
  EXPECT_EQ(oracle::ReadDocumentState(target).pages.size(), 2u);

  run = Zemtiff({"delete", doc_, "1", "--compact"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(fs::read_symlink(doc_), "real/doc.tif");
  const oracle::DocumentState state = oracle::ReadDocumentState(target);
  EXPECT_TRUE(state.opened && state.messages.empty()) << oracle::DescribeState(state);
  EXPECT_EQ(state.pages.size(), 1u);
  EXPECT_EQ(Files(), (std::vector<std::string>{"doc.tif", "real"}));
  std::vector<std::string> inReal;
  for (const auto &e : fs::directory_iterator(dir_ / "real")) inReal.push_back(e.path().filename().string());
  EXPECT_EQ(inReal, std::vector<std::string>{"doc.tif"});
}

TEST_F(Outputs, AnOutputNamedByALinkIsWrittenAtItsTarget) {
  fs::create_symlink("target.tif", path("link.tif"));
  tooltest::ToolRun run = Zemtiff({"extract", doc_, "2", path("link.tif")});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("it is a link to nothing"), std::string::npos) << run.err;
  EXPECT_FALSE(fs::exists(path("target.tif")));

  std::ofstream(path("target.tif")) << "old";
  run = Zemtiff({"extract", doc_, "2", path("link.tif")});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(fs::is_symlink(path("link.tif")));
  EXPECT_EQ(oracle::ReadDocumentState(path("target.tif")).pages.size(), 1u);
  run = Zemtiff({"dump", doc_, "1", path("link.tif")});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(fs::is_symlink(path("link.tif")));
  run = Zemtiff({"dump", doc_, "1", "-"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(tooltest::ReadFileBytes(path("target.tif")), run.out);
  EXPECT_EQ(Files(), (std::vector<std::string>{"doc.tif", "link.tif", "target.tif"}));
}

// A rewrite would give one name a new file and leave the old pages under the
// other: refused, and both names keep the one file as it was.
TEST_F(Outputs, ADocumentWithASecondNameIsNotRewritten) {
  ASSERT_EQ(Zemtiff({"delete", doc_, "2"}).exitCode, 0);
  fs::create_hard_link(doc_, path("second.tif"));
  const std::string before = tooltest::ReadFileBytes(doc_);
  for (const std::vector<std::string> &args : {std::vector<std::string>{"compact", doc_},
                                               std::vector<std::string>{"delete", doc_, "1", "--compact"}}) {
    SCOPED_TRACE(args[0] + (args.size() > 2 ? " --compact" : ""));
    tooltest::ToolRun run = Zemtiff(args);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("refusing to rewrite " + doc_ + ": the file has 2 names (hard links)"), std::string::npos)
        << run.err;
    EXPECT_EQ(tooltest::ReadFileBytes(doc_), before);
    EXPECT_TRUE(fs::equivalent(doc_, path("second.tif")));
  }
  EXPECT_EQ(Files(), (std::vector<std::string>{"doc.tif", "second.tif"}));
  // An edit in place changes the one file under both names.
  ASSERT_EQ(Zemtiff({"delete", doc_, "1"}).exitCode, 0);
  EXPECT_EQ(tooltest::ReadFileBytes(path("second.tif")), tooltest::ReadFileBytes(doc_));
}

TEST_F(Outputs, WhatIsNeitherAFileADeviceNorAFifoIsRefused) {
  fs::create_directory(dir_ / "folder");
  tooltest::ToolRun run = Zemtiff({"extract", doc_, "1", path("folder")});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("cannot write " + path("folder") + ": it is a directory"), std::string::npos) << run.err;
  EXPECT_TRUE(fs::is_directory(dir_ / "folder"));
  EXPECT_TRUE(fs::is_empty(dir_ / "folder"));
}

}  // namespace
