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

TEST(ToolUrl, ReadingCommandsReadAUrlAsTheLocalFile) {
  const fs::path scratch = tooltest::MakeScratch("ToolUrl");
  const fs::path root = scratch / "served";
  fs::create_directories(root);
  const std::string local = (root / "doc.tif").string();
  ASSERT_EQ(tooltest::Run(tooltest::BuiltProgram("make_sample"), {local}, scratch).exitCode, 0);
  nettest::LoopbackServer server;
  ASSERT_TRUE(server.Start("web_server.py", scratch, {"--root", root.string()}));
  const std::string url = "http://127.0.0.1:" + std::to_string(server.Port()) + "/doc.tif";
  // The cache goes with the test; an environment of the shell the tool runs in.
  const std::string cache = (scratch / "cache").string();
  ASSERT_EQ(setenv("XDG_CACHE_HOME", cache.c_str(), 1), 0);
  const std::vector<std::vector<std::string>> commands = {
      {"info", "{doc}"}, {"pages", "{doc}", "--list"}, {"tags", "{doc}", "2"}, {"strips", "{doc}", "1"},
      {"dump", "{doc}", "1", "-"}, {"tags", "{doc}", "1", "--raw"}, {"check", "{doc}"}, {"layout", "{doc}"},
  };
  for (std::vector<std::string> args : commands) {
    SCOPED_TRACE(args[0]);
    std::vector<std::string> onUrl = args, onFile = args;
    for (size_t k = 0; k < args.size(); ++k) {
      if (args[k] == "{doc}") {
        onUrl[k] = url;
        onFile[k] = local;
      }
    }
    const tooltest::ToolRun fromUrl = tooltest::Zemtiff(onUrl, scratch);
    const tooltest::ToolRun fromFile = tooltest::Zemtiff(onFile, scratch);
    EXPECT_EQ(fromUrl.exitCode, 0) << fromUrl.err;
    EXPECT_EQ(fromUrl.exitCode, fromFile.exitCode);
    std::string expected = fromFile.out;
    for (size_t at = 0; (at = expected.find(local, at)) != std::string::npos; at += url.size()) {
      expected.replace(at, local.size(), url);
    }
    EXPECT_EQ(fromUrl.out, expected);
    EXPECT_EQ(fromUrl.err, "");
  }
  // A URL nobody serves says so, and names it.
  const tooltest::ToolRun missing = tooltest::Zemtiff({"info", url + ".none"}, scratch);
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_NE(missing.err.find(url + ".none"), std::string::npos) << missing.err;
  unsetenv("XDG_CACHE_HOME");
  server.Stop();
  fs::remove_all(scratch);
}

}  // namespace
