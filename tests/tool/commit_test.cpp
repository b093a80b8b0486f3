// The editing commands as one commit each, and beside another process's
// edit: a document that another writer holds is said to be busy and left
// alone, --wait waits for it, and a command that cannot make every change
// it names makes none.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "fixtures/local_document.h"
#include "oracle/oracle.h"
#include "tool/run_tool.h"

namespace {

namespace fs = std::filesystem;

class ToolCommit : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = tooltest::MakeScratch("ToolCommit");
    doc = (dir / "doc.tif").string();
    ASSERT_EQ(tooltest::Run(tooltest::BuiltProgram("make_sample"), {doc}, dir).exitCode, 0);
    original = tooltest::ReadFileBytes(doc);
  }
  void TearDown() override { fs::remove_all(dir); }

  // This process holds an edit batch on the document, as another editor would.
  TiffDoc *HoldBatch() {
    TiffDoc *holder = OpenLocalDocument(doc.c_str(), 2);
    EXPECT_NE(holder, nullptr);
    if (holder != nullptr) {
      EXPECT_EQ(ZemTiffDocEditBegin(holder), 0);
    }
    return holder;
  }

  fs::path dir;
  std::string doc;
  std::string original;
};

TEST_F(ToolCommit, ADocumentAnotherProcessEditsIsLeftAlone) {
  TiffDoc *holder = HoldBatch();
  ASSERT_NE(holder, nullptr);
  const std::vector<std::vector<std::string>> commands = {
      {"set", doc, "1", "ImageDescription", "mine"},
      {"unset", doc, "1", "ImageDescription"},
      {"move", doc, "1", "3"},
      {"delete", doc, "2"},
      {"insert", doc, "1", doc + ".other"},
  };
  fs::copy_file(doc, doc + ".other");
  for (const std::vector<std::string> &args : commands) {
    SCOPED_TRACE(args[0]);
    const tooltest::ToolRun run = tooltest::Zemtiff(args, dir);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("another process is editing it"), std::string::npos) << run.err;
    EXPECT_EQ(tooltest::ReadFileBytes(doc), original);
  }
  EXPECT_EQ(ZemTiffDocEditAbort(holder), 0);
  ZemTiffFree(holder);
}

// The command waits for the other edit to commit, then edits the document
// as that left it.
TEST_F(ToolCommit, WaitLetsTheOtherEditFinishFirst) {
  TiffDoc *holder = HoldBatch();
  ASSERT_NE(holder, nullptr);
  ASSERT_EQ(ZemTiffDocPageDelete(holder, 1, 1), 0);
  std::thread committer([holder] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(ZemTiffDocEditCommit(holder), 0);
    ZemTiffFree(holder);
  });
  const tooltest::ToolRun run =
      tooltest::Zemtiff({"set", doc, "1", "ImageDescription", "after the wait", "--wait", "10"}, dir);
  committer.join();
  EXPECT_EQ(run.exitCode, 0) << run.err;
  const oracle::DocumentState state = oracle::ReadDocumentState(doc);
  ASSERT_EQ(state.pages.size(), 2u) << oracle::DescribeState(state);
  EXPECT_EQ(state.pages[0].tags.at(270), "after the wait");
  EXPECT_TRUE(state.messages.empty()) << oracle::DescribeState(state);
}

// One page of several that cannot take the change: no page changes.
TEST_F(ToolCommit, EveryPageNamedOrNone) {
  ASSERT_EQ(tooltest::Zemtiff({"set", doc, "1", "Artist", "someone"}, dir).exitCode, 0);
  const std::string withArtist = tooltest::ReadFileBytes(doc);
  const tooltest::ToolRun run = tooltest::Zemtiff({"unset", doc, "1,2", "Artist"}, dir);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("page 2"), std::string::npos) << run.err;
  EXPECT_EQ(tooltest::ReadFileBytes(doc), withArtist);

  ASSERT_EQ(tooltest::Zemtiff({"set", doc, "1-3", "Artist", "everyone"}, dir).exitCode, 0);
  const oracle::DocumentState state = oracle::ReadDocumentState(doc);
  ASSERT_EQ(state.pages.size(), 3u) << oracle::DescribeState(state);
  for (const oracle::PageState &page : state.pages) EXPECT_EQ(page.tags.at(315), "everyone");
}

}  // namespace

namespace {

// delete --wipe: the deleted page's data are gone from the file, layout
// shows zeros where they were, and a later wipe finds nothing more to zero.
TEST_F(ToolCommit, DeleteWipeLeavesZerosWhereThePageWas) {
  const tooltest::ToolRun dump = tooltest::Zemtiff({"dump", doc, "3", "-"}, dir);
  ASSERT_EQ(dump.exitCode, 0) << dump.err;
  // A stretch of the page's data that says something: not all one byte.
  std::string probe;
  for (size_t at = 0; at + 24 <= dump.out.size() && probe.empty(); ++at) {
    const std::string window = dump.out.substr(at, 24);
    if (window.find_first_not_of(window[0]) != std::string::npos) probe = window;
  }
  ASSERT_FALSE(probe.empty());
  ASSERT_NE(original.find(probe), std::string::npos);

  EXPECT_EQ(tooltest::Zemtiff({"delete", doc, "3", "--wipe", "--compact"}, dir).exitCode, 2);
  const tooltest::ToolRun run = tooltest::Zemtiff({"delete", doc, "3", "--wipe"}, dir);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(tooltest::ReadFileBytes(doc).find(probe), std::string::npos) << "the deleted page's data are still there";
  const tooltest::ToolRun layout = tooltest::Zemtiff({"layout", doc}, dir);
  ASSERT_EQ(layout.exitCode, 0) << layout.err;
  EXPECT_NE(layout.out.find(" zeros "), std::string::npos) << layout.out;
  const tooltest::ToolRun wipe = tooltest::Zemtiff({"wipe", doc}, dir);
  ASSERT_EQ(wipe.exitCode, 0) << wipe.err;
  EXPECT_NE(wipe.out.find(": 0 bytes of dead space zeroed"), std::string::npos) << wipe.out;
  EXPECT_EQ(oracle::ReadDocumentState(doc).pages.size(), 2u);
}

// wipe after a plain delete zeroes what the delete left.
TEST_F(ToolCommit, WipeZeroesWhatADeleteLeft) {
  ASSERT_EQ(tooltest::Zemtiff({"delete", doc, "1"}, dir).exitCode, 0);
  const oracle::DocumentState deleted = oracle::ReadDocumentState(doc);
  const tooltest::ToolRun wipe = tooltest::Zemtiff({"wipe", doc}, dir);
  ASSERT_EQ(wipe.exitCode, 0) << wipe.err;
  EXPECT_EQ(wipe.out.find(": 0 bytes"), std::string::npos) << wipe.out;
  EXPECT_EQ(oracle::ReadDocumentState(doc), deleted);
}

}  // namespace
