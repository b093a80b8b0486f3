// What a download may do: stay under the size limit, follow redirects only
// within http and https, trust only verified https servers, and leave the
// cache with complete entries only, also when two processes fill one.
#include <sys/wait.h>
#include <unistd.h>

#include "fixtures/param_names.h"
#include "net_fixture.h"
#include "zemiftif.h"

namespace {

using namespace nettest;

struct LimitCase {
  const char *name;
  bool announced;  // the reply carries its length
  uint32_t size;
  bool opens;
};

const LimitCase kLimits[] = {
    {"announced_past_the_limit", true, kTestMaxBytes + 1, false},
    {"unannounced_past_the_limit", false, kTestMaxBytes + 1, false},
    {"announced_at_the_limit", true, kTestMaxBytes, true},
    {"unannounced_at_the_limit", false, kTestMaxBytes, true},
};

class SizeLimit : public NetTest, public ::testing::WithParamInterface<LimitCase> {};

TEST_P(SizeLimit, AnOversizedDownloadFailsAndLeavesNoEntry) {
  const LimitCase &c = GetParam();
  const std::vector<uint8_t> bytes(c.size, 0x5A);
  fixtures::PutBytes(root() / "big.bin", bytes);
  std::vector<std::string> extra;
  if (!c.announced) extra = {"--unsized", "/big.bin"};
  LoopbackServer &server = Web(Scheme::Http, extra);
  const int32_t handle = Open(Url(Scheme::Http, server, "/big.bin"));
  EXPECT_EQ(server.Requests().size(), 1u) << "the download was tried";
  if (!c.opens) {
    EXPECT_EQ(handle, kErrCannotOpen);
    EXPECT_TRUE(CacheFiles().empty()) << "a refused download left a file in the cache";
    return;
  }
  ASSERT_GT(handle, 0);
  EXPECT_EQ(ReadAll(handle), bytes);
  EXPECT_EQ(CacheFiles().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Limits, SizeLimit, ::testing::ValuesIn(kLimits), fixtures::ParamName());

enum class Target { Http, Ftp, File };

struct RedirectCase {
  const char *name;
  Target target;
  bool followed;
};

const RedirectCase kRedirects[] = {
    {"within_http", Target::Http, true},
    {"to_ftp", Target::Ftp, false},
    {"to_a_local_file", Target::File, false},
};

class Redirect : public NetTest, public ::testing::WithParamInterface<RedirectCase> {};

TEST_P(Redirect, IsFollowedOnlyWithinHttpAndHttps) {
  const RedirectCase &c = GetParam();
  LoopbackServer &ftp = Ftp();
  std::string location = "file://" + (root() / "doc.tif").string();
  if (c.target == Target::Ftp) location = Url(Scheme::Ftp, ftp, "/doc.tif");
  if (c.target == Target::Http) location = "/doc.tif";
  LoopbackServer &web = Web(Scheme::Http, {"--redirect", "/moved.tif=" + location});
  const int32_t handle = Open(Url(Scheme::Http, web, "/moved.tif"));
  EXPECT_TRUE(ftp.Requests().empty()) << "the ftp server was reached";
  if (!c.followed) {
    EXPECT_EQ(handle, kErrCannotOpen);
    EXPECT_EQ(web.Requests(), std::vector<std::string>{"GET /moved.tif"});
    EXPECT_TRUE(CacheFiles().empty());
    return;
  }
  ASSERT_GT(handle, 0);
  EXPECT_EQ(ReadAll(handle), document_);
  EXPECT_EQ(web.Requests(), (std::vector<std::string>{"GET /moved.tif", "GET /doc.tif"}));
}

INSTANTIATE_TEST_SUITE_P(Targets, Redirect, ::testing::ValuesIn(kRedirects), fixtures::ParamName());

struct MissingCase {
  const char *name;
  Scheme scheme;
  size_t requests;  // what the server logs: a GET, or a RETR that the ftp client's size check saves
};

const MissingCase kMissing[] = {{"http", Scheme::Http, 1}, {"ftp", Scheme::Ftp, 0}};

class MissingResource : public NetTest, public ::testing::WithParamInterface<MissingCase> {};

// The server's error reply is no document: it must not become the entry.
TEST_P(MissingResource, FailsTheOpenAndLeavesNoEntry) {
  LoopbackServer &server = Web(GetParam().scheme);
  EXPECT_EQ(Open(Url(GetParam().scheme, server, "/absent.tif")), kErrCannotOpen);
  EXPECT_EQ(server.Requests().size(), GetParam().requests);
  EXPECT_TRUE(CacheFiles().empty());
}

INSTANTIATE_TEST_SUITE_P(Schemes, MissingResource, ::testing::ValuesIn(kMissing), fixtures::ParamName());

TEST_F(NetTest, AnHttpsServerOfAnUntrustedCaIsRefusedWithoutFallback) {
  LoopbackServer &untrusted = Web(Scheme::Https, {}, false);
  EXPECT_EQ(Open(Url(Scheme::Https, untrusted, "/doc.tif")), kErrCannotOpen);
  EXPECT_TRUE(untrusted.Requests().empty()) << "a request went to a server that failed verification";
  EXPECT_TRUE(CacheFiles().empty());
}

TEST_F(NetTest, AnHttpsServerOfAnotherNameIsRefused) {
  // The trusted CA's certificate names 127.0.0.1; "localhost" is another name.
  LoopbackServer &server = Web(Scheme::Https);
  EXPECT_EQ(Open("https://localhost:" + std::to_string(server.Port()) + "/doc.tif"), kErrCannotOpen);
  EXPECT_TRUE(server.Requests().empty());
  EXPECT_GT(Open(Url(Scheme::Https, server, "/doc.tif")), 0) << "the server itself is trusted";
}

// Two processes download the same URL at once (the server pauses in the
// middle of each reply): both read the whole document, and the cache ends
// with one complete entry and no temporaries.
TEST_F(NetTest, TwoProcessesFillingOneEntryLeaveOneCompleteEntry) {
  LoopbackServer &server = Web(Scheme::Http, {"--slow", "/doc.tif"});
  const std::string url = Url(Scheme::Http, server, "/doc.tif");
  const std::u16string wide = platform::ansi_to_utf16(url);
  pid_t children[2] = {};
  for (pid_t &child : children) {
    child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const int32_t handle = FileOpenW(wide.c_str(), 0, 0, nullptr, 0);
      const bool whole = handle > 0 && ReadAll(handle) == document_;
      _exit(whole ? 0 : 1);
    }
  }
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a process did not read the whole document";
  }
  EXPECT_EQ(server.Requests().size(), 2u) << "the downloads did not both run";
  const std::vector<fs::path> files = CacheFiles();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(fixtures::FileBytes(files[0]), document_);
}

}  // namespace
