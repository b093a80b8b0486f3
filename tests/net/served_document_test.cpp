// A multi-page document served over http, https and ftp, read through the
// default I/O functions: by the driver's entry points page by page, and as
// bytes; the second open is served by the cache alone.
#include <sys/stat.h>

#include "fixtures/param_names.h"
#include "fixtures/settings_file.h"
#include "net_fixture.h"
#include "zemiftif.h"

namespace {

using namespace nettest;

// Each test has a loopback server offer /doc.tif over one scheme, opens it through the default I/O
// functions and compares what comes back with the fixture's document_. The server's request log
// tells a download from a cache hit, and the files in the cache folder show what a download left
// behind. The settings with the size limit are installed during static initialization, before a
// test body runs, and the first test asserts that this worked.
const bool kSettingsInstalled =
    fixtures::InstallSettings("zem_net", "UrlMaxBytes=" + std::to_string(kTestMaxBytes) + "\n");

struct SchemeCase {
  const char *name;
  Scheme scheme;
};

const SchemeCase kSchemes[] = {{"http", Scheme::Http}, {"https", Scheme::Https}, {"ftp", Scheme::Ftp}};

class ServedDocument : public NetTest, public ::testing::WithParamInterface<SchemeCase> {};

TEST_P(ServedDocument, PagesAreCountedOpenedAndReadThroughTheDefaultTable) {
  ASSERT_TRUE(kSettingsInstalled);
  LoopbackServer &server = Web(GetParam().scheme);
  ExpectServedPages(Url(GetParam().scheme, server, "/doc.tif"));
  EXPECT_EQ(server.Requests().size(), 1u) << "one download serves the whole document";
}

TEST_P(ServedDocument, BytesEqualTheServedFileAndASecondOpenStaysInTheCache) {
  LoopbackServer &server = Web(GetParam().scheme);
  const std::string url = Url(GetParam().scheme, server, "/doc.tif");
  const int32_t first = Open(url);
  ASSERT_GT(first, 0);
  EXPECT_EQ(ReadAll(first), document_);
  Close(first);
  // The count is taken once the first handle is closed, so a later request can only belong to the
  // second open.
  const size_t requests = server.Requests().size();
  EXPECT_EQ(requests, 1u);

  const int32_t second = Open(url);
  ASSERT_GT(second, 0);
  EXPECT_EQ(ReadAll(second), document_);
  EXPECT_EQ(server.Requests().size(), requests) << "the second open reached the server";
}

TEST_P(ServedDocument, TheCacheIsOwnerOnlyAndHoldsOneCompleteEntry) {
  LoopbackServer &server = Web(GetParam().scheme);
  ASSERT_GT(Open(Url(GetParam().scheme, server, "/doc.tif")), 0);
  struct stat folder {};
  ASSERT_EQ(stat(cache().c_str(), &folder), 0);
  // The mask keeps all nine permission bits, so the folder must be exactly rwx for its owner.
  EXPECT_EQ(folder.st_mode & 0777, 0700u);
  const std::vector<fs::path> files = CacheFiles();
  ASSERT_EQ(files.size(), 1u);
  struct stat entry {};
  ASSERT_EQ(stat(files[0].c_str(), &entry), 0);
  // Only the group and other bits are tested: 0600 and 0400 both pass, while 0640 leaves 0040 and
  // fails.
  EXPECT_EQ(entry.st_mode & 0077, 0u) << "others may read the entry";
  EXPECT_EQ(fixtures::FileBytes(files[0]), document_);
}

TEST_P(ServedDocument, AWriteIsRefusedAndChangesNothing) {
  LoopbackServer &server = Web(GetParam().scheme);
  const int32_t handle = Open(Url(GetParam().scheme, server, "/doc.tif"));
  ASSERT_GT(handle, 0);
  // These four bytes are a big-endian TIFF header, so a write that got through at the start of the
  // file would show in the comparisons below.
  const char bytes[4] = {'M', 'M', 0, 42};
  EXPECT_EQ(FileWrite(handle, bytes, sizeof bytes), kErrAccessDenied);
  EXPECT_EQ(FileSeek(handle, 0, 0), 0);
  EXPECT_EQ(ReadAll(handle), document_);
  // The entry is read from disk too, past the handle, and at(0) throws on an empty cache instead
  // of reading out of bounds.
  EXPECT_EQ(fixtures::FileBytes(CacheFiles().at(0)), document_);
}

INSTANTIATE_TEST_SUITE_P(Schemes, ServedDocument, ::testing::ValuesIn(kSchemes), fixtures::ParamName());

}  // namespace
