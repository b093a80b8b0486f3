// Page read: strips and tiles in buffer-sized pieces, the prefixes, restart
// markers split across calls, the end of the data and failures.
#include <algorithm>
#include <tuple>

#include "fixtures/param_names.h"
#include "page/read.h"
#include "page_fixture.h"
#include "support/tiff_vocabulary.h"

namespace {

using fixtures::Entry;

// `results` keeps each return value in call order, the zeros and the closing -1 included, while
// `bytes` joins only the data. A misplaced boundary therefore shows even when the data are right.
struct Reading {
  std::vector<int32_t> results;
  std::vector<uint8_t> bytes;
};

// Reads until -1 with a buffer of `size` bytes.
Reading ReadAll(TiffPage *page, uint32_t size) {
  Reading r;
  std::vector<uint8_t> buffer(size);
  // The bound ends the loop if a read never returns -1; `results` then lacks its closing -1 and
  // the comparisons fail instead of the test hanging.
  for (int calls = 0; calls < 100000; ++calls) {
    int32_t n = ZemTiffPageRead(page, buffer.data(), size);
    r.results.push_back(n);
    if (n < 0) break;
    r.bytes.insert(r.bytes.end(), buffer.begin(), buffer.begin() + n);
  }
  return r;
}

std::vector<uint8_t> Concat(const std::vector<std::vector<uint8_t>> &pieces) {
  std::vector<uint8_t> all;
  for (const auto &p : pieces) all.insert(all.end(), p.begin(), p.end());
  return all;
}

std::vector<std::vector<uint8_t>> Strips(int n, size_t size) {
  std::vector<std::vector<uint8_t>> strips;
  // The second argument differs from strip to strip: 1, 41, 81 and so on. The cast wraps it at
  // 256, so strip 7 gets 281 - 256 = 25, and even ten strips get ten different values.
  for (int i = 0; i < n; ++i) strips.push_back(Pattern(size, static_cast<uint8_t>(40 * i + 1)));
  return strips;
}

struct SequenceCase {
  const char *name;
  bool tiled;
  uint32_t buffer;
  std::vector<int32_t> results;
};

class SequenceTest : public PageTest, public ::testing::WithParamInterface<SequenceCase> {};

TEST_P(SequenceTest, DeliversEveryStripThenEnds) {
  const SequenceCase &c = GetParam();
  fixtures::TiffBuilder b;
  const auto pieces = Strips(c.tiled ? 2 : 3, 100);
  if (c.tiled) {
    b.AddTilePage(pieces, {fixtures::Long(tiff::kTagTileWidth, {16}), fixtures::Long(tiff::kTagTileLength, {16})});
  } else {
    b.AddStripPage(pieces, fixtures::BasicImageTags(100, 3, 8, 1, 1));
  }
  OpenDocument(b.Build());
  PagePtr page = Open();
  ASSERT_NE(page, nullptr);

  Reading r = ReadAll(page.get(), c.buffer);
  EXPECT_EQ(r.results, c.results);
  EXPECT_EQ(r.bytes, Concat(pieces));
  // ReadAll stops at any negative result, so the error code is what tells the end of the data from
  // a failed read.
  EXPECT_EQ(ZemTiffError(doc), kErrDataExhausted);
  uint8_t byte = 0;
  EXPECT_EQ(ZemTiffPageRead(page.get(), &byte, 1), -1) << "stays at the end";

  // A reset starts again at strip 0.
  EXPECT_EQ(ZemTiffPageReset(page.get()), 0);
  Reading again = ReadAll(page.get(), c.buffer);
  EXPECT_EQ(again.results, c.results);
  EXPECT_EQ(again.bytes, r.bytes);
  ExpectNoChangedFlag(page.get());
}

// A read stops at the end of a strip even with room left in the buffer. 100 bytes through a
// 64-byte buffer come as 64 and 36; the next call returns 0 for the boundary, and only the one
// after it starts the next strip. Between tiles there are two zeros. The last piece is followed by
// -1 with no 0 before it.
INSTANTIATE_TEST_SUITE_P(
    Page, SequenceTest,
    ::testing::Values(SequenceCase{"StripsSmallBuffer", false, 64, {64, 36, 0, 64, 36, 0, 64, 36, -1}},
                      SequenceCase{"StripsLargeBuffer", false, 500, {100, 0, 100, 0, 100, -1}},
                      SequenceCase{"TilesLargeBuffer", true, 500, {100, 0, 0, 100, -1}},
                      SequenceCase{"TilesSmallBuffer", true, 64, {64, 36, 0, 0, 64, 36, -1}}),
    fixtures::ParamName());

TEST_F(PageTest, SizeZeroReadsNothingAndChangesNothing) {
  fixtures::TiffBuilder b;
  b.AddStripPage(Strips(2, 10), fixtures::BasicImageTags(10, 2, 8, 1, 1));
  OpenDocument(b.Build());
  PagePtr page = Open();
  ASSERT_NE(page, nullptr);
  uint8_t buffer[16];
  EXPECT_EQ(ZemTiffPageRead(page.get(), buffer, 0), 0);
  // -1 is the index before a strip has been entered, so a read of size 0 must return before it
  // moves to strip 0.
  EXPECT_EQ(page->stripIndex, -1);
  EXPECT_EQ(ZemTiffPageRead(page.get(), buffer, 4), 4);
  EXPECT_EQ(ZemTiffPageRead(page.get(), buffer, 0), 0);
  // Strip 0 has 10 bytes and 4 are read, so 6 remain. The 0 returned for size 0 was no boundary:
  // the reads below still get the 6 first and the real 0 after them.
  EXPECT_EQ(page->segmentBytes, 6);
  EXPECT_EQ(ReadAll(page.get(), 16).results, (std::vector<int32_t>{6, 0, 10, -1}));
}

// Strip counts that make an empty strip, run to the end of the file, or pass it.
struct StripCountCase {
  const char *name;
  uint32_t secondCount;  // byte count of the second strip
  bool toEnd;            // the second strip runs to the end of the file
  std::vector<int32_t> results;
};

class StripCountTest : public PageTest, public ::testing::WithParamInterface<StripCountCase> {};

TEST_P(StripCountTest, StripCountsAtTheEdges) {
  const StripCountCase &c = GetParam();
  fixtures::TiffBuilder b;
  uint32_t first = b.AddBlob(Pattern(10, 1));
  uint32_t second = b.AddBlob(Pattern(30, 100));
  b.AddIfd({fixtures::Short(tiff::kTagCompression, {1}), fixtures::Long(tiff::kTagStripOffsets, {first, second}),
            fixtures::Long(tiff::kTagStripByteCounts, {10, c.secondCount})});
  std::vector<uint8_t> file = b.Build();
  OpenDocument(file);
  PagePtr page = Open();
  ASSERT_NE(page, nullptr);
  Reading r = ReadAll(page.get(), 1u << 20);
  if (!c.toEnd) {
    EXPECT_EQ(r.results, c.results);
    return;
  }
  // The strip has 30 bytes of its own, but a count that is negative as a signed number, or that
  // passes the end, makes it take in whatever the builder wrote behind it. The length is therefore
  // measured on the built file.
  const auto rest = static_cast<int32_t>(file.size() - second);
  EXPECT_EQ(r.results, (std::vector<int32_t>{10, 0, rest, -1}));
  EXPECT_TRUE(std::equal(file.begin() + second, file.end(), r.bytes.begin() + 10));
  EXPECT_EQ(ZemTiffError(doc), kErrDataExhausted);
}

INSTANTIATE_TEST_SUITE_P(Page, StripCountTest,
                         ::testing::Values(StripCountCase{"ZeroIsAnEmptyStrip", 0, false, {10, 0, -1}},
                                           StripCountCase{"NegativeRunsToTheEnd", 0x90000000, true, {}},
                                           StripCountCase{"PastTheEndIsCut", 100000, true, {}}),
                         fixtures::ParamName());

TEST_F(PageTest, PagesSharingThePositionReadTheirOwnStrips) {
  fixtures::TiffBuilder b;
  const auto one = Strips(2, 50), two = Strips(3, 20);
  b.AddStripPage(one, fixtures::BasicImageTags(50, 2, 8, 1, 1));
  b.AddStripPage(two, fixtures::BasicImageTags(20, 3, 8, 1, 1));
  OpenDocument(b.Build());
  PagePtr first = Open(1), second = Open(2);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  Reading a, c;
  // Seven divides neither 50 nor 20, so the pages take turns in the middle of strips. After each
  // turn the file position is where the other page left it, and a page must return to its own
  // place before it reads.
  uint8_t buffer[7];
  for (bool done1 = false, done2 = false; !done1 || !done2;) {
    // The tuples hold pointers, so the copies made by the binding still write to `a`, `c` and the
    // two flags.
    for (auto [page, out, done] : {std::tuple{first.get(), &a, &done1}, std::tuple{second.get(), &c, &done2}}) {
      if (*done) continue;
      int32_t n = ZemTiffPageRead(page, buffer, sizeof buffer);
      *done = n < 0;
      if (n > 0) out->bytes.insert(out->bytes.end(), buffer, buffer + n);
    }
  }
  EXPECT_EQ(a.bytes, Concat(one));
  EXPECT_EQ(c.bytes, Concat(two));
}

// An old-style JPEG page: interchange stream apart from the strips, 100
// pixels wide, 3 samples, 16 rows per strip: restart interval 14.
struct JpegPage {
  std::vector<uint8_t> stream = Pattern(20, 0xA0);
  std::vector<std::vector<uint8_t>> strips;
  fixtures::TiffBuilder builder;

