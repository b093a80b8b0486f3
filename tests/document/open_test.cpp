// Document open: header checks, creating a missing file, refusal, failures.
#include <filesystem>
#include <fstream>
#include <optional>

#include "doc_fixture.h"
#include "fixtures/files.h"

namespace {

using fixtures::ByteOrder;

// Opens documents and checks what the open leaves behind: the return code, the fields of the
// handle, the properties and the I/O calls made. Most tests put a file into memio or leave it
// absent, set properties or arm a failing call, and then open the handle the fixture holds. That
// order matters, because the checks look at the outcome of a single ZemTiffDocOpen. An open that
// fails must leave no file handle behind and an existing file unchanged, and a file it had just
// created is removed again. The large file test works on real scratch files with a handle of its
// own.
enum class FirstIfd { AsBuilt, Zero, Four, FileSize, FileSizeMinus1, Negative };

// The order decides how the builder lays out the numbers, while the mark is written over the first
// two bytes separately. The two can therefore disagree with any valid header, as in mark_IM. A
// result of 0 means the file opens.
struct HeaderCase {
  const char *name;
  ByteOrder order;
  uint8_t mark[2];
  uint16_t version;
  FirstIfd first;
  int32_t result;
};
// GoogleTest finds this overload by argument-dependent lookup and prints the case name in failure
// messages instead of the raw bytes of the struct.
void PrintTo(const HeaderCase &c, std::ostream *os) { *os << c.name; }

// Both numbers are judged as signed: version 0xFFFF reads as -1 and first offset 0x80000010 as
// -2147483632, and both are refused. Offset 4 lies inside the 8-byte header. Offset 0 is valid and
// means no pages. An offset of size - 1 opens although no directory fits there, since the open
// does not go on to read the directory.
const HeaderCase kHeaderCases[] = {
    {"intel_no_pages", ByteOrder::Little, {'I', 'I'}, 42, FirstIfd::Zero, 0},
    {"motorola_ifd_at_8", ByteOrder::Big, {'M', 'M'}, 42, FirstIfd::AsBuilt, 0},
    {"version_43_is_bigtiff", ByteOrder::Little, {'I', 'I'}, 43, FirstIfd::AsBuilt, kErrNotTiff},
    {"version_43_motorola_is_bigtiff", ByteOrder::Big, {'M', 'M'}, 43, FirstIfd::AsBuilt, kErrNotTiff},
    {"version_44_is_classic", ByteOrder::Little, {'I', 'I'}, 44, FirstIfd::AsBuilt, 0},
    {"version_0x7FFF_is_classic", ByteOrder::Big, {'M', 'M'}, 0x7FFF, FirstIfd::AsBuilt, 0},
    {"version_41", ByteOrder::Little, {'I', 'I'}, 41, FirstIfd::AsBuilt, kErrNotTiff},
    {"version_negative", ByteOrder::Big, {'M', 'M'}, 0xFFFF, FirstIfd::AsBuilt, kErrNotTiff},
    {"mark_IM", ByteOrder::Little, {'I', 'M'}, 42, FirstIfd::AsBuilt, kErrNotTiff},
    {"first_ifd_4", ByteOrder::Little, {'I', 'I'}, 42, FirstIfd::Four, kErrNotTiff},
    {"first_ifd_negative", ByteOrder::Big, {'M', 'M'}, 42, FirstIfd::Negative, kErrNotTiff},
    {"first_ifd_at_size", ByteOrder::Little, {'I', 'I'}, 42, FirstIfd::FileSize, kErrNotTiff},
    {"first_ifd_size_minus_1", ByteOrder::Big, {'M', 'M'}, 42, FirstIfd::FileSizeMinus1, 0},
};

class HeaderCheck : public DocTest, public ::testing::WithParamInterface<HeaderCase> {};

TEST_P(HeaderCheck, OpensOrRefusesAsTheHeaderSays) {
  const HeaderCase &c = GetParam();
  fixtures::TiffBuilder b = ChainOf(1, c.order);
  b.Version(c.version);
  std::vector<uint8_t> bytes = b.Build();
  // The mark is patched into the finished bytes, so the builder keeps its own byte order for the
  // version and for the offset written below.
  bytes[0] = c.mark[0];
  bytes[1] = c.mark[1];
  const uint32_t size = static_cast<uint32_t>(bytes.size());
  uint32_t first = b.IfdOffset(0);
  switch (c.first) {
    case FirstIfd::AsBuilt: break;
    case FirstIfd::Zero: first = 0; break;
    case FirstIfd::Four: first = 4; break;
    case FirstIfd::FileSize: first = size; break;
    case FirstIfd::FileSizeMinus1: first = size - 1; break;
    case FirstIfd::Negative: first = 0x80000010u; break;
  }
  b.Put32(bytes, 4, first);
  memio::Put("doc.tif", bytes);
  SetProperty(kPropOpenMode, kOpenModeLegacy);  // an existing file ignores the mode

  EXPECT_EQ(ZemTiffDocOpen(doc), c.result);
  EXPECT_EQ(memio::Get("doc.tif"), bytes) << "open must not change an existing file";
  EXPECT_EQ(doc->createdNew, 0);
  EXPECT_EQ(doc->keepDefaultTags, 0);
  if (c.result != 0) {
    EXPECT_EQ(ZemTiffError(doc), c.result);
    // The header can be judged only after the file has been opened, so a refusal has to close that
    // file again and reset the handle to -1.
    EXPECT_EQ(doc->fileHandle, -1);
    EXPECT_EQ(memio::OpenHandles(), 0);
    return;
  }
  EXPECT_GE(doc->fileHandle, 0);
  EXPECT_EQ(doc->filePos, 0);
  EXPECT_EQ(doc->fileEnd, size);
  EXPECT_EQ(doc->bigEndian, c.order == ByteOrder::Big ? 1 : 0);
  EXPECT_EQ(GetProperty(kPropByteOrder), c.order == ByteOrder::Big ? tiff::kByteOrderMotorola : tiff::kByteOrderIntel);
  EXPECT_EQ(GetProperty(kPropVersion), c.version);
  // The property was set to the legacy mode before the open, so reading the ordinary mode here
  // shows that the open resets it.
  EXPECT_EQ(GetProperty(kPropOpenMode), uint32_t{kOpenModeOrdinary});
  // Slot 0 is a filler that makes page n sit at index n. A first offset of 0 adds no page, and the
  // array stays {0}.
  std::vector<uint32_t> offsets{0};
  if (first != 0) offsets.push_back(first);
  EXPECT_EQ(Offsets(), offsets);
  EXPECT_EQ(EntryCounts(), std::vector<uint32_t>{0}) << "open does not touch the entry count array";
}

INSTANTIATE_TEST_SUITE_P(Document, HeaderCheck, ::testing::ValuesIn(kHeaderCases),
                         [](const auto &info) { return std::string(info.param.name); });

// The five bytes start with a valid mark and version, so the missing header bytes alone cause the
// failure, and the code is that of a short read rather than kErrNotTiff.
TEST_F(DocTest, FileShorterThanAHeaderIsAShortRead) {
  memio::Put("doc.tif", {'I', 'I', 42, 0, 8});
  EXPECT_EQ(ZemTiffDocOpen(doc), kErrShortRead);
  EXPECT_EQ(ZemTiffError(doc), kErrShortRead);
  EXPECT_EQ(doc->fileHandle, -1);
}

struct CreateCase {
  const char *name;
  bool exists;
  uint32_t flags;
  uint32_t mode;
  uint16_t mark;
  uint16_t version;
  int32_t result;
  std::vector<uint8_t> header;  // the file afterwards; empty: as before (or absent)
  int32_t legacy;               // keepDefaultTags and the forced ifdBeforeData
};
void PrintTo(const CreateCase &c, std::ostream *os) { *os << c.name; }

// The last four bytes are the offset of the first directory; 0 there marks a document without
// pages.
const std::vector<uint8_t> kIntelHeader = {'I', 'I', 0x2A, 0, 0, 0, 0, 0};

// Bit 0x10000 allows a create and 0x20000 asks for one even if the file exists, but the second has
// no effect without the first: 0x20002 fails and keeps the old file, while 0x30002 replaces it.
// Version 43 is accepted for a new file, although an existing file with that version is refused.
const CreateCase kCreateCases[] = {
    {"default_flags", false, 0x10002, kOpenModeOrdinary, 0x4949, 42, 0, kIntelHeader, 0},
    {"motorola", false, 0x10002, kOpenModeOrdinary, 0x4D4D, 42, 0, {'M', 'M', 0, 0x2A, 0, 0, 0, 0}, 0},
    {"motorola_version_43", false, 0x10002, kOpenModeOrdinary, 0x4D4D, 43, 0, {'M', 'M', 0, 0x2B, 0, 0, 0, 0}, 0},
    {"no_create_flag", false, 2, kOpenModeOrdinary, 0x4949, 42, kErrCannotOpen, {}, 0},
    {"always_create_replaces", true, 0x30002, kOpenModeOrdinary, 0x4949, 42, 0, kIntelHeader, 0},
    {"always_create_without_create", true, 0x20002, kOpenModeOrdinary, 0x4949, 42, kErrCannotOpen, {}, 0},
    {"legacy_mode", false, 0x10002, kOpenModeLegacy, 0x4949, 42, 0, kIntelHeader, 1},
    {"mode_not_allowed", false, 0x10002, 0x10000, 0x4949, 42, kErrNotTiff, {}, 0},
};

class CreateMissing : public DocTest, public ::testing::WithParamInterface<CreateCase> {};

TEST_P(CreateMissing, CreatesOnlyWhenFlagsAndModeAllow) {
  const CreateCase &c = GetParam();
  std::vector<uint8_t> before = ChainOf(2).Build();
  if (c.exists) memio::Put("doc.tif", before);
  SetProperty(kPropOpenFlags, c.flags);
  SetProperty(kPropOpenMode, c.mode);
  SetProperty(kPropByteOrder, c.mark);
  SetProperty(kPropVersion, c.version);
  // Cleared first, so that a 1 after the open can come only from the legacy mode.
  doc->ifdBeforeData = 0;

  EXPECT_EQ(ZemTiffDocOpen(doc), c.result);
  if (c.result != 0) {
    EXPECT_EQ(ZemTiffError(doc), c.result);
    EXPECT_LT(doc->fileHandle, 0);
    EXPECT_EQ(memio::OpenHandles(), 0);
    // The refusal has to come before any create call, because creating would already have emptied
    // an existing file.
    EXPECT_EQ(memio::Count(memio::Op::Create), 0);
    EXPECT_EQ(memio::Exists("doc.tif"), c.exists);
    if (c.exists) {
      EXPECT_EQ(memio::Get("doc.tif"), before);
    }
    return;
  }
  EXPECT_EQ(memio::Get("doc.tif"), c.header);
  EXPECT_EQ(doc->createdNew, 1);
  EXPECT_EQ(doc->fileEnd, 8u);
  // The position stands just behind the 8 header bytes written; after opening an existing file it
  // is 0.
  EXPECT_EQ(doc->filePos, 8);
  EXPECT_EQ(doc->bigEndian, c.mark == tiff::kByteOrderMotorola ? 1 : 0);
  EXPECT_EQ(doc->keepDefaultTags, c.legacy);
  EXPECT_EQ(doc->ifdBeforeData, c.legacy);
  EXPECT_EQ(GetProperty(kPropOpenMode), uint32_t{kOpenModeOrdinary});
  memio::LastCall create = memio::LastPathCall();
  // The create call receives the mode that was set, even though the property already reads as
  // ordinary again once the open returns.
  EXPECT_EQ(create.mode, c.mode);
  EXPECT_EQ(create.creator, 0x5A454D56u);
  EXPECT_EQ(create.flags, 0u);
  EXPECT_EQ(ZemTiffDocPageCount(doc), 0);
}

INSTANTIATE_TEST_SUITE_P(Document, CreateMissing, ::testing::ValuesIn(kCreateCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(DocTest, OpenPassesParametersAndClearsTheCreateBits) {
  OpenDocument(ChainOf(1).Build());
  memio::LastCall open = memio::LastPathCall();
  EXPECT_EQ(open.path, "doc.tif");
  EXPECT_TRUE(open.wide);
  EXPECT_EQ(open.mode, uint32_t{kOpenModeOrdinary});
  EXPECT_EQ(open.creator, 0x5A454D56u);
  EXPECT_EQ(open.base, nullptr);
  // The create bits of the property are for the driver and are masked out of the call: 0x10002,
  // for example, goes down as 2.
  EXPECT_EQ(open.flags, 2u);
  EXPECT_EQ(memio::Count(memio::Op::Create), 0);
}

struct RefusalCase {
  const char *name;
  uint32_t value;
  int32_t result;
};

class Refusal : public DocTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(Refusal, RefusalProperty) {
  const RefusalCase &c = GetParam();
  memio::Put("doc.tif", ChainOf(1).Build());
  // The property may be absent from the handle's list, and SetProperty needs a tag to write to, so
  // one is added first.
  if (Prop(kPropRefuseOpen) == nullptr) {
    ZemtTag *refuse = ZemtTagNew(kPropRefuseOpen, ZEMT_TYPE_LONG, 0);
    ASSERT_EQ(ZemtTagListAdd(ZemTiffDocTags(doc), refuse), 0);
  }
  SetProperty(kPropRefuseOpen, c.value);
  // Neither value is one that a successful open leaves, so a refusal that touched these fields
  // would show.
  doc->lastError = -1;
  doc->pagesDeleted = 1;

  EXPECT_EQ(ZemTiffDocOpen(doc), c.result);
  memio::CallCounts n = memio::Counts();
  int calls = n.create + n.remove + n.open + n.close + n.write + n.read + n.seek;
  if (c.result == 0) {
    EXPECT_GT(calls, 0);
    EXPECT_EQ(doc->pagesDeleted, 0);
    ZemTiffDocClose(doc);
  } else {
    EXPECT_EQ(calls, 0) << "a refused open makes no I/O call";
    EXPECT_EQ(doc->lastError, -1) << "the refusal is not recorded";
    EXPECT_EQ(doc->pagesDeleted, 1) << "nothing else changes";
  }
}

INSTANTIATE_TEST_SUITE_P(Document, Refusal,
                         ::testing::Values(RefusalCase{"Refuses", 1, kErrNotTiff}, RefusalCase{"ZeroOpens", 0, 0}),
                         fixtures::ParamName());

// No file is stored, so the open creates one, and its first write is the header. The result stays
// the write error after the clean-up, and the handle looks as if nothing had been created.
TEST_F(DocTest, FailedHeaderWriteDeletesTheNewFile) {
  memio::Fail(memio::Op::Write, 1, kErrDiskFull);
  EXPECT_EQ(ZemTiffDocOpen(doc), kErrDiskFull);
  EXPECT_EQ(ZemTiffError(doc), kErrDiskFull);
  EXPECT_FALSE(memio::Exists("doc.tif"));
  EXPECT_EQ(memio::Count(memio::Op::Remove), 1);
  EXPECT_EQ(doc->fileHandle, -1);
  EXPECT_EQ(doc->createdNew, 0);
}

// The n-th call of kind op fails with code; n counts from 1.
struct OpenFailureCase {
  const char *name;
  memio::Op op;
  int n;
  int32_t code;
};

class OpenFailure : public DocTest, public ::testing::WithParamInterface<OpenFailureCase> {};

TEST_P(OpenFailure, FailingIoCallDuringOpenLeavesNoFileOpen) {
  const OpenFailureCase &c = GetParam();
  std::vector<uint8_t> bytes = ChainOf(1).Build();
  memio::Put("doc.tif", bytes);
  if (c.op == memio::Op::Open) memio::Fail(memio::Op::Create, 1, kErrCreateFailed);
  memio::Fail(c.op, c.n, c.code);
  // When the open fails, the error of the create tried after it is the one reported:
  // kErrCreateFailed, not kErrAccessDenied.
  int32_t expected = c.op == memio::Op::Open ? kErrCreateFailed : c.code;
  EXPECT_EQ(ZemTiffDocOpen(doc), expected);
  EXPECT_EQ(ZemTiffError(doc), expected);
  EXPECT_LT(doc->fileHandle, 0);
  EXPECT_EQ(memio::OpenHandles(), 0);
  EXPECT_EQ(memio::Get("doc.tif"), bytes);
}

INSTANTIATE_TEST_SUITE_P(Document, OpenFailure,
                         ::testing::Values(
                             // A failing open makes the driver try a create, which fails too.
                             OpenFailureCase{"Open", memio::Op::Open, 1, kErrAccessDenied},
                             OpenFailureCase{"Read", memio::Op::Read, 1, kErrReadFailed},
                             // The seek that learns the size.
                             OpenFailureCase{"Seek", memio::Op::Seek, 1, kErrSeekFailed}),
                         fixtures::ParamName());

}  // namespace

// Files of 2^31 bytes or more, made sparse so that they take no disk, opened
// as local files through the default I/O table: a 32-bit seek to the end
// reports their size as a negative number, or fails past 0xFFFFFFFE, and the
// open fails with -4517 either way. One byte less opens.
struct LargeFileCase {
  const char *name;
  uint64_t size;
  int32_t result;
};
void PrintTo(const LargeFileCase &c, std::ostream *os) { *os << c.name; }

class LargeFile : public ::testing::TestWithParam<LargeFileCase> {};

TEST_P(LargeFile, OpensOnlyBelowTwoGigabytes) {
  const LargeFileCase &c = GetParam();
  const std::string path = fixtures::ScratchPath(std::string("zemtiff_large_") + c.name);
  {
    std::vector<uint8_t> bytes = ChainOf(1).Build();
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the file is resized.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  // Growing the file leaves the header and the directory at its start intact, so the cases differ
  // in size alone.
  std::filesystem::resize_file(path, c.size);

  TiffDoc *doc = nullptr;
  ASSERT_EQ(ZemTiffNew(&doc), 0);
  ZemtTagList *props = ZemTiffDocTags(doc);
  EXPECT_EQ(ZemtTagSetValues(ZemtTagListFind(props, kPropPath), 0, ZEMT_TYPE_ASCII, 0, path.c_str()), 0);
  EXPECT_EQ(ZemtTagSetLong(ZemtTagListFind(props, kPropOpenFlags), 0), 0);  // read, never create
  EXPECT_EQ(ZemTiffDocOpen(doc), c.result);
  if (c.result == 0) {
    EXPECT_EQ(doc->fileEnd, c.size);
    EXPECT_EQ(ZemTiffDocPageCount(doc), 1);
  } else {
    EXPECT_EQ(ZemTiffError(doc), c.result);
    EXPECT_EQ(doc->fileHandle, -1);
  }
  // Close also runs after a failed open, when the handle is -1. The size is compared only after
  // close and free, so a change made by either of them would show too.
  ZemTiffDocClose(doc);
  ZemTiffFree(doc);
  EXPECT_EQ(std::filesystem::file_size(path), c.size) << "open must not change the file";
  std::filesystem::remove(path);
}

// As signed 32-bit numbers, 0x7FFFFFFF is still positive, 0x80000000 is -2147483648 and 0xFFFFF000
// is -4096. The sizes from 4 GiB up catch a size cut to its low 32 bits: five GiB would become
// 0x40000000 and pass for a valid file of one GiB.
INSTANTIATE_TEST_SUITE_P(Document, LargeFile,
                         ::testing::Values(LargeFileCase{"two_gib_less_one", 0x7FFFFFFFu, 0},
                                           LargeFileCase{"two_gib", 0x80000000u, kErrSeekFailed},
                                           LargeFileCase{"four_gib_less_4096", 0xFFFFF000u, kErrSeekFailed},
                                           LargeFileCase{"four_gib_less_two", 0xFFFFFFFEu, kErrSeekFailed},
                                           LargeFileCase{"four_gib_less_one", 0xFFFFFFFFu, kErrSeekFailed},
                                           LargeFileCase{"four_gib", 0x100000000u, kErrSeekFailed},
                                           LargeFileCase{"five_gib", 0x140000000u, kErrSeekFailed}),
                         fixtures::ParamName());
