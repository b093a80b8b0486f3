// Combining a base location and a path as URLs combine: the reference
// resolutions of RFC 3986 (section 5.4), and the cases that give no URL.
#include <gtest/gtest.h>

#include "fixtures/param_names.h"
#include "net_cases.h"

namespace {

struct CombineCase {
  const char *name;
  const char16_t *base;
  const char16_t *relative;
  const char16_t *combined;  // null: combining fails
  size_t limit = 1023;
};

// A relative name replaces what follows the last slash of the path, here "d;p", and drops the
// query, so "g" gives "/b/c/g"; "?y" alone keeps "d;p" and replaces only the query.
constexpr const char16_t *kRfcBase = u"http://a/b/c/d;p?q";

const CombineCase kCombines[] = {
    {"name", kRfcBase, u"g", u"http://a/b/c/g"},
    {"dot_name", kRfcBase, u"./g", u"http://a/b/c/g"},
    {"folder", kRfcBase, u"g/", u"http://a/b/c/g/"},
    {"rooted", kRfcBase, u"/g", u"http://a/g"},
    {"network_path", kRfcBase, u"//g", u"http://g/"},
    {"query", kRfcBase, u"?y", u"http://a/b/c/d;p?y"},
    {"name_and_query", kRfcBase, u"g?y", u"http://a/b/c/g?y"},
    {"parent", kRfcBase, u"../g", u"http://a/b/g"},
    {"grandparent", kRfcBase, u"../../g", u"http://a/g"},
    {"above_the_root", kRfcBase, u"../../../g", u"http://a/g"},
    {"absolute_replaces_the_base", kRfcBase, u"ftp://h/x.tif", u"ftp://h/x.tif"},
    {"no_base", u"", u"https://h/x.tif", u"https://h/x.tif"},
    {"scheme_in_capitals", u"", u"HTTP://h/x.tif", u"http://h/x.tif"},
    {"no_base_and_a_local_path", u"", u"/tmp/x.tif", nullptr},
    {"no_base_and_a_drive_path", u"", u"c:/x.tif", nullptr},
    {"base_that_is_no_url", u"/tmp/", u"x.tif", nullptr},
    {"longer_than_the_limit", u"http://h/", u"abcdefghij", nullptr, 18},
    {"as_long_as_the_limit", u"http://h/", u"abcdefghi", u"http://h/abcdefghi", 18},
};

class CombineUrl : public ::testing::TestWithParam<CombineCase> {};

TEST_P(CombineUrl, ResolvesAsRfc3986Says) {
  const CombineCase &c = GetParam();
  // Filled beforehand so that a refused combination can be seen to leave the caller's string
  // alone.
  std::u16string combined = u"untouched";
  const bool ok = nettest::CombineThroughALoad(c.base, c.relative, c.limit, &combined);
  // Rows without a result must return here, since the comparison below would read through the null
  // pointer.
  if (c.combined == nullptr) {
    EXPECT_FALSE(ok);
    EXPECT_EQ(combined, u"untouched");
    return;
  }
  ASSERT_TRUE(ok);
  EXPECT_EQ(combined, c.combined);
}

INSTANTIATE_TEST_SUITE_P(Rfc3986, CombineUrl, ::testing::ValuesIn(kCombines), fixtures::ParamName());

}  // namespace
