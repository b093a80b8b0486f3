// Document close with the rewrite: when it is due, what the rewritten
// document holds, the document without pages that does not survive it, and
// the documents it refuses and leaves as they were.
#include <gtest/gtest.h>

#include <functional>

#include <optional>

#include "fixtures/param_names.h"
#include "fixtures/settings_file.h"
#include "oracle/oracle.h"
#include "page/recompress.h"
#include "platform/text.h"
#include "rewrite_fixture.h"
#include "support/byte_order.h"
#include "support/tags.h"
#include "support/tiff_vocabulary.h"
#include "tools/tiffbuild/tiff_builder.h"

namespace {

using fixtures::ByteOrder;
using rewrite::RewriteTest;
namespace fs = std::filesystem;

// Settings are read once per process: this program's say "Recompress" = 0,
// so that only property 0x920 asks for the rewrite.
const bool kSettingsInstalled = fixtures::InstallSettings("zem_rewrite", "Recompress=0\n");

constexpr uint32_t kWidth = 16;
constexpr uint16_t kPrivateTag = 65001;

std::vector<uint8_t> Bytes(size_t n, uint8_t first) {
  std::vector<uint8_t> bytes(n);
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(first + 3 * i);
  return bytes;
}

std::vector<uint32_t> Numbers(uint32_t n, uint32_t first, uint32_t step) {
  std::vector<uint32_t> values(n);
  for (uint32_t i = 0; i < n; ++i) values[i] = first + i * step;
  return values;
}

// Page p's coded strips: sizes differ from page to page, some are odd.
std::vector<std::vector<uint8_t>> Strips(int p) {
  return {Bytes(kWidth * 3 + 1, static_cast<uint8_t>(p * 50)), Bytes(kWidth * 2, static_cast<uint8_t>(p * 50 + 7)),
          Bytes(kWidth + p, static_cast<uint8_t>(p * 50 + 9))};
}

// Gives page 2 (directory `page` of the builder) directories of its own.
using PageShape = std::function<void(fixtures::TiffBuilder &, size_t page)>;

std::vector<uint8_t> ThreePages(ByteOrder order, const std::vector<fixtures::Entry> &extra = {},
                                const PageShape &shape = nullptr) {
  fixtures::TiffBuilder b(order);
  for (int p = 1; p <= 3; ++p) {
    std::vector<fixtures::Entry> tags = fixtures::BasicImageTags(kWidth, 9, 8, tiff::kCompressionPackBits, 3);
    tags.push_back(fixtures::Ascii(tiff::kTagPageName, "page " + std::to_string(p)));
    if (p == 2) tags.insert(tags.end(), extra.begin(), extra.end());
    const size_t page = b.AddStripPage(Strips(p), tags);
    if (p == 2 && shape) shape(b, page);
  }
  return b.Build();
}

class CloseRewrite : public RewriteTest {
 protected:
  void Put(const std::vector<uint8_t> &bytes) { fixtures::PutBytes(DocPath(), bytes); }
  std::vector<uint8_t> Now() const { return fixtures::FileBytes(DocPath()); }

