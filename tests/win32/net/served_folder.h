// The Windows net tests' fixture: the loopback web server that ctest starts
// on the build machine serves a folder; each test puts a document of its own
// there (named after the suite, the test and this process, so nothing a
// cache kept from another run or another build answers for it) and reads it
// back under Wine through WinINet. URL handles of the default functions are
// closed whatever happens.
#pragma once

#include <gtest/gtest.h>

#include <process.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fixtures/files.h"
#include "fixtures/param_names.h"
#include "io/file_functions.h"
#include "io/url_file.h"
#include "net/net_cases.h"
#include "platform/net.h"

namespace wintest {

namespace fs = std::filesystem;

// The server's folder and port, as web_server.sh left them in the state
// folder that ZEM_NET_SERVER_STATE names; the folder as a path of the build
// machine, which Wine reaches under Z:.
struct Server {
  fs::path root;
  int port = 0;
};

// The URLs of these tests are ASCII alone.
inline std::u16string Wide(const std::string &ascii) { return std::u16string(ascii.begin(), ascii.end()); }

inline bool FindServer(Server *server) {
  const char *state = std::getenv("ZEM_NET_SERVER_STATE");
  if (state == nullptr) return false;
  std::ifstream port(fs::path(state) / "port");
  std::ifstream root(fs::path(state) / "root");
  std::string unix_root;
  if (!(port >> server->port) || !std::getline(root, unix_root) || unix_root.empty()) return false;
  server->root = fs::path("Z:" + unix_root);
  return fs::is_directory(server->root);
}

class ServedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(FindServer(&server_)) << "no web server: ZEM_NET_SERVER_STATE names no running one";
    const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
    name_ = fixtures::TestName(std::string("win32_net-") + info->test_suite_name() + "-" + info->name() + "-" +
                               std::to_string(_getpid())) +
            ".tif";
    platform::make_net_unavailable_for_tests(false);
    reset_url_state_for_tests();
    document_ = nettest::MultiPageDocument();
    fixtures::PutBytes(server_.root / name_, document_);
    ASSERT_EQ(fixtures::FileBytes(server_.root / name_), document_);
  }

  void TearDown() override {
    for (int32_t handle : handles_) FileClose(handle);
    platform::make_net_unavailable_for_tests(false);
    reset_url_state_for_tests();
    std::error_code ignored;
    fs::remove(server_.root / name_, ignored);
  }

  std::string Url(const std::string &leaf) const {
    return "http://127.0.0.1:" + std::to_string(server_.port) + "/" + leaf;
  }
  std::string Url() const { return Url(name_); }

  // Handles opened here are closed at the end of the test.
  int32_t Open(const std::string &path) {
    const std::u16string wide = Wide(path);
    const int32_t handle = FileOpenW(wide.c_str(), 0, 0, nullptr, 0);
    if (handle > 0) handles_.push_back(handle);
    return handle;
  }

  Server server_;
  std::string name_;
  std::vector<uint8_t> document_;

 private:
  std::vector<int32_t> handles_;
};

}  // namespace wintest
