// The reading commands take what the driver opens: a document behind an
// http URL, served by the net tests' loopback server, reads as the same file
// does on the disk, through the driver's cache (a cache folder of the test's
// own).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "net/loopback_server.h"
#include "tool/run_tool.h"

namespace {

namespace fs = std::filesystem;

class ToolUrl : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch_ = tooltest::MakeScratch("ToolUrl");
    const fs::path root = scratch_ / "served";
    fs::create_directories(root);
    local_ = (root / "doc.tif").string();
    ASSERT_EQ(tooltest::Run(tooltest::BuiltProgram("make_sample"), {local_}, scratch_).exitCode, 0);
    ASSERT_TRUE(server_.Start("web_server.py", scratch_, {"--root", root.string()}));
    url_ = "http://127.0.0.1:" + std::to_string(server_.Port()) + "/doc.tif";
    // The cache goes with the test; an environment of the shell the tool runs in.
    const std::string cache = (scratch_ / "cache").string();
    ASSERT_EQ(setenv("XDG_CACHE_HOME", cache.c_str(), 1), 0);
  }

  void TearDown() override {
    unsetenv("XDG_CACHE_HOME");
    server_.Stop();
    fs::remove_all(scratch_);
  }

  fs::path scratch_;
  std::string local_;
  std::string url_;
  nettest::LoopbackServer server_;
};

TEST_F(ToolUrl, ReadingCommandsReadAUrlAsTheLocalFile) {
  const std::vector<std::vector<std::string>> commands = {
      {"info", "{doc}"}, {"pages", "{doc}", "--list"}, {"tags", "{doc}", "2"}, {"strips", "{doc}", "1"},
      {"dump", "{doc}", "1", "-"}, {"tags", "{doc}", "1", "--raw"}, {"check", "{doc}"}, {"layout", "{doc}"},
  };
  for (std::vector<std::string> args : commands) {
    SCOPED_TRACE(args[0]);
    std::vector<std::string> onUrl = args, onFile = args;
    for (size_t k = 0; k < args.size(); ++k) {
      if (args[k] == "{doc}") {
        onUrl[k] = url_;
        onFile[k] = local_;
      }
    }
    const tooltest::ToolRun fromUrl = tooltest::Zemtiff(onUrl, scratch_);
    const tooltest::ToolRun fromFile = tooltest::Zemtiff(onFile, scratch_);
    EXPECT_EQ(fromUrl.exitCode, 0) << fromUrl.err;
    EXPECT_EQ(fromUrl.exitCode, fromFile.exitCode);
    std::string expected = fromFile.out;
    for (size_t at = 0; (at = expected.find(local_, at)) != std::string::npos; at += url_.size()) {
      expected.replace(at, local_.size(), url_);
    }
    EXPECT_EQ(fromUrl.out, expected);
    EXPECT_EQ(fromUrl.err, "");
  }
  // A URL nobody serves says so, and names it.
  const tooltest::ToolRun missing = tooltest::Zemtiff({"info", url_ + ".none"}, scratch_);
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_NE(missing.err.find(url_ + ".none"), std::string::npos) << missing.err;
}

// What the dynamic loader of every process of one run reports having loaded
// (LD_DEBUG=files, one report per process).
std::string LoadedFiles(const std::vector<std::string> &args, const fs::path &scratch, int *exitCode) {
  const fs::path reports = scratch / "loader";
  fs::remove_all(reports);
  fs::create_directories(reports);
  const std::string prefix = (reports / "report").string();
  setenv("LD_DEBUG", "files", 1);
  setenv("LD_DEBUG_OUTPUT", prefix.c_str(), 1);
  *exitCode = tooltest::Zemtiff(args, scratch).exitCode;
  unsetenv("LD_DEBUG");
  unsetenv("LD_DEBUG_OUTPUT");
  std::string all;
  for (const fs::directory_entry &report : fs::directory_iterator(reports)) {
    all += tooltest::ReadFileBytes(report.path());
  }
  return all;
}

// The libraries behind URLs, settings files and version queries come into
// a process when it first needs them, never with the tool or the driver.
TEST_F(ToolUrl, LoadsTheNetLibraryForAUrlAlone) {
  struct LoadCase {
    const char *name;
    std::vector<std::string> args;
    bool net;  // libcurl (and libcrypto) loaded
  };
  const LoadCase cases[] = {
      {"pages_of_a_file", {"pages", local_}, false},
      {"set_in_a_file", {"set", local_, "1", "ImageDescription", "loaded"}, false},
      {"pages_of_a_url", {"pages", url_}, true},
  };
  for (const LoadCase &c : cases) {
    SCOPED_TRACE(c.name);
    int exitCode = -1;
    const std::string loaded = LoadedFiles(c.args, scratch_, &exitCode);
    EXPECT_EQ(exitCode, 0);
    ASSERT_NE(loaded.find("libzemiftif.so"), std::string::npos) << "the loader reported the driver's load";
    EXPECT_EQ(loaded.find("file=libcurl.so.4") != std::string::npos, c.net);
    EXPECT_EQ(loaded.find("file=libcrypto.so.3") != std::string::npos, c.net);
    for (const char *never : {"file=libinih.so.1", "file=libelf.so.1"}) {
      EXPECT_EQ(loaded.find(never), std::string::npos) << never;
    }
  }
}

}  // namespace
