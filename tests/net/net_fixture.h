// The net tests' fixture: a scratch folder and a cache of the test's own, a
// multi-page document to serve, servers started on demand and stopped at
// the end, and URL handles of the default functions closed whatever happens.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "fixtures/files.h"
#include "io/file_functions.h"
#include "io/url_file.h"
#include "loopback_server.h"
#include "net_cases.h"
#include "platform/net.h"
#include "platform/text.h"
#include "test_ca.h"

namespace nettest {

namespace fs = std::filesystem;

// The limit the test program's settings give downloads (UrlMaxBytes).
inline constexpr uint32_t kTestMaxBytes = 100000;
enum class Scheme { Http, Https, Ftp };

class NetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string leaf =
        std::string("zem-net-") + info->test_suite_name() + "-" + info->name() + "-" + std::to_string(getpid());
    for (char &c : leaf) {
      if (c == '/') c = '_';
    }
    scratch_ = fs::temp_directory_path() / leaf;
    fs::remove_all(scratch_);
    fs::create_directories(root());
    setenv("XDG_CACHE_HOME", (scratch_ / "cache-home").c_str(), 1);
    // Loopback requests go straight to the servers, whatever the machine's proxy.
    for (const char *name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "ftp_proxy", "FTP_PROXY",
                             "all_proxy", "ALL_PROXY"}) {
      unsetenv(name);
    }
    platform::make_net_unavailable_for_tests(false);
    platform::name_net_library_for_tests("");
    platform::trust_ca_file_for_tests("");
    reset_url_state_for_tests();
    document_ = MultiPageDocument();
    fixtures::PutBytes(root() / "doc.tif", document_);
  }

  void TearDown() override {
    for (int32_t handle : handles_) FileClose(handle);
    for (auto &server : servers_) server->Stop();
    platform::make_net_unavailable_for_tests(false);
    platform::name_net_library_for_tests("");
    platform::trust_ca_file_for_tests("");
    reset_url_state_for_tests();
    std::error_code ignored;
    fs::remove_all(scratch_, ignored);
  }

  fs::path root() const { return scratch_ / "www"; }
  fs::path cache() const { return scratch_ / "cache-home" / "zemsuite"; }

  // A web server over `root()`; https with a certificate of a CA the net
  // service is told to trust, or of one it is not.
  LoopbackServer &Web(Scheme scheme, std::vector<std::string> extra = {}, bool trusted = true) {
    if (scheme == Scheme::Ftp) return Ftp();
    extra.insert(extra.end(), {"--root", root().string()});
    const std::string name = "web" + std::to_string(servers_.size());
    if (scheme == Scheme::Https) {
      TestCa ca;
      EXPECT_TRUE(MakeTestCa(scratch_, name, &ca)) << "openssl could not make the test CA";
      if (trusted) platform::trust_ca_file_for_tests(ca.ca.string());
      extra.insert(extra.end(), {"--cert", ca.cert.string(), "--key", ca.key.string()});
    }
    return Launch("web_server.py", name, extra);
  }

  LoopbackServer &Ftp() {
    return Launch("ftp_server.py", "ftp" + std::to_string(servers_.size()), {"--root", root().string()});
  }

  static std::string SchemeText(Scheme scheme) {
    switch (scheme) {
      case Scheme::Http: return "http";
      case Scheme::Https: return "https";
      case Scheme::Ftp: return "ftp";
    }
    return "";
  }

  static std::string Url(Scheme scheme, const LoopbackServer &server, const std::string &path) {
    return SchemeText(scheme) + "://127.0.0.1:" + std::to_string(server.Port()) + path;
  }

  // Handles opened here are closed at the end of the test.
  int32_t Open(const std::string &path, const std::string *base = nullptr) {
    const std::u16string widePath = platform::ansi_to_utf16(path);
    const std::u16string wideBase = base != nullptr ? platform::ansi_to_utf16(*base) : std::u16string();
    const int32_t handle = FileOpenW(widePath.c_str(), 0, 0, base != nullptr ? wideBase.c_str() : nullptr, 0);
    if (handle > 0) handles_.push_back(handle);
    return handle;
  }

  void Close(int32_t handle) {
    EXPECT_EQ(FileClose(handle), 0);
    std::erase(handles_, handle);
  }

  // Every file in the cache folder, finished entries and temporaries alike.
  std::vector<fs::path> CacheFiles() const {
    std::vector<fs::path> files;
    std::error_code missing;
    for (const auto &entry : fs::directory_iterator(cache(), missing)) files.push_back(entry.path());
    return files;
  }

  fs::path scratch_;
  std::vector<uint8_t> document_;

 private:
  LoopbackServer &Launch(const std::string &script, const std::string &name, const std::vector<std::string> &extra) {
    const fs::path folder = scratch_ / name;
    fs::create_directories(folder);
    servers_.push_back(std::make_unique<LoopbackServer>());
    EXPECT_TRUE(servers_.back()->Start(script, folder, extra)) << script << " did not start";
    return *servers_.back();
  }

  std::vector<std::unique_ptr<LoopbackServer>> servers_;
  std::vector<int32_t> handles_;
};

}  // namespace nettest
