// Which paths the default open takes for URLs: schemes in any case, paths
// relative to a base location, when the net library is loaded at all, and
// what its unavailability does for the rest of the process.
#include "fixtures/param_names.h"
#include "io/handle_table.h"
#include "io/io_file.h"
#include "net_fixture.h"
#include "platform/modules.h"
#include "support/tags.h"
#include "zemiftif.h"

namespace {

using namespace nettest;

// Opens URLs, relative paths and local paths through the default functions and checks which way
// each open went. Three traces tell: the handle's record, whose urlHandle is null for a local
// file, the request log of the loopback server, and the counter of net library loads. That counter
// belongs to the process and runs on from test to test, so the tests compare its growth and not
// its value. Three tables feed the parameterized suites; the two plain tests cover the base
// location set as a document property and a library that cannot be loaded.
struct SpellingCase {
  const char *name;
  Scheme scheme;
  const char *prefix;  // written in place of the scheme
};

const SpellingCase kSpellings[] = {
    {"HTTP", Scheme::Http, "HTTP"},
    {"Http", Scheme::Http, "Http"},
    {"HTTPS", Scheme::Https, "HTTPS"},
    {"FTP", Scheme::Ftp, "FTP"},
};

class SchemeSpelling : public NetTest, public ::testing::WithParamInterface<SpellingCase> {};

// The server runs the plain scheme and only the spelling in the URL differs, which is why the URL
// is put together here from the case's prefix.
TEST_P(SchemeSpelling, IsAUrlInAnyCase) {
  const SpellingCase &c = GetParam();
  LoopbackServer &server = Web(c.scheme);
  const std::string url = std::string(c.prefix) + "://127.0.0.1:" + std::to_string(server.Port()) + "/doc.tif";
  const int32_t handle = Open(url);
  ASSERT_GT(handle, 0);
  EXPECT_NE(HandleTableLookup(handle)->urlHandle, nullptr);
  EXPECT_EQ(ReadAll(handle), document_);
  EXPECT_EQ(server.Requests().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Spellings, SchemeSpelling, ::testing::ValuesIn(kSpellings), fixtures::ParamName());

struct RelativeCase {
  const char *name;
  const char *base;  // after "http://127.0.0.1:port"
  const char *path;
  const char *served;  // the file of root() the combined URL names
  // The whole line the server logs; what follows "GET " is also the tail of the URL expected in
  // the handle's record.
  const char *request;
};

// The second case, traced: "/dir/sub/index.html" loses its last segment and becomes "/dir/sub/",
// "../" climbs to "/dir/", and "doc.tif" completes "/dir/doc.tif". A query goes to the server but
// names no other file, so "served" leaves it out.
const RelativeCase kRelatives[] = {
    {"name_in_the_base_folder", "/dir/", "doc.tif", "dir/doc.tif", "GET /dir/doc.tif"},
    {"parent_of_a_base_file", "/dir/sub/index.html", "../doc.tif", "dir/doc.tif", "GET /dir/doc.tif"},
    {"rooted_path", "/dir/sub/", "/doc.tif", "doc.tif", "GET /doc.tif"},
    {"query_kept", "/dir/", "doc.tif?page=2", "dir/doc.tif", "GET /dir/doc.tif?page=2"},
};

class RelativePath : public NetTest, public ::testing::WithParamInterface<RelativeCase> {};

TEST_P(RelativePath, CombinesWithTheBaseLocation) {
  const RelativeCase &c = GetParam();
  fs::create_directories(root() / "dir");
  const std::vector<uint8_t> other = MultiPageDocument();
  // The copy in the subfolder is cut to 1000 bytes so that its content differs from the document
  // at the root; a URL combined wrongly then fails on the bytes as well. It is only compared as
  // bytes, so it need not be a whole TIFF.
  fixtures::PutBytes(root() / "dir" / "doc.tif", std::vector<uint8_t>(other.begin(), other.begin() + 1000));
  LoopbackServer &server = Web(Scheme::Http);
  const std::string origin = "http://127.0.0.1:" + std::to_string(server.Port());
  const std::string base = origin + c.base;
  const int32_t handle = Open(c.path, &base);
  ASSERT_GT(handle, 0);
  EXPECT_EQ(ReadAll(handle), fixtures::FileBytes(root() / c.served));
  ASSERT_EQ(server.Requests().size(), 1u);
  EXPECT_EQ(server.Requests()[0], c.request);
  const std::string request = c.request;
  // substr(4) drops "GET ", so "GET /dir/doc.tif" gives "/dir/doc.tif" to append to the origin.
  EXPECT_EQ(HandleTableLookup(handle)->path, platform::ansi_to_utf16(origin + request.substr(4)))
      << "the record holds the combined URL";
}

INSTANTIATE_TEST_SUITE_P(Bases, RelativePath, ::testing::ValuesIn(kRelatives), fixtures::ParamName());

// The base location as a document property (0x914), through the driver's
// own open of the document.
TEST_F(NetTest, TheDocumentsBaseLocationReachesTheOpen) {
  LoopbackServer &server = Web(Scheme::Http);
  // The property carries only the address of these characters, so the string must stay alive and
  // unchanged until the document has been opened.
  const std::u16string base = platform::ansi_to_utf16("http://127.0.0.1:" + std::to_string(server.Port()) + "/");
  TiffDoc *doc = nullptr;
  ASSERT_EQ(ZemTiffNew(&doc), 0);
  ZemtTagList *props = ZemTiffDocTags(doc);
  ASSERT_EQ(ZemtTagSetValues(ZemtTagListFind(props, kPropPath), 0, ZEMT_TYPE_ASCII, 0, "doc.tif"), 0);
  ASSERT_EQ(ZemtTagSetLong(ZemtTagListFind(props, kPropOpenFlags), 0), 0);
  const uintptr_t address = reinterpret_cast<uintptr_t>(base.c_str());
  ZemtTag *baseTag = ZemtTagListFind(props, kPropBase);
  // The pointer is stored in 32-bit halves, the low one as value 0. On a 64-bit build
  // 0x00007F1234567890 becomes 0x34567890 here and 0x00007F12 as value 1.
  ASSERT_EQ(tag_set_value(baseTag, 0, static_cast<uint32_t>(address)), 0);
  if constexpr (sizeof(uintptr_t) > 4) {
    // The widening to 64 bits keeps the shift valid on 32-bit builds too, where this branch is
    // discarded but still compiled.
    ASSERT_EQ(tag_set_value(baseTag, 1, static_cast<uint32_t>(uint64_t{address} >> 32)), 0);
  }
  EXPECT_EQ(ZemTiffDocOpen(doc), 0);
  EXPECT_EQ(ZemTiffDocPageCount(doc), kPages);
  ZemTiffDocClose(doc);
  ZemTiffFree(doc);
  // One logged request means that opening the document and counting its pages shared a single
  // download.
  EXPECT_EQ(server.Requests(), std::vector<std::string>{"GET /doc.tif"});
}

struct LoadCase {
  const char *name;
  const char *path;  // "@" stands for the local document
  const char *base;  // null: no base location
  // How much the load counter must grow during this one open.
  uint64_t loads;
  bool opens;
};

// An empty base counts as no base and loads nothing. Any other base loads the library, even
// "/some/folder/", which turns out to form no URL. In the fallback case the combined URL fails at
// port 9 and the path is then opened as a local file.
const LoadCase kLoads[] = {
    {"plain_path_no_base", "@", nullptr, 0, true},
    {"plain_path_empty_base", "@", "", 0, true},
    {"file_scheme_path", "file://@", nullptr, 0, true},
    {"url_path", "http://127.0.0.1:9/none.tif", nullptr, 1, false},
    {"url_that_fails_falls_back_to_the_local_path", "@", "http://127.0.0.1:9/", 1, true},
    {"plain_path_with_a_base_that_is_no_url", "@", "/some/folder/", 1, true},
};

class LibraryLoad : public NetTest, public ::testing::WithParamInterface<LoadCase> {};

// The local path itself is opened whenever the combined URL is no URL.
TEST_P(LibraryLoad, OnlyForAURLOrABaseLocation) {
  const LoadCase &c = GetParam();
  std::string path = c.path;
  if (const size_t at = path.find('@'); at != std::string::npos) path.replace(at, 1, (root() / "doc.tif").string());
  const std::string base = c.base != nullptr ? c.base : "";
  const uint64_t before = platform::net_library_loads_for_tests();
  // The pointer, not the string, tells "no base" from "empty base": both cases have an empty
  // string here, but only the second passes its address.
  const int32_t handle = Open(path, c.base != nullptr ? &base : nullptr);
  EXPECT_EQ(platform::net_library_loads_for_tests() - before, c.loads);
  if (!c.opens) {
    EXPECT_EQ(handle, kErrCannotOpen);
    return;
  }
  ASSERT_GT(handle, 0);
  // A null urlHandle shows that the local file was opened, also in the case where a URL was tried
  // first.
  EXPECT_EQ(HandleTableLookup(handle)->urlHandle, nullptr);
  EXPECT_EQ(ReadAll(handle), document_);
}

INSTANTIATE_TEST_SUITE_P(Paths, LibraryLoad, ::testing::ValuesIn(kLoads), fixtures::ParamName());

// The order of the steps carries the proof: the first open fails while the library is unavailable,
// the switch is then turned back, and the second open must fail all the same.
TEST_F(NetTest, AnUnavailableLibraryMakesURLsLocalPathsForTheRestOfTheProcess) {
  LoopbackServer &server = Web(Scheme::Http);
  const std::string url = Url(Scheme::Http, server, "/doc.tif");
  platform::make_net_unavailable_for_tests(true);
  const uint64_t before = platform::net_library_loads_for_tests();
  // Taken as a local path, the URL names no file, hence the ordinary error for a file that cannot
  // be opened.
  EXPECT_EQ(Open(url), kErrCannotOpen);
  // The failed attempt counts as a load, so the unchanged difference of 1 further down proves that
  // no second one was made.
  EXPECT_EQ(platform::net_library_loads_for_tests() - before, 1u);
  platform::make_net_unavailable_for_tests(false);
  EXPECT_EQ(Open(url), kErrCannotOpen) << "the unavailability is remembered";
  EXPECT_EQ(platform::net_library_loads_for_tests() - before, 1u) << "no second attempt to load";
  EXPECT_TRUE(server.Requests().empty());
  const int32_t local = Open((root() / "doc.tif").string());
  ASSERT_GT(local, 0);
  EXPECT_EQ(ReadAll(local), document_);
}

// The library is opened at the first URL, not with the driver: where the
// system has none by its name, or a file of that name that is no libcurl,
// the open fails with the code of any URL that cannot be read, and once the
// library is there again the same URL opens through it.
struct MissingLibraryCase {
  const char *name;
  const char *file;  // looked for in place of libcurl
};

const MissingLibraryCase kMissingLibraries[] = {
    {"no_such_library", "libzem-absent-transfer.so.4"},
    {"a_library_without_the_entries", "libz.so.1"},
};

class MissingLibrary : public NetTest, public ::testing::WithParamInterface<MissingLibraryCase> {};

TEST_P(MissingLibrary, FailsTheOpenCleanly) {
  LoopbackServer &server = Web(Scheme::Http);
  const std::string url = Url(Scheme::Http, server, "/doc.tif");
  platform::name_net_library_for_tests(GetParam().file);
  EXPECT_EQ(platform::net_library_load(), nullptr);
  EXPECT_EQ(Open(url), kErrCannotOpen);
  EXPECT_TRUE(server.Requests().empty());
  platform::name_net_library_for_tests("");
  reset_url_state_for_tests();
  const int32_t handle = Open(url);
  ASSERT_GT(handle, 0);
  EXPECT_EQ(ReadAll(handle), document_);
  platform::Module *curl = platform::module_find_loaded("libcurl.so.4");
  EXPECT_NE(curl, nullptr) << "the open went through the library loaded for it";
  platform::module_free(curl);
}

INSTANTIATE_TEST_SUITE_P(Libraries, MissingLibrary, ::testing::ValuesIn(kMissingLibraries), fixtures::ParamName());

}  // namespace
