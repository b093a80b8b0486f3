// The net service's entries on WinINet, called directly: URLs combined as
// WinINet combines them, the size limit a session puts on its resources,
// and the error status that fails an open.
#include "served_folder.h"

namespace {

using wintest::ServedTest;

// An RFC 3986 (section 5.4) resolution; `wine` holds what Wine's WinINet
// gives instead where the two part, so that a departure shows in the table
// rather than hiding behind an expectation moved to match it.
struct CombineCase {
  const char *name;
  const char16_t *base;
  const char16_t *relative;
  const char16_t *rfc;
  const char16_t *wine = nullptr;
  size_t limit = 1023;
};

constexpr const char16_t *kRfcBase = u"http://a/b/c/d;p?q";

const CombineCase kCombines[] = {
    {"name", kRfcBase, u"g", u"http://a/b/c/g"},
    {"dot_name", kRfcBase, u"./g", u"http://a/b/c/g"},
    {"folder", kRfcBase, u"g/", u"http://a/b/c/g/"},
    {"rooted", kRfcBase, u"/g", u"http://a/g"},
    // "http://g" and "http://g/" are one URL (RFC 3986, 6.2.3).
    {"network_path", kRfcBase, u"//g", u"http://g/"},
    {"name_and_query", kRfcBase, u"g?y", u"http://a/b/c/g?y"},
    {"fragment", kRfcBase, u"#s", u"http://a/b/c/d;p?q#s"},
    {"name_query_fragment", kRfcBase, u"g?y#s", u"http://a/b/c/g?y#s"},
    {"parameter", kRfcBase, u";x", u"http://a/b/c/;x"},
    {"name_and_parameter", kRfcBase, u"g;x", u"http://a/b/c/g;x"},
    {"dot_slash", kRfcBase, u"./", u"http://a/b/c/"},
    {"parent", kRfcBase, u"../g", u"http://a/b/g"},
    {"parent_folder", kRfcBase, u"../", u"http://a/b/"},
    {"grandparent", kRfcBase, u"../../g", u"http://a/g"},
    {"query_wine_departs", kRfcBase, u"?y", u"http://a/b/c/d;p?y", u"http://a/b/c/?y"},
    {"empty_wine_departs", kRfcBase, u"", u"http://a/b/c/d;p?q", u"http://a/b/c/"},
    {"dot_wine_departs", kRfcBase, u".", u"http://a/b/c/", u"http://a/b/c/."},
    {"other_scheme_wine_departs", kRfcBase, u"g:h", u"g:h", u"file:///g:h/"},
    {"above_the_root_wine_departs", kRfcBase, u"../../../g", u"http://a/g", u"http://a/../g"},
    {"absolute_replaces_the_base", kRfcBase, u"ftp://h/x.tif", u"ftp://h/x.tif"},
    {"no_base", u"", u"https://h/x.tif", u"https://h/x.tif"},
    {"as_long_as_the_limit", u"http://h/", u"abcdefghi", u"http://h/abcdefghi", nullptr, 18},
    {"longer_than_the_limit", u"http://h/", u"abcdefghij", nullptr, nullptr, 18},
};

class CombineUrl : public ::testing::TestWithParam<CombineCase> {};

TEST_P(CombineUrl, ResolvesAsWinInetDoes) {
  const CombineCase &c = GetParam();
  std::u16string combined = u"untouched";
  const bool ok = nettest::CombineThroughALoad(c.base, c.relative, c.limit, &combined);
  if (c.rfc == nullptr) {
    EXPECT_FALSE(ok);
    EXPECT_EQ(combined, u"untouched");
    return;
  }
  ASSERT_TRUE(ok);
  EXPECT_EQ(combined, c.wine != nullptr ? c.wine : c.rfc);
  if (c.wine != nullptr) RecordProperty("departs_from_rfc3986", "yes");
}

INSTANTIATE_TEST_SUITE_P(Rfc3986, CombineUrl, ::testing::ValuesIn(kCombines), fixtures::ParamName());

// A path that is no URL may come back combined, but as nothing a URL
// scheme starts: the open takes it as a local path.
TEST(CombineUrlLocal, ALocalPathStaysOutsideTheUrlSchemes) {
  platform::NetLibrary *library = platform::net_library_load();
  ASSERT_NE(library, nullptr);
  for (const char16_t *path : {u"x.tif", u"c:/docs/x.tif", u"/tmp/x.tif"}) {
    std::u16string combined;
    if (!platform::net_entries(library)->combine_url(u"", path, 1023, &combined)) continue;
    for (std::u16string_view scheme : {u"http:", u"https:", u"ftp:"}) {
      EXPECT_NE(combined.substr(0, scheme.size()), scheme);
    }
  }
  platform::net_library_free(library);
}

// Sessions and resources of a load of the library, closed at the end.
class Entries : public ServedTest {
 protected:
  void SetUp() override {
    ServedTest::SetUp();
    library_ = platform::net_library_load();
    ASSERT_NE(library_, nullptr);
    net_ = platform::net_entries(library_);
  }

