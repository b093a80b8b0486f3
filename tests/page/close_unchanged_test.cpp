// A page read and closed without changes leaves the file as it was, whatever
// open did to its tags on the way in and whichever entries it made no tag of.
#include "page_fixture.h"
#include "support/tiff_vocabulary.h"

namespace {

// Close has to tell by itself that nothing changed, so each case describes one directory and
// nothing else. The entries go to the builder in the order listed here, which need not be
// ascending: PositionsFirst puts the positions before StripOffsets.
struct UnchangedCase {
  const char *name;
  // StripOffsets is the literal 8, the first byte behind a TIFF header, so the test body must add
  // the strip data before anything else.
  std::vector<fixtures::Entry> entries;
  uint32_t mode;
};

// Several cases pick values that open holds in another form than the file does: Orientation 6
// reads as the host's 4, and an UNDEFINED field becomes BYTE. If close took such a conversion for
// an edit, it would write the directory back and the bytes would differ.
const UnchangedCase kUnchangedCases[] = {
    {"Plain",
     {fixtures::Long(tiff::kTagImageWidth, {8}), fixtures::Long(tiff::kTagStripOffsets, {8}),
      fixtures::Long(tiff::kTagStripByteCounts, {4})},
     kPageModeRead},
    {"ResolutionAsTwoLongs",
     {fixtures::Long(tiff::kTagStripOffsets, {8}), fixtures::Long(tiff::kTagStripByteCounts, {4}),
      fixtures::Long(tiff::kTagXResolution, {300, 1})},
     kPageModeRead},
    {"SkippedAndUndefined",
     {fixtures::Long(tiff::kTagStripOffsets, {8}), fixtures::Long(tiff::kTagStripByteCounts, {4}),
      fixtures::Rational(tiff::kTagXPosition, {1, 2}),
      fixtures::Raw(40000, fixtures::kUndefined, 6, {1, 2, 3, 4, 5, 6})},
     kPageModeRead},
    {"Orientation",
     {fixtures::Long(tiff::kTagStripOffsets, {8}), fixtures::Short(tiff::kTagOrientation, {6}),
      fixtures::Long(tiff::kTagStripByteCounts, {4})},
     kPageModeRead},
    {"Raw",
     {fixtures::Long(tiff::kTagStripOffsets, {8}), fixtures::Long(tiff::kTagXResolution, {300, 1})},
     kPageModeRaw},
    // Entries that open turns into no tag, first, between tags and last.
    {"TagsBelow254",
     {fixtures::Short(100, {5}), fixtures::Long(200, {1, 2, 3}), fixtures::Long(tiff::kTagStripOffsets, {8}),
      fixtures::Long(253, {7}), fixtures::Long(tiff::kTagStripByteCounts, {4}), fixtures::Short(1, {1})},
     kPageModeRead},
    {"TypeZero",
     {fixtures::Raw(tiff::kTagImageWidth, 0, 2, {1, 2}), fixtures::Long(tiff::kTagStripOffsets, {8}),
      fixtures::Raw(40000, 0, 9, Pattern(9, 1)), fixtures::Long(tiff::kTagStripByteCounts, {4}),
      fixtures::Raw(40001, 0, 1, {3})},
     kPageModeRead},
    {"BothPositions",
     {fixtures::Long(tiff::kTagStripOffsets, {8}), fixtures::Long(tiff::kTagStripByteCounts, {4}),
      fixtures::Rational(tiff::kTagXPosition, {1, 2}), fixtures::Rational(tiff::kTagYPosition, {3, 4})},
     kPageModeRead},
    {"PositionsFirst",
     {fixtures::Rational(tiff::kTagXPosition, {1, 2}), fixtures::Rational(tiff::kTagYPosition, {3, 4}),
      fixtures::Long(tiff::kTagStripOffsets, {8}), fixtures::Long(tiff::kTagStripByteCounts, {4})},
     kPageModeRead},
    {"EveryKindRaw",
     {fixtures::Short(100, {5}), fixtures::Long(tiff::kTagStripOffsets, {8}), fixtures::Raw(40000, 0, 3, {1, 2, 3}),
      fixtures::Rational(tiff::kTagYPosition, {3, 4}), fixtures::Long(tiff::kTagXResolution, {300, 1})},
     kPageModeRaw},
    // The second entry of a tag makes no tag: the first one counts.
    {"DuplicateEntries",
     {fixtures::Long(tiff::kTagImageWidth, {88}), fixtures::Long(tiff::kTagImageWidth, {590}),
      fixtures::Long(tiff::kTagStripOffsets, {8}), fixtures::Long(tiff::kTagStripByteCounts, {4}),
      fixtures::Long(tiff::kTagStripByteCounts, {2})},
     kPageModeRead},
    // An entry claiming the damage property, and a page the driver names damaged.
    {"DamageClaimedAndReal",
     {fixtures::Long(tiff::kTagStripOffsets, {8}), fixtures::Long(tiff::kTagStripByteCounts, {4000}),
      fixtures::Long(kPagePropDamaged, {0}), fixtures::Dangling(40000, fixtures::kLong, 100, 0x100000)},
     kPageModeRead},
};

class PageClose : public PageTest,
                  public ::testing::WithParamInterface<std::tuple<UnchangedCase, fixtures::ByteOrder>> {};

// The two checks after close cover different failures. The write count catches a rewrite of
// identical bytes, which a comparison would miss, and the comparison catches a file that changed
// in content or length.
TEST_P(PageClose, UnchangedPageClosesWithoutWriting) {
  const auto &[c, order] = GetParam();
  fixtures::TiffBuilder b(order);
  b.AddBlob(Pattern(4, 0));
  b.AddIfd(c.entries);
  std::vector<uint8_t> bytes = b.Build();
  OpenDocument(bytes);
  // A plain pointer is used because the test closes the page itself and checks the return value.
  TiffPage *page = nullptr;
  ASSERT_EQ(ZemTiffPageOpen(doc, &page, 1, c.mode), 0);
  // The counts start again after open, so the zero below speaks for close alone. The byte
  // comparison covers open as well, since `bytes` was built before either ran.
  memio::ResetCounts();
  EXPECT_EQ(ZemTiffPageClose(page), 0);
  EXPECT_EQ(memio::Count(memio::Op::Write), 0);
  EXPECT_EQ(memio::Get("page.tif"), bytes);
}

// Every case runs in each byte order, as a directory written back in the wrong order would show up
// in only one of them.
INSTANTIATE_TEST_SUITE_P(Page, PageClose,
                         ::testing::Combine(::testing::ValuesIn(kUnchangedCases), fixtures::BothOrders()),
                         fixtures::ParamName());

}  // namespace