  // Expects libtiff to read exactly these pages of Strips(), silently but
  // for what it says of tags it does not know, when the pages have some.
  void ExpectPages(const std::vector<int> &pages, bool unknownTags = false) {
    oracle::LibtiffFile lt(DocPath().string());
    ASSERT_TRUE(lt.ok()) << lt.messages();
    ASSERT_EQ(lt.DirectoryCount(), static_cast<int>(pages.size()));
    for (size_t k = 0; k < pages.size(); ++k) {
      ASSERT_TRUE(lt.SetDirectory(static_cast<int>(k)));
      EXPECT_EQ(lt.TagText(tiff::kTagPageName), "page " + std::to_string(pages[k]));
      const std::vector<std::vector<uint8_t>> strips = Strips(pages[k]);
      ASSERT_EQ(lt.Info().byteCounts.size(), strips.size());
      for (uint32_t s = 0; s < strips.size(); ++s) EXPECT_EQ(lt.RawPiece(s), strips[s]) << "page " << k + 1;
    }
    EXPECT_TRUE(lt.errors().empty()) << lt.messages();
    for (const std::string &warning : lt.warnings()) {
      EXPECT_TRUE(unknownTags && warning.find("Unknown field with tag") != std::string::npos) << warning;
    }
  }
};

struct Move {
  int32_t first, last, dest;
};

struct Kept {
  const char *name;
  ByteOrder order;
  std::optional<Move> move;                       // made before the deletes
  std::vector<std::pair<int32_t, int32_t>> runs;  // deleted in turn
  std::vector<int> remaining;                     // the pages left, by their first numbers
};

class RewrittenPages : public CloseRewrite, public ::testing::WithParamInterface<Kept> {};

TEST_P(RewrittenPages, InOrderWithTheirStripsInIntelOrder) {
  const Kept &c = GetParam();
  Put(ThreePages(c.order));
  const uintmax_t before = fs::file_size(DocPath());
  ASSERT_EQ(Open(DocPath()), 0);
  if (c.move) {
    ASSERT_EQ(ZemTiffDocPageMove(doc, c.move->first, c.move->last, c.move->dest), 0);
  }
  for (const auto &[first, last] : c.runs) ASSERT_NO_FATAL_FAILURE(DeletePages(first, last));
  ASSERT_NO_FATAL_FAILURE(AskForRewrite());
  EXPECT_EQ(ZemTiffDocClose(doc), 0) << ZemTiffError(doc);
  EXPECT_EQ(doc->pagesDeleted, 0);
  EXPECT_EQ(doc->fileHandle, -1);
  ExpectPages(c.remaining);
  const std::vector<uint8_t> after = Now();
  ASSERT_GE(after.size(), 2u);
  EXPECT_EQ(load16(after.data(), false), tiff::kByteOrderIntel) << "a new handle's byte order";
  EXPECT_LT(after.size(), before) << "the deleted pages' bytes are gone";
  ExpectNoTemporaryFile();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RewrittenPages,
    ::testing::Values(Kept{"motorola_middle_deleted", ByteOrder::Big, {}, {{2, 2}}, {1, 3}},
                      Kept{"intel_first_deleted", ByteOrder::Little, {}, {{1, 1}}, {2, 3}},
                      Kept{"intel_last_two_deleted", ByteOrder::Little, {}, {{2, 3}}, {1}},
                      Kept{"motorola_first_and_last", ByteOrder::Big, {}, {{3, 3}, {1, 1}}, {2}},
                      Kept{"intel_moved_then_deleted", ByteOrder::Little, Move{3, 3, 1}, {{3, 3}}, {3, 1}}),
    fixtures::ParamName());

// Arrays that page open left in a Motorola file are written by the rewrite
// in Intel order: each reader finds the same numbers in the copy.
TEST_F(CloseRewrite, MotorolaArraysLeftInTheFileKeepTheirNumbers) {
  const std::vector<uint32_t> shorts = Numbers(40, 0x0102, 0x0101);
  const std::vector<uint32_t> longs = Numbers(40, 0x01020304, 0x01010101);
  const std::vector<uint32_t> rationals = Numbers(40, 0x0A0B0C0D, 0x00010203);
  Put(ThreePages(ByteOrder::Big, {fixtures::Short(kPrivateTag, shorts), fixtures::Long(kPrivateTag + 1, longs),
                                  fixtures::Rational(kPrivateTag + 2, rationals)}));
  ASSERT_EQ(Open(DocPath()), 0);
  ASSERT_EQ(ZemtTagSetLong(ZemtTagListFind(ZemTiffDocTags(doc), kPropTagDataLimit), 16), 0) << "left in the file";
  ASSERT_NO_FATAL_FAILURE(DeletePages(1, 1));
  ASSERT_NO_FATAL_FAILURE(AskForRewrite());
  ASSERT_EQ(ZemTiffDocClose(doc), 0) << ZemTiffError(doc);
  FreeDocument();
  ExpectPages({2, 3}, true);

  oracle::LibtiffFile lt(DocPath().string());
  ASSERT_TRUE(lt.ok());
  EXPECT_EQ(lt.TagValues(kPrivateTag), std::vector<uint64_t>(shorts.begin(), shorts.end()));
  EXPECT_EQ(lt.TagValues(kPrivateTag + 1), std::vector<uint64_t>(longs.begin(), longs.end()));

  // libtiff hands out no RATIONAL array of a tag it does not know: the
  // driver reads them, loaded at open.
  ASSERT_EQ(Open(DocPath()), 0);
  TiffPage *page = nullptr;
  ASSERT_EQ(ZemTiffPageOpen(doc, &page, 1, kPageModeRaw), 0);
  ZemtTag *tag = ZemtTagListFind(ZemTiffPageTags(page), kPrivateTag + 2);
  ASSERT_NE(tag, nullptr);
  EXPECT_EQ(tag_flags(tag) & ZEMT_FLAG_IN_FILE, 0u);
  std::vector<uint32_t> got(rationals.size());
  ASSERT_EQ(tag_count(tag), rationals.size() / 2);
  EXPECT_EQ(ZemtTagGetValues(tag, 0, ZEMT_TYPE_RATIONAL, tag_count(tag), got.data()), 0);
  EXPECT_EQ(got, rationals);
  ZemTiffPageClose(page);
}

// Tags below NewSubfileType, the position tags and a private tag reach the
// copy as the source has them: a rewrite loses nothing the pages held.
TEST_F(CloseRewrite, EveryTagOfThePageReachesTheCopy) {
  constexpr uint16_t kLowTag = 250;
  Put(ThreePages(ByteOrder::Little,
                 {fixtures::Short(kLowTag, {7}), fixtures::Rational(tiff::kTagXPosition, {3, 2}),
                  fixtures::Rational(tiff::kTagYPosition, {5, 4}), fixtures::Long(kPrivateTag, {9})}));
  const oracle::DocumentState original = oracle::ReadDocumentState(DocPath().string());
  ASSERT_EQ(original.pages.size(), 3u);
  for (uint32_t id : {uint32_t{kLowTag}, tiff::kTagXPosition, tiff::kTagYPosition, uint32_t{kPrivateTag}})
    ASSERT_TRUE(original.pages[1].tags.contains(id)) << "the source has tag " << id;

  ASSERT_EQ(Open(DocPath()), 0);
  ASSERT_NO_FATAL_FAILURE(DeletePages(1, 1));
  ASSERT_NO_FATAL_FAILURE(AskForRewrite());
  ASSERT_EQ(ZemTiffDocClose(doc), 0) << ZemTiffError(doc);
  const oracle::DocumentState rewritten = oracle::ReadDocumentState(DocPath().string());
  ASSERT_EQ(rewritten.pages.size(), 2u);
  EXPECT_EQ(rewritten.pages[0], original.pages[1]);
  EXPECT_EQ(rewritten.pages[0].tags.at(tiff::kTagXPosition), "1.5");
}

TEST_F(CloseRewrite, ADocumentWithoutPagesIsRemoved) {
  Put(ThreePages(ByteOrder::Little));
  ASSERT_EQ(Open(DocPath()), 0);
  ASSERT_NO_FATAL_FAILURE(DeletePages(1, 3));
  ASSERT_NO_FATAL_FAILURE(AskForRewrite());
  EXPECT_EQ(ZemTiffDocClose(doc), 0);
  EXPECT_FALSE(fs::exists(DocPath()));
  ExpectNoTemporaryFile({});
}

// The rewrite is due only when pages were deleted and the document or the
// settings ask for it; "Recompress" is 0 in this program.
enum class Edit { Move, Delete };

struct Condition {
  const char *name;
  Edit edit;
  std::optional<uint32_t> request;  // none: property 0x920 without a value
};

class NoRewrite : public CloseRewrite, public ::testing::WithParamInterface<Condition> {};

TEST_P(NoRewrite, LeavesTheFileAsTheEditLeftIt) {
  const Condition &c = GetParam();
  Put(ThreePages(ByteOrder::Big));
  ASSERT_EQ(Open(DocPath()), 0);
  if (c.edit == Edit::Move) {
    ASSERT_EQ(ZemTiffDocPageMove(doc, 3, 3, 1), 0);
  } else {
    ASSERT_NO_FATAL_FAILURE(DeletePages(2, 2));
  }
  const std::vector<uint8_t> before = Now();
  ZemtTag *request = ZemtTagListFind(ZemTiffDocTags(doc), kPropRewrite);
  if (c.request) {
    ASSERT_EQ(ZemtTagSetLong(request, *c.request), 0);
  } else {
    ASSERT_EQ(ZemtTagSetCount(request, 0), 0);
  }
  EXPECT_EQ(ZemTiffDocClose(doc), 0);
  EXPECT_EQ(Now(), before);
  ExpectNoTemporaryFile();
}

INSTANTIATE_TEST_SUITE_P(Cases, NoRewrite,
                         ::testing::Values(Condition{"moved_but_none_deleted", Edit::Move, 1},
                                           Condition{"deleted_but_not_asked", Edit::Delete, 0},
                                           Condition{"deleted_request_without_a_value", Edit::Delete, std::nullopt}),
                         fixtures::ParamName());

// A path held as UTF-16 names the same file the open used.
TEST_F(CloseRewrite, AWidePathIsRewrittenInPlace) {
  const fs::path wide = DocPath("wide \xC3\xA9t\xC3\xA9.tif");
  fixtures::PutBytes(wide, ThreePages(ByteOrder::Little));
  ASSERT_EQ(ZemTiffNew(&doc), 0);
  ZemtTagList *properties = ZemTiffDocTags(doc);
  ZemtTag *path = ZemtTagListFind(properties, kPropPath);
  const std::u16string text = platform::ansi_to_utf16(wide.string());
  ASSERT_EQ(ZemtTagSetValues(path, 0, ZEMT_TYPE_UTF16, 0, text.c_str()), 0);
  ASSERT_EQ(ZemtTagSetFlags(path, ZEMT_FLAG_UTF16), 0);
  ASSERT_EQ(ZemtTagSetLong(ZemtTagListFind(properties, kPropOpenFlags), rewrite::kReadWrite), 0);
  ASSERT_EQ(ZemTiffDocOpen(doc), 0);
  ASSERT_NO_FATAL_FAILURE(DeletePages(1, 1));
  ASSERT_NO_FATAL_FAILURE(AskForRewrite());
  EXPECT_EQ(ZemTiffDocClose(doc), 0);
  oracle::LibtiffFile lt(wide.string());
  ASSERT_TRUE(lt.ok());
  EXPECT_EQ(lt.DirectoryCount(), 2);
  ExpectNoTemporaryFile({wide.filename().string()});
}

// Refused before anything is written: the document stays byte for byte,
// the close says why, and no temporary file is made or left. A document with
// a second name (a hard link) would keep its old pages under that name; a
// page whose sub-directories or tables cannot be carried names the tag.
struct Refusal {
  const char *name;
  std::vector<fixtures::Entry> pageTwoTags;
  int32_t code;
  bool secondName = false;
  PageShape shape = nullptr;
  uint32_t blockTag = 0;  // the tag the refusal names, 0 for none
};

constexpr uint32_t kFarAway = 0x00FFFF00;  // past the end of every document here

fixtures::Entry ifd_entry(uint16_t tag, size_t count) {
  fixtures::Entry e = fixtures::Long(tag, std::vector<uint32_t>(count, 0));
  e.type = fixtures::kIfdType;
  return e;
}

// A chain of `length` sub-directories behind SubIFDs, or as many Exif
// directories each inside the one before.
PageShape sub_directory_chain(size_t length) {
  return [length](fixtures::TiffBuilder &b, size_t page) {
    std::vector<size_t> chain;
    for (size_t k = 0; k < length; ++k) chain.push_back(b.AddSubIfd(fixtures::BasicImageTags(1, 1)));
    for (size_t k = 0; k + 1 < length; ++k) b.Ifd(chain[k]).nextIfd = chain[k + 1];
    b.Ifd(page).ifdValues = {{tiff::kTagSubIfds, {chain[0]}}};
  };
}

PageShape nested_exif(size_t depth) {
  return [depth](fixtures::TiffBuilder &b, size_t page) {
    size_t outer = page;
    for (size_t k = 0; k < depth; ++k) {
      const size_t inner = b.AddSubIfd({fixtures::Long(tiff::kTagExifIfd, {0})});
      b.Ifd(outer).ifdValues = {{tiff::kTagExifIfd, {inner}}};
      outer = inner;
    }
    b.Ifd(outer).entries.clear();
  };
}

class Refused : public CloseRewrite, public ::testing::WithParamInterface<Refusal> {};

TEST_P(Refused, LeavesTheDocumentAsItWas) {
  Put(ThreePages(ByteOrder::Little, GetParam().pageTwoTags, GetParam().shape));
  std::vector<std::string> names = {"doc.tif"};
  if (GetParam().secondName) {
    fs::create_hard_link(DocPath(), DocPath("second.tif"));
    names.push_back("second.tif");
  }
  ASSERT_EQ(Open(DocPath()), 0);
  ASSERT_NO_FATAL_FAILURE(DeletePages(3, 3));
  const std::vector<uint8_t> before = Now();
  ASSERT_NO_FATAL_FAILURE(AskForRewrite());
  EXPECT_EQ(ZemTiffDocClose(doc), GetParam().code);
  EXPECT_EQ(ZemTiffError(doc), GetParam().code);
  EXPECT_EQ(doc->fileHandle, -1) << "the document is closed all the same";
  EXPECT_EQ(doc->pagesDeleted, 1) << "no rewrite was made";
  EXPECT_EQ(Now(), before);
  if (GetParam().secondName) {
    EXPECT_EQ(fixtures::FileBytes(DocPath("second.tif")), before);
    EXPECT_TRUE(fs::equivalent(DocPath(), DocPath("second.tif"))) << "both names still name one file";
  }
  if (GetParam().blockTag != 0) {
    EXPECT_EQ(tag_value(ZemtTagListFind(ZemTiffDocTags(doc), kPropBlockTag), 0), GetParam().blockTag);
  }
  ExpectNoTemporaryFile(names);
  EXPECT_EQ(ZemTiffDocClose(doc), 0) << "nothing is left to rewrite from";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Refused,
    ::testing::Values(
        Refusal{"exif_past_the_end", {fixtures::Long(tiff::kTagExifIfd, {kFarAway})}, kErrBlockOutsideFile, false,
                nullptr, tiff::kTagExifIfd},
        Refusal{"a_value_of_type_ifd_past_the_end",
                {fixtures::Raw(65001, tiff::kTypeIfd, 1, {0x00, 0xFF, 0xFF, 0x00})},
                kErrBlockOutsideFile,
                false,
                nullptr,
                65001},
        Refusal{"tables_past_the_end", {fixtures::Long(tiff::kTagJpegQTables, {kFarAway})}, kErrBlockOutsideFile,
                false, nullptr, tiff::kTagJpegQTables},
        Refusal{"exif_that_leads_back_to_the_page", {ifd_entry(tiff::kTagExifIfd, 1)}, kErrBlockLoop, false,
                [](fixtures::TiffBuilder &b, size_t page) { b.Ifd(page).ifdValues = {{tiff::kTagExifIfd, {page}}}; },
                tiff::kTagExifIfd},
        Refusal{"sub_directory_chain_that_loops",
                {ifd_entry(tiff::kTagSubIfds, 1)},
                kErrBlockLoop,
                false,
                [](fixtures::TiffBuilder &b, size_t page) {
                  sub_directory_chain(3)(b, page);
                  b.Ifd(page + 3).nextIfd = page + 2;
                },
                tiff::kTagSubIfds},
        Refusal{"sub_directory_chain_too_long", {ifd_entry(tiff::kTagSubIfds, 1)}, kErrBlockBound, false,
                sub_directory_chain(1500), tiff::kTagSubIfds},
        Refusal{"exif_nested_too_deep", {ifd_entry(tiff::kTagExifIfd, 1)}, kErrBlockBound, false, nested_exif(12),
                tiff::kTagExifIfd},
        Refusal{"a_document_with_a_second_name", {}, kErrNotSupported, true}),
    fixtures::ParamName());

// A copy that received nothing beyond its header (a read of the first page
// failed) is taken away by its own close; a second delete of its name could
// take the file another process has made under that name since. Whichever
// read fails, the copy's name is deleted once at most.
TEST_F(CloseRewrite, ACopyThatItsCloseRemovedIsNotDeletedAgain) {
  for (int call = 1; call < 64; ++call) {
    SCOPED_TRACE("read " + std::to_string(call));
    FreeDocument();
    Put(ThreePages(ByteOrder::Little));
    ASSERT_EQ(Open(DocPath()), 0);
    ASSERT_NO_FATAL_FAILURE(DeletePages(1, 1));
    ASSERT_NO_FATAL_FAILURE(AskForRewrite());
    platform::inject_file_fault(platform::FileOperation::Read, call, platform::kErrorGenFailure);
    platform::inject_file_fault(platform::FileOperation::Delete, 2, platform::kErrorAccessDenied);
    const int32_t rc = ZemTiffDocClose(doc);
    const bool readFailed = platform::file_fault_taken(platform::FileOperation::Read);
    EXPECT_FALSE(platform::file_fault_taken(platform::FileOperation::Delete)) << "a second delete of the copy's name";
    EXPECT_TRUE(!readFailed || rc != 0);
    platform::clear_file_faults();
    ExpectNoTemporaryFile();
    if (!readFailed) break;
  }
}

// With every one of the 32000 names taken there is no file to create: the
// close says so, and the document and every name stay as they were.
TEST_F(CloseRewrite, EveryTemporaryNameTakenIsACreateFailure) {
  for (int n = 0; n < 32000; ++n) {
    char name[16];
    std::snprintf(name, sizeof name, "rcp%05d.tmp", n);
    fs::create_symlink("taken", temp_ / name);
  }
  std::string name = platform::temp_directory();
  EXPECT_EQ(MakeTempName(&name), kErrCreateFailed);
  EXPECT_EQ(name, platform::temp_directory()) << "no name was appended";
  Put(ThreePages(ByteOrder::Little));
  ASSERT_EQ(Open(DocPath()), 0);
  ASSERT_NO_FATAL_FAILURE(DeletePages(2, 2));
  const std::vector<uint8_t> before = Now();
  ASSERT_NO_FATAL_FAILURE(AskForRewrite());
  EXPECT_EQ(ZemTiffDocClose(doc), kErrCreateFailed);
  EXPECT_EQ(ZemTiffError(doc), kErrCreateFailed);
  EXPECT_EQ(Now(), before);
  const std::vector<std::string> names = rewrite::entries(temp_);
  ASSERT_EQ(names.size(), 32000u) << "no name was added";
  for (const std::string &taken : {names.front(), names.back()})
    EXPECT_EQ(fs::read_symlink(temp_ / taken), "taken") << taken << " was left alone";
}

// Free frees a document whose rewrite failed without leaving its file open.
TEST_F(CloseRewrite, FreeAfterAFailedRewriteLeavesNoFileOpen) {
  Put(ThreePages(ByteOrder::Little, {fixtures::Long(tiff::kTagExifIfd, {8})}));
  ASSERT_EQ(Open(DocPath()), 0);
  ASSERT_NO_FATAL_FAILURE(DeletePages(1, 1));
  ASSERT_NO_FATAL_FAILURE(AskForRewrite());
  EXPECT_EQ(ZemTiffFree(doc), 0);
  doc = nullptr;
  platform::File *file = platform::file_open(DocPath().string(), platform::kAccessRead | platform::kAccessWrite, 0,
                                             platform::Disposition::OpenExisting, platform::kAttrNormal);
  EXPECT_NE(file, nullptr) << "no handle of this process holds the document";
  platform::file_close(file);
}

}  // namespace
