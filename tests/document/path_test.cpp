// The document path in its two forms, the open parameters, and the lookup
// of the engine's UTF-16 length entry.
#include "document/path.h"

#include "doc_fixture.h"
#include "support/tags.h"

namespace {

// Sets property 0x1008 to `units` (all of them, NULs included) in wide form.
void SetWidePath(ZemtTag *path, const std::u16string &units) {
  // The count goes to 0 first, so nothing of an earlier, longer path can follow the new units.
  ASSERT_EQ(ZemtTagSetCount(path, 0), 0);
  ASSERT_EQ(ZemtTagSetValues(path, 0, ZEMT_TYPE_UTF16, static_cast<uint32_t>(units.size()), units.data()), 0);
  ASSERT_EQ(ZemtTagSetFlags(path, ZEMT_FLAG_UTF16), 0);
}

// The result of the engine lookup outlives a handle. Without a reset on both sides of each test, a
// miss recorded by one would make wide paths fail with kErrNotSupported in the next.
class PathTest : public DocTest {
 protected:
  void SetUp() override {
    DocTest::SetUp();
    reset_unicode_count_lookup_for_tests();
  }
  void TearDown() override {
    // The base class tears down first, so a lookup made during its cleanup is forgotten as well.
    DocTest::TearDown();
    reset_unicode_count_lookup_for_tests();
  }
};

// The two flags are independent: widePath picks the form of the property, wideTable the form of
// the installed table. The four pairs cover two straight hand-overs and two conversions.
struct FormCase {
  const char *name;
  bool widePath;
  bool wideTable;
};

class FormTest : public PathTest, public ::testing::WithParamInterface<FormCase> {};

// The file is always stored under its narrow name, and the recorded path is compared with that
// name in each case. The recorded width must follow the table, not the property: with
// WidePathAnsiTable the 6 UTF-16 units have to arrive as 7 bytes.
TEST_P(FormTest, BothFormsReachTheTableInItsOwnWidth) {
  const FormCase &c = GetParam();
  // A letter outside ASCII is needed here. U+00FC is one UTF-16 unit but two bytes in UTF-8, so
  // copying units to bytes one for one would give another name and the open would find no file.
  const std::string name = "d\xC3\xBC.tif";  // "dü.tif"
  ASSERT_EQ(memio::Install(doc, c.wideTable), 0);
  memio::Put(name, ChainOf(1).Build());
  ASSERT_EQ(ZemtTagSetFlags(Prop(kPropPath), 0), 0);
  if (c.widePath)
    SetWidePath(Prop(kPropPath), u"d\u00FC.tif");
  else
    SetPath(name);

  ASSERT_EQ(ZemTiffDocOpen(doc), 0);
  EXPECT_EQ(memio::LastPathCall().path, name);
  EXPECT_EQ(memio::LastPathCall().wide, c.wideTable);
  EXPECT_EQ(ZemTiffDocPageCount(doc), 1);
  EXPECT_EQ(ZemTiffDocClose(doc), 0);
}

INSTANTIATE_TEST_SUITE_P(Document, FormTest,
                         ::testing::Values(FormCase{"WidePathWideTable", true, true},
                                           FormCase{"WidePathAnsiTable", true, false},
                                           FormCase{"AnsiPathWideTable", false, true},
                                           FormCase{"AnsiPathAnsiTable", false, false}),
                         fixtures::ParamName());

TEST_F(PathTest, PathEndsAtItsFirstNul) {
  ZemtTag *path = Prop(kPropPath);
  // The length is spelled out because the constructor without it would stop at the embedded NUL.
  // The text is 7 bytes, the NUL and 7 more, 15 in all.
  std::string narrow("doc.tif\0old.tif", 15);
  ASSERT_EQ(ZemtTagSetCount(path, 0), 0);
  ASSERT_EQ(ZemtTagSetValues(path, 0, ZEMT_TYPE_ASCII, 15, narrow.data()), 0);
  EXPECT_EQ(DocPath(ZemTiffDocTags(doc)), u"doc.tif");

  SetWidePath(path, std::u16string(u"doc.tif\0old.tif", 15));
  EXPECT_EQ(DocPath(ZemTiffDocTags(doc)), u"doc.tif");

  // Here the count alone ends the path: a reader that looked only for a NUL would run past the 7
  // stored units.
  SetWidePath(path, u"doc.tif");  // no NUL among its units
  EXPECT_EQ(DocPath(ZemTiffDocTags(doc)), u"doc.tif");
}

TEST_F(PathTest, HiddenEngineEntryMakesWidePathsUnreadableForTheProcess) {
  memio::Put("doc.tif", ChainOf(1).Build());
  SetWidePath(Prop(kPropPath), u"doc.tif");
  // Hiding has to come before the first open, since that open is what makes the lookup and fixes
  // its result.
  platform::hide_module_for_tests("ZEMTIFFN.DLL");

  EXPECT_EQ(ZemTiffDocOpen(doc), kErrNotSupported);
  EXPECT_EQ(ZemTiffError(doc), kErrNotSupported);
  // The path is turned into text before the table is used, so the failure leaves no open call
  // behind.
  EXPECT_EQ(memio::Count(memio::Op::Open), 0);

  // The miss is remembered even once the engine is back.
  platform::hide_module_for_tests("");
  EXPECT_EQ(ZemTiffDocOpen(doc), kErrNotSupported);

  // Forgetting the miss is enough to recover: the same handle, with its path untouched, then opens
  // the file.
  reset_unicode_count_lookup_for_tests();
  EXPECT_EQ(ZemTiffDocOpen(doc), 0);
  EXPECT_EQ(ZemTiffDocPageCount(doc), 1);
}

TEST_F(PathTest, AnsiPathNeedsNoEngineEntry) {
  memio::Put("doc.tif", ChainOf(1).Build());
  platform::hide_module_for_tests("ZEMTIFFN.DLL");
  EXPECT_EQ(ZemTiffDocOpen(doc), 0);
  // The handle is closed so that it can be opened again below with a wide path.
  EXPECT_EQ(ZemTiffDocClose(doc), 0);

  // The lookup waits for the first wide path, made now with the engine back.
  platform::hide_module_for_tests("");
  SetWidePath(Prop(kPropPath), u"doc.tif");
  // Success here proves that the narrow open made no lookup. Had it looked while the module was
  // hidden, the remembered miss would turn this into kErrNotSupported.
  EXPECT_EQ(ZemTiffDocOpen(doc), 0);
}

// A list holding the eight properties of a new handle except `missing`.
ZemtTagList *ListWithout(uint32_t missing) {
  // These are the first eight of the twelve properties that ZemTiffNew makes. ZemTiffNew2 adds the
  // other four to a caller's list by itself, so they cannot be left out from here.
  const struct {
    uint32_t id, type, value;
  } props[] = {{kPropPath, ZEMT_TYPE_ASCII, 0},
               {kPropOpenMode, ZEMT_TYPE_LONG, kOpenModeOrdinary},
               {kPropCreator, ZEMT_TYPE_LONG, 0x5A454D56},
               {kPropBase, ZEMT_TYPE_LONG, 0},
               {kPropOpenFlags, ZEMT_TYPE_LONG, 0x10002},
               {kPropRewrite, ZEMT_TYPE_SHORT, 0},
               {kPropByteOrder, ZEMT_TYPE_SHORT, 0x4949},
               {kPropVersion, ZEMT_TYPE_SHORT, 42}};
  ZemtTagList *list = nullptr;
  EXPECT_EQ(ZemtTagListNew(&list), 0);
  for (const auto &p : props) {
    if (p.id == missing) continue;
    ZemtTag *tag = nullptr;
    EXPECT_EQ(tag_add(list, p.id, p.type, 0, &tag), 0);
    // The text goes in with a count of 0. The one case that expects success can find doc.tif only
    // if the engine measures the string itself.
    if (p.id == kPropPath)
      ZemtTagSetValues(tag, 0, ZEMT_TYPE_ASCII, 0, "doc.tif");
    else
      ZemtTagSetLong(tag, p.value);
  }
  return list;
}

// exists decides whether doc.tif is in the memory table beforehand, and so whether the open reads
// a file or makes a new one. The same missing property can then give two results: the byte order
// is required for a new file, while an existing one brings its own in its header.
struct MissingCase {
  const char *name;
  uint32_t missing;
  bool exists;
  int32_t result;
};

// A handle made from a property list of its own, on an empty memory table.
class MissingProperty : public ::testing::TestWithParam<MissingCase> {
 protected:
  void SetUp() override { memio::Reset(); }
};

TEST_P(MissingProperty, MissingPropertyFailsBothSteps) {
  const MissingCase &c = GetParam();
  if (c.exists) memio::Put("doc.tif", ChainOf(1).Build());
  ZemtTagList *list = ListWithout(c.missing);
  TiffDoc *doc = nullptr;
  ASSERT_EQ(ZemTiffNew2(&doc, list), 0);
  ASSERT_EQ(memio::Install(doc), 0);
  EXPECT_EQ(ZemTiffDocOpen(doc), c.result);
  if (c.result != 0) {
    EXPECT_EQ(ZemTiffError(doc), c.result);
    // One check serves both directions: a file that was there must survive the failed open, and
    // one that was not must not appear.
    EXPECT_EQ(memio::Exists("doc.tif"), c.exists) << "a failed create leaves no file";
  }
  // The handle goes first because it points at tags inside the list. It does not own the list, so
  // the list is freed separately afterwards.
  ZemTiffFree(doc);
  EXPECT_EQ(memio::OpenHandles(), 0);
  ZemtTagListFree(list);
}

INSTANTIATE_TEST_SUITE_P(PathProperties, MissingProperty,
                         ::testing::Values(MissingCase{"Path", kPropPath, true, kErrMissingProperty},
                                           MissingCase{"Creator", kPropCreator, true, kErrMissingProperty},
                                           MissingCase{"Base", kPropBase, true, kErrMissingProperty},
                                           MissingCase{"OpenFlags", kPropOpenFlags, true, kErrMissingProperty},
                                           // counts as a mode no create accepts
                                           MissingCase{"OpenMode", kPropOpenMode, true, kErrNotTiff},
                                           MissingCase{"ByteOrderOfANewFile", kPropByteOrder, false,
                                                       kErrMissingProperty},
                                           MissingCase{"VersionOfANewFile", kPropVersion, false, kErrMissingProperty},
                                           // an existing file needs neither
                                           MissingCase{"ByteOrderOfAnExistingFile", kPropByteOrder, true, 0}),
                         fixtures::ParamName());

// Property values are 32 bits wide, so a 64-bit address takes two of them, low half first. An
// address of 0x00007F1234567890 is stored as 0x34567890 and then 0x00007F12, and the open must
// join them again.
TEST_F(PathTest, BaseLocationIsPassedAsTheAddressItHolds) {
  static const char16_t kBase[] = u"http://example.invalid/";
  const uintptr_t address = reinterpret_cast<uintptr_t>(kBase);
  ZemtTag *base = Prop(kPropBase);
  ASSERT_EQ(tag_set_value(base, 0, static_cast<uint32_t>(address)), 0);
  // On a 32-bit platform the address fits in one value. The widening to uint64_t keeps the shift
  // by 32 valid there too, as this branch is still compiled when it is discarded.
  if constexpr (sizeof(uintptr_t) > 4) {
    ASSERT_EQ(tag_set_value(base, 1, static_cast<uint32_t>(uint64_t{address} >> 32)), 0);
  }
  memio::Put("doc.tif", ChainOf(1).Build());
  ASSERT_EQ(ZemTiffDocOpen(doc), 0);
  // The pointers are compared, not the text: a copy of the string at another address would fail.
  EXPECT_EQ(memio::LastPathCall().base, static_cast<const void *>(kBase));
}

TEST_F(PathTest, DeleteGoesThroughTheTable) {
  memio::Put("doc.tif", {1});
  EXPECT_EQ(DocDeleteFile(doc), 0);
  EXPECT_FALSE(memio::Exists("doc.tif"));
  // The table's own code comes back to the caller, so a second delete is told apart from the
  // first.
  EXPECT_EQ(DocDeleteFile(doc), kErrNotFound);
  SetWidePath(Prop(kPropPath), u"doc.tif");
  platform::hide_module_for_tests("ZEMTIFFN.DLL");
  // The file is already gone, yet the answer is not kErrNotFound: an unreadable path stops the
  // delete before it reaches the table. The narrow deletes above made no lookup, so hiding the
  // module this late still works.
  EXPECT_EQ(DocDeleteFile(doc), kErrNotSupported);
}

}  // namespace