  void TearDown() override {
    for (platform::NetHandle *handle : handles_) net_->close(handle);
    platform::net_library_free(library_);
    ServedTest::TearDown();
  }

  platform::NetHandle *Keep(platform::NetHandle *handle) {
    if (handle != nullptr) handles_.insert(handles_.begin(), handle);
    return handle;
  }

  // Reads the resource to its end: false when a read failed.
  bool Drain(platform::NetHandle *resource, std::vector<uint8_t> *bytes) {
    std::vector<uint8_t> buffer(3000);
    for (uint32_t got = 1; got > 0;) {
      if (!net_->read(resource, buffer.data(), static_cast<uint32_t>(buffer.size()), &got)) return false;
      bytes->insert(bytes->end(), buffer.begin(), buffer.begin() + got);
    }
    return true;
  }

  platform::NetLibrary *library_ = nullptr;
  const platform::NetEntries *net_ = nullptr;

 private:
  std::vector<platform::NetHandle *> handles_;  // resources before their sessions
};

struct LimitCase {
  const char *name;
  int64_t below_size;  // the limit: the document's size less this
  bool offline;
  bool whole;  // the resource reads to its end
};

const LimitCase kLimits[] = {
    {"online_limit_is_the_size", 0, false, true},     {"online_limit_above_the_size", -1, false, true},
    {"online_limit_one_byte_short", 1, false, false}, {"online_limit_far_short", 20000, false, false},
    {"offline_limit_is_the_size", 0, true, true},     {"offline_limit_one_byte_short", 1, true, false},
};

class SizeLimit : public Entries, public ::testing::WithParamInterface<LimitCase> {};

// Reads stop with a failure once they would go past the limit, and what
// was delivered before is never more than the limit.
TEST_P(SizeLimit, AResourceEndsAtItsSessionsLimit) {
  const uint64_t limit = document_.size() - GetParam().below_size;
  const std::u16string url = wintest::Wide(Url());
  std::vector<uint8_t> bytes;
  if (GetParam().offline) {
    // An offline session reads the cache alone: one online read fills it.
    platform::NetHandle *online = Keep(net_->open_session(false, document_.size()));
    ASSERT_NE(online, nullptr);
    ASSERT_TRUE(Drain(Keep(net_->open_url(online, url)), &bytes));
    bytes.clear();
  }
  platform::NetHandle *session = Keep(net_->open_session(GetParam().offline, limit));
  ASSERT_NE(session, nullptr);
  platform::NetHandle *resource = Keep(net_->open_url(session, url));
  ASSERT_NE(resource, nullptr);
  EXPECT_EQ(Drain(resource, &bytes), GetParam().whole);
  EXPECT_LE(bytes.size(), limit);
  if (GetParam().whole) {
    EXPECT_EQ(bytes, document_);
  }
}

INSTANTIATE_TEST_SUITE_P(Limits, SizeLimit, ::testing::ValuesIn(kLimits), fixtures::ParamName());

TEST_F(Entries, AnErrorStatusFailsTheOpenOfBothSessions) {
  for (bool offline : {false, true}) {
    platform::NetHandle *session = Keep(net_->open_session(offline, document_.size()));
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(net_->open_url(session, wintest::Wide(Url("missing-" + name_))), nullptr);
    EXPECT_NE(Keep(net_->open_url(session, wintest::Wide(Url()))), nullptr) << "the served one opens";
  }
}

// The entries of a second load still serve once the first load is freed.
TEST_F(Entries, EveryLoadIsCountedAndServesOnItsOwn) {
  const uint64_t loads = platform::net_library_loads_for_tests();
  platform::NetLibrary *second = platform::net_library_load();
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(platform::net_library_loads_for_tests(), loads + 1);
  platform::net_library_free(library_);
  library_ = second;
  net_ = platform::net_entries(second);
  platform::NetHandle *session = Keep(net_->open_session(false, document_.size()));
  ASSERT_NE(session, nullptr);
  platform::NetHandle *resource = Keep(net_->open_url(session, wintest::Wide(Url())));
  ASSERT_NE(resource, nullptr);
  std::vector<uint8_t> bytes;
  EXPECT_TRUE(Drain(resource, &bytes));
  EXPECT_EQ(bytes, document_);
}

}  // namespace