  JpegPage(int stripCount, size_t stripSize, uint32_t compression = 6, bool streamAtFirstStrip = false) {
    strips = Strips(stripCount, stripSize);
    uint32_t at = builder.AddBlob(stream);
    std::vector<uint32_t> offsets, counts;
    for (const auto &s : strips) {
      offsets.push_back(builder.AddBlob(s));
      counts.push_back(static_cast<uint32_t>(s.size()));
    }
    // The tag now points at strip 0, and the stream's own blob stays in the file with no tag that
    // refers to it.
    if (streamAtFirstStrip) at = offsets[0];
    builder.AddIfd({fixtures::Long(tiff::kTagImageWidth, {100}), fixtures::Short(tiff::kTagCompression, {compression}),
                    fixtures::Long(tiff::kTagStripOffsets, offsets), fixtures::Short(tiff::kTagSamplesPerPixel, {3}),
                    fixtures::Long(tiff::kTagRowsPerStrip, {16}), fixtures::Long(tiff::kTagStripByteCounts, counts),
                    fixtures::Long(tiff::kTagJpegInterchangeFormat, {at}),
                    fixtures::Long(tiff::kTagJpegInterchangeFormatLength, {20})});
  }

  // What the reader should deliver: stream, DRI, S0, RST0, S1, RST1, ...
  std::vector<uint8_t> Expected() const {
    std::vector<uint8_t> all = stream;
    // The DRI segment is the marker 0xFFDD, a length of 4 that counts itself and the value, and
    // the interval as a big-endian 16-bit number. A single strip has nothing to restart, so it
    // gets none.
    if (strips.size() > 1) all.insert(all.end(), {0xFF, 0xDD, 0x00, 0x04, 0x00, 14});
    for (size_t i = 0; i < strips.size(); ++i) {
      // The marker number wraps after eight: strip 1 gets 0xD0, strip 8 gets 0xD7 and strip 9 gets
      // 0xD0 again.
      if (i > 0) all.insert(all.end(), {0xFF, static_cast<uint8_t>(0xD0 + (i - 1) % 8)});
      all.insert(all.end(), strips[i].begin(), strips[i].end());
    }
    return all;
  }
};

TEST_F(PageTest, OldStyleJpegBecomesOneStream) {
  JpegPage jpeg(3, 30);
  OpenDocument(jpeg.builder.Build());
  PagePtr page = Open();
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(RestartInterval(page.get()), 14);

  Reading r = ReadAll(page.get(), 4096);
  // The stream and the DRI run into strip 0 with no 0 between them, 56 bytes in one return. Each
  // later marker comes after the boundary, joined to its strip: 2 + 30 = 32.
  EXPECT_EQ(r.results, (std::vector<int32_t>{20 + 6 + 30, 0, 32, 0, 32, -1}));
  EXPECT_EQ(r.bytes, jpeg.Expected());

  // Read again after a reset, the page gives the same stream, markers from 0xFFD0.
  ZemTiffPageReset(page.get());
  Reading again = ReadAll(page.get(), 4096);
  EXPECT_EQ(again.results, r.results);
  // The first pass used 0xFFD0 and 0xFFD1, so a marker count that outlived the reset would show
  // 0xFFD2 here.
  EXPECT_EQ(again.bytes, r.bytes);
}

TEST_F(PageTest, MarkersAndDriSplitAcrossOneByteReads) {
  JpegPage jpeg(10, 2);
  OpenDocument(jpeg.builder.Build());
  PagePtr page = Open();
  ASSERT_NE(page, nullptr);
  Reading r = ReadAll(page.get(), 1);
  EXPECT_EQ(r.bytes, jpeg.Expected()) << "markers cycle 0xFFD0 to 0xFFD7 and back";
  // Stream and DRI, strip 0, then per strip: 0, the two marker bytes one by one, its data.
  std::vector<int32_t> expected(20 + 6 + 2, 1);
  // A marker cut in half has to be resumed by the next call. Nine later strips add five results
  // each, so the list ends up with 28 + 45 + 1 = 74.
  for (int i = 1; i < 10; ++i) expected.insert(expected.end(), {0, 1, 1, 1, 1});
  expected.push_back(-1);
  EXPECT_EQ(r.results, expected);
}

struct NoMarkerCase {
  const char *name;
  int strips;
  uint32_t compression;
  bool atFirstStrip;
  // When true, the data are compared with Expected(), which for three strips includes the DRI and
  // the restart markers, and for one strip only the stream ahead of the data.
  bool prefix;
};

class NoMarkerTest : public PageTest, public ::testing::WithParamInterface<NoMarkerCase> {};

TEST_P(NoMarkerTest, JpegWithoutASeparateStreamOrWithOneStripGetsNoMarkers) {
  const NoMarkerCase &c = GetParam();
  JpegPage jpeg(c.strips, 30, c.compression, c.atFirstStrip);
  OpenDocument(jpeg.builder.Build());
  PagePtr page = Open();
  ASSERT_NE(page, nullptr);
  Reading r = ReadAll(page.get(), 4096);
  EXPECT_EQ(r.bytes, c.prefix ? jpeg.Expected() : Concat(jpeg.strips));
  if (c.strips == 1) {
    EXPECT_EQ(r.results, (std::vector<int32_t>{50, -1}));
  }
}

// Compression 7 gets the bare strips although the stream tags are present. So does compression 6
// when the stream starts at the first strip, where a prefix would deliver the same bytes twice.
// 50015 is treated like 6.
INSTANTIATE_TEST_SUITE_P(Page, NoMarkerTest,
                         ::testing::Values(NoMarkerCase{"StreamAtTheFirstStrip", 3, 6, true, false},
                                           NoMarkerCase{"NewStyleJpeg", 3, 7, false, false},
                                           NoMarkerCase{"ProgressiveKind", 3, 50015, false, true},
                                           NoMarkerCase{"OneStrip", 1, 6, false, true}),
                         fixtures::ParamName());

struct IntervalCase {
  uint32_t rows, width, samples;
  std::vector<uint32_t> subsampling;
  uint16_t interval;
};

// GoogleTest needs a distinct name for each case. Several cases share rows, width and samples, so
// the subsampling has to be part of it, as in Rows16_Width100_Samples3_Subsampling4x1.
std::string NameOf(const IntervalCase &c) {
  std::string name =
      "Rows" + std::to_string(c.rows) + "_Width" + std::to_string(c.width) + "_Samples" + std::to_string(c.samples);
  if (!c.subsampling.empty()) {
    name += "_Subsampling" + std::to_string(c.subsampling[0]) + "x" + std::to_string(c.subsampling[1]);
  }
  return name;
}

class IntervalTest : public PageTest, public ::testing::WithParamInterface<IntervalCase> {};

TEST_P(IntervalTest, RestartIntervalFromTheStripGeometry) {
  const IntervalCase &c = GetParam();
  fixtures::TiffBuilder b;
  std::vector<Entry> entries = {
      fixtures::Long(tiff::kTagImageWidth, {c.width}), fixtures::Long(tiff::kTagStripOffsets, {8}),
      fixtures::Short(tiff::kTagSamplesPerPixel, {c.samples}), fixtures::Long(tiff::kTagRowsPerStrip, {c.rows}),
      fixtures::Long(tiff::kTagStripByteCounts, {1})};
  if (!c.subsampling.empty()) entries.push_back(fixtures::Short(tiff::kTagYCbCrSubSampling, c.subsampling));
  b.AddIfd(entries);
  OpenDocument(b.Build());
  PagePtr page = Open(1, kPageModeRaw);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(RestartInterval(page.get()), c.interval);
}

// The interval is the units across, rounded up, times the rows of units, rounded down; a unit is 8
// pixels per subsampling factor. For 4x1, 100 / 32 gives 4, times 16 / 8 = 2, is 8. A strip lower
// than one unit gives 0. Without the tag, three samples count as 2x1 and one sample as 1x1. In the
// last case 125000 does not fit 16 bits and wraps to 59464.
INSTANTIATE_TEST_SUITE_P(Page, IntervalTest,
                         ::testing::Values(IntervalCase{16, 100, 3, {}, 14}, IntervalCase{16, 100, 1, {}, 26},
                                           IntervalCase{16, 100, 3, {4, 1}, 8}, IntervalCase{16, 100, 3, {3, 1}, 10},
                                           IntervalCase{16, 100, 3, {1, 1}, 26}, IntervalCase{16, 100, 3, {2, 2}, 7},
                                           IntervalCase{32, 100, 3, {2, 2}, 14}, IntervalCase{16, 100, 3, {4, 2}, 4},
                                           IntervalCase{8, 100, 3, {2, 2}, 0}, IntervalCase{7, 100, 3, {}, 0},
                                           IntervalCase{8000, 2000, 3, {}, static_cast<uint16_t>(125 * 1000)}),
                         fixtures::ParamName());

// Tag 34750's data come before the first strip, out of line or held in the
// entry itself.
struct PrefixCase {
  const char *name;
  // A TIFF entry has four bytes for its value, so 3 bytes fit inside it, while 10 are stored
  // elsewhere and the entry holds their offset.
  size_t size;
};

class PrefixTest : public PageTest, public ::testing::WithParamInterface<PrefixCase> {};

TEST_P(PrefixTest, PrefixTagDataComeFirst) {
  const size_t prefixSize = GetParam().size;
  fixtures::TiffBuilder b;
  const auto strips = Strips(2, 50);
  const std::vector<uint8_t> prefix = Pattern(prefixSize, 0xE0);
  std::vector<uint32_t> bytes(prefix.begin(), prefix.end());
  b.AddStripPage(strips, {fixtures::Long(tiff::kTagImageWidth, {50}), fixtures::Short(tiff::kTagCompression, {1}),
                          fixtures::Byte(tiff::kTagDataPrefix, bytes)});
  OpenDocument(b.Build());
  PagePtr page = Open();
  ASSERT_NE(page, nullptr);
  Reading r = ReadAll(page.get(), 4096);
  // The prefix runs into strip 0 without a boundary, so the first return is 60 or 53 bytes.
  const auto first = static_cast<int32_t>(prefixSize + 50);
  EXPECT_EQ(r.results, (std::vector<int32_t>{first, 0, 50, -1}));
  std::vector<uint8_t> expected = prefix;
  const auto all = Concat(strips);
  expected.insert(expected.end(), all.begin(), all.end());
  EXPECT_EQ(r.bytes, expected);
}

INSTANTIATE_TEST_SUITE_P(Page, PrefixTest, ::testing::Values(PrefixCase{"OutOfLine", 10}, PrefixCase{"InTheEntry", 3}),
                         fixtures::ParamName());

// A failing read or seek gives -1 with its code; the next call, with the
// fault gone, carries on where the failed one would have.
struct ReadFailureCase {
  const char *name;
  memio::Op op;
  int32_t lastError;
};

class ReadFailureTest : public PageTest, public ::testing::WithParamInterface<ReadFailureCase> {};

TEST_P(ReadFailureTest, IoFailureDuringReadIsReported) {
  const ReadFailureCase &c = GetParam();
  fixtures::TiffBuilder b;
  const auto strips = Strips(2, 100);
  b.AddStripPage(strips, fixtures::BasicImageTags(100, 2, 8, 1, 1));
  OpenDocument(b.Build());
  PagePtr page = Open();
  ASSERT_NE(page, nullptr);
  uint8_t buffer[64];
  // The fault is set after Open, whose own file access could otherwise meet it. Both cases pass
  // kErrReadFailed, yet the seek case expects kErrSeekFailed: the reader reports its own code for
  // a failed seek.
  memio::Fail(c.op, 1, kErrReadFailed);
  EXPECT_EQ(ZemTiffPageRead(page.get(), buffer, sizeof buffer), -1);
  EXPECT_EQ(ZemTiffError(doc), c.lastError);
  memio::ClearFaults();
  Reading r = ReadAll(page.get(), sizeof buffer);
  EXPECT_EQ(r.bytes, Concat(strips));
}

INSTANTIATE_TEST_SUITE_P(Page, ReadFailureTest,
                         ::testing::Values(ReadFailureCase{"Read", memio::Op::Read, kErrReadFailed},
                                           ReadFailureCase{"Seek", memio::Op::Seek, kErrSeekFailed}),
                         fixtures::ParamName());

// A seek that fails where a strip begins must not cost the boundary: the
// caller that tries again still sees the 0 before the strip's data.
TEST_F(PageTest, FailedSeekAtAStripKeepsTheBoundary) {
  fixtures::TiffBuilder b;
  const auto strips = Strips(3, 99);  // odd sizes: each strip needs a seek
  b.AddStripPage(strips, fixtures::BasicImageTags(99, 3, 8, 1, 1));
  OpenDocument(b.Build());
  PagePtr page = Open();
  ASSERT_NE(page, nullptr);
  uint8_t buffer[256];
  ASSERT_EQ(ZemTiffPageRead(page.get(), buffer, sizeof buffer), 99);
  memio::Fail(memio::Op::Seek, 1, kErrSeekFailed);
  std::vector<int32_t> results;
  for (int calls = 0; calls < 3; ++calls) results.push_back(ZemTiffPageRead(page.get(), buffer, sizeof buffer));
  // The third call has already returned 99, so a successful read leaves the earlier error code in
  // place.
  EXPECT_EQ(ZemTiffError(doc), kErrSeekFailed);
  memio::ClearFaults();
  Reading rest = ReadAll(page.get(), sizeof buffer);
  results.insert(results.end(), rest.results.begin(), rest.results.end());
  // The first call gives the boundary, the second fails in the seek and the third delivers strip 1
  // complete, with no second 0 for the same boundary.
  EXPECT_EQ(results, (std::vector<int32_t>{0, -1, 99, 0, 99, -1}));
}

}  // namespace
