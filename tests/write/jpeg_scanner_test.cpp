// The JPEG stream scanner: where in the file it finds the tables, the frame
// header's line count and the stream start, however the host splits the
// stream into calls.
#include "page/jpeg_scanner.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <tuple>
#include <vector>

#include "jpeg_stream.h"
#include "page/tiff_page.h"
#include "page/write.h"
#include "support/tags.h"

namespace {

constexpr uint32_t kStreamStart = 1000;  // file offset of the stream's first byte
constexpr uint32_t kNone = 0;

// What the scanner records, comparable as a whole.
struct Recorded {
  uint16_t state;
  uint32_t streamOffset;
  uint8_t frameComponents;
  std::array<uint32_t, 3> q, ac, dc;
  std::array<uint8_t, 4> componentTables;
  uint32_t sofSeen, sofLinesOffset;
  uint8_t scanComponents;
  uint32_t interchange, interchangeLength;  // 0 when the tag is absent
  int interchangeTags;

  bool operator==(const Recorded &o) const {
    return std::tie(state, streamOffset, frameComponents, q, ac, dc, componentTables, sofSeen, sofLinesOffset,
                    scanComponents, interchange, interchangeLength, interchangeTags) ==
           std::tie(o.state, o.streamOffset, o.frameComponents, o.q, o.ac, o.dc, o.componentTables, o.sofSeen,
                    o.sofLinesOffset, o.scanComponents, o.interchange, o.interchangeLength, o.interchangeTags);
  }
};

void PrintTo(const Recorded &r, std::ostream *os) {
  *os << "state " << r.state << " stream " << r.streamOffset << " Nf " << int(r.frameComponents) << " q " << r.q[0]
      << "," << r.q[1] << "," << r.q[2] << " ac " << r.ac[0] << "," << r.ac[1] << "," << r.ac[2] << " dc " << r.dc[0]
      << "," << r.dc[1] << "," << r.dc[2] << " comp " << int(r.componentTables[0]) << "," << int(r.componentTables[1])
      << "," << int(r.componentTables[2]) << "," << int(r.componentTables[3]) << " sof " << r.sofSeen << "@"
      << r.sofLinesOffset << " Ns " << int(r.scanComponents) << " 513 " << r.interchange << " 514 "
      << r.interchangeLength << " x" << r.interchangeTags;
}

// A page record with just what the scanner and page write touch: its tag
// list and a StripOffsets tag whose first value is the stream's file offset.
class ScanPage {
 public:
  ScanPage() {
    ZemtTagListNew(&page_.tags);
    tag_add(page_.tags, 273, ZEMT_TYPE_LONG, ZEMT_FLAG_WRITE, &page_.stripOffsets);
    tag_set_value(page_.stripOffsets, 0, kStreamStart);
  }
  ~ScanPage() { ZemtTagListFree(page_.tags); }
  ScanPage(const ScanPage &) = delete;
  ScanPage &operator=(const ScanPage &) = delete;

  // Scans one piece as page write does, adding the interchange tags when
  // the scanner reports the stream's first start of scan.
  void Feed(const uint8_t *bytes, uint32_t count, uint32_t fileOffset) {
    if (jpeg_scan(page_.jpeg, bytes, count, fileOffset)) AddInterchangeTags(&page_);
  }

  // Scans the stream in pieces that end at the given stream positions.
  Recorded Scan(const std::vector<uint8_t> &s, const std::vector<uint32_t> &cuts = {}) {
    uint32_t from = 0;
    std::vector<uint32_t> ends = cuts;
    ends.push_back(static_cast<uint32_t>(s.size()));
    for (uint32_t to : ends) {
      Feed(s.data() + from, to - from, kStreamStart + from);
      from = to;
    }
    return Record();
  }

  Recorded Record() {
    Recorded r{};
    const JpegScan &scan = page_.jpeg;
    r.state = scan.state;
    r.streamOffset = scan.streamOffset;
    r.frameComponents = scan.frameComponents;
    std::memcpy(r.q.data(), scan.qTableOffsets, sizeof r.q);
    std::memcpy(r.ac.data(), scan.acTableOffsets, sizeof r.ac);
    std::memcpy(r.dc.data(), scan.dcTableOffsets, sizeof r.dc);
    std::memcpy(r.componentTables.data(), scan.componentTables, sizeof r.componentTables);
    r.sofSeen = scan.sofSeen;
    r.sofLinesOffset = scan.sofLinesOffset;
    r.scanComponents = scan.scanComponents;
    for (int k = 0; k < ZemtTagListCount(page_.tags); ++k) {
      ZemtTag *t = ZemtTagListGetAt(page_.tags, k);
      if (tag_id(t) == 513) {
        r.interchange = tag_value(t, 0);
        r.interchangeTags++;
      }
      if (tag_id(t) == 514) r.interchangeLength = tag_value(t, 0);
    }
    return r;
  }

 private:
  TiffPage page_;
};

uint32_t at(uint32_t streamPos) { return kStreamStart + streamPos; }

const JpegStream::Huffman kDc2{0x00, {0, 2}};
const JpegStream::Huffman kAcEmpty{0x10, {}};  // sixteen zero counts
const JpegStream::Huffman kDc1{0x01, {1, 1, 1}};
const JpegStream::Huffman kAc1{0x11, {0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}};

// A baseline stream: two quantisation tables (the second 16-bit), four
// Huffman tables (one with no codes at all) and one interleaved scan. The
// entropy-coded data that follows holds a DHT that must not be scanned.
struct Baseline {
  JpegStream s;
  Recorded expect{};
};

Baseline MakeBaseline() {
  Baseline b;
  JpegStream &s = b.s;
  s.soi();
  s.app(16, 14);
  std::vector<uint32_t> q = s.dqt({0x00, 0x11});
  std::vector<uint32_t> h = s.dht({kDc2, kAcEmpty, kDc1, kAc1});
  uint32_t sof = s.sof(0xC0, 480, {{1, 0x22, 0}, {2, 0x11, 1}, {3, 0x11, 1}});
  s.sos({{1, 0x00}, {2, 0x11}, {3, 0x11}});
  s.entropy(40);
  s.dht({{0x02, {4}}});  // inside entropy data as far as the scanner knows
  s.entropy(10);
  s.eoi();

  Recorded &e = b.expect;
  e.state = kJpegScanFinished;
  e.streamOffset = kStreamStart;
  e.frameComponents = 3;
  e.q = {at(q[0]), at(q[1]), kNone};
  e.dc = {at(h[0]), at(h[2]), kNone};
  e.ac = {at(h[1]), at(h[3]), kNone};
  e.componentTables = {0, 7, 7, 0};
  e.sofSeen = 1;
  e.sofLinesOffset = at(sof) + 4;
  e.scanComponents = 3;
  e.interchange = kStreamStart;
  e.interchangeLength = 0;
  e.interchangeTags = 1;
  return b;
}

TEST(JpegScanner, BaselineStreamInOneCall) {
  Baseline b = MakeBaseline();
  ScanPage page;
  EXPECT_EQ(page.Scan(b.s.bytes), b.expect);
  // The line count field really is where the frame header keeps its lines.
  uint32_t lines = b.expect.sofLinesOffset - kStreamStart;
  EXPECT_EQ(b.s.bytes[lines] * 256 + b.s.bytes[lines + 1], 480);
}

TEST(JpegScanner, EverySplitRecordsWhatOneCallRecords) {
  Baseline b = MakeBaseline();
  for (uint32_t cut = 0; cut <= b.s.bytes.size(); ++cut) {
    ScanPage page;
    EXPECT_EQ(page.Scan(b.s.bytes, {cut}), b.expect) << "split at " << cut;
  }
}

TEST(JpegScanner, ByteByByteRecordsWhatOneCallRecords) {
  Baseline b = MakeBaseline();
  std::vector<uint32_t> cuts;
  for (uint32_t k = 1; k < b.s.bytes.size(); ++k) cuts.push_back(k);
  ScanPage page;
  EXPECT_EQ(page.Scan(b.s.bytes, cuts), b.expect);
}

TEST(JpegScanner, FinishedScannerIgnoresFurtherBytes) {
  Baseline b = MakeBaseline();
  ScanPage page;
  page.Scan(b.s.bytes);
  JpegStream more;
  more.dqt({0x02});
  more.sof(0xC0, 7, {{1, 0x11, 1}});
  page.Feed(more.bytes.data(), static_cast<uint32_t>(more.bytes.size()), 5000);
  EXPECT_EQ(page.Record(), b.expect);
}

// One component per scan: scanning goes on through the entropy-coded data
// of the first scans (restart markers included) until every frame
// component has been named by a scan header.
TEST(JpegScanner, NonInterleavedScansEndAtTheLastComponent) {
  JpegStream s;
  s.soi();
  std::vector<uint32_t> q = s.dqt({0x00});
  s.sof(0xC0, 16, {{1, 0x11, 0}, {2, 0x11, 1}});
  std::vector<uint32_t> h0 = s.dht({kDc2});
  s.sos({{1, 0x00}});
  s.entropy(6);
  s.put({0xFF, 0xD0, 0x00, 0x40});  // a restart marker, then data that is no length
  s.entropy(6);
  std::vector<uint32_t> h1 = s.dht({{0x11, {1}}});
  s.put({0xFF, 0xFF});  // fill bytes in front of a marker
  std::vector<uint32_t> q1 = s.dqt({0x01});
  s.sos({{2, 0x11}});
  std::vector<uint32_t> late = s.dht({{0x12, {1}}});  // after the last scan header
  s.eoi();

  ScanPage page;
  Recorded r = page.Scan(s.bytes);
  EXPECT_EQ(r.state, kJpegScanFinished);
  EXPECT_EQ(r.scanComponents, 2);
  EXPECT_EQ(r.q[0], at(q[0]));
  EXPECT_EQ(r.q[1], at(q1[0]));
  EXPECT_EQ(r.dc[0], at(h0[0]));
  EXPECT_EQ(r.ac[1], at(h1[0]));
  EXPECT_EQ(r.ac[2], kNone) << "a table after the last scan header is not scanned";
  EXPECT_NE(late[0], 0u);
  EXPECT_EQ(r.componentTables[1], 7);
  EXPECT_EQ(r.interchangeTags, 1);
}

// A progressive stream has no SOF0: the frame's component count stays 0,
// no line count is recorded, and the scanner runs through the whole stream.
TEST(JpegScanner, ProgressiveStreamIsScannedToItsEnd) {
  JpegStream s;
  s.soi();
  std::vector<uint32_t> q = s.dqt({0x00});
  s.sof(0xC2, 32, {{1, 0x11, 0}});
  s.dht({kDc2});
  s.sos({{1, 0x00}});
  s.entropy(20);
  std::vector<uint32_t> h = s.dht({{0x10, {2}}});
  s.sos({{1, 0x00}});
  s.entropy(20);
  s.eoi();
  for (uint32_t cut : {0u, 3u, static_cast<uint32_t>(s.bytes.size() / 2)}) {
    ScanPage page;
    Recorded r = page.Scan(s.bytes, {cut});
    EXPECT_NE(r.state, kJpegScanFinished);
    EXPECT_EQ(r.frameComponents, 0);
    EXPECT_EQ(r.sofSeen, 0u);
    EXPECT_EQ(r.sofLinesOffset, 0u);
    EXPECT_EQ(r.q[0], at(q[0]));
    EXPECT_EQ(r.ac[0], at(h[0])) << "tables after the first scan are still found";
    EXPECT_EQ(r.scanComponents, 2);
    EXPECT_EQ(r.interchangeTags, 1);
    EXPECT_EQ(r.interchange, kStreamStart);
    EXPECT_EQ(r.componentTables, (std::array<uint8_t, 4>{0, 0, 0, 0}));
  }
}

// Malformed streams: ids that name no table slot and identifiers that name
// no component are ignored, and lengths below 2 count as empty bodies. The
// well-formed tables around them are recorded as usual.
TEST(JpegScanner, MalformedIdsAndLengthsStayInsideTheTables) {
  struct Case {
    const char *name;
    void (*bad)(JpegStream &);
  };
  const Case cases[] = {
      {"quantisation table id 3", [](JpegStream &s) { s.dqt({0x03}); }},
      {"quantisation table id 15", [](JpegStream &s) { s.dqt({0x1F}); }},
      {"huffman table id 15",
       [](JpegStream &s) {
         s.dht({{0x1F, {1}}});
       }},
      {"huffman table id 9",
       [](JpegStream &s) {
         s.dht({{0x09, {1}}});
       }},
      {"segment length 0",
       [](JpegStream &s) {
         s.put({0xFF, 0xE1, 0x00, 0x00});
       }},
      {"segment length 1",
       [](JpegStream &s) {
         s.put({0xFF, 0xE1, 0x00, 0x01});
       }},
      {"segment length 2",
       [](JpegStream &s) {
         s.put({0xFF, 0xFE, 0x00, 0x02});
       }},
  };
  for (const Case &c : cases) {
    JpegStream s;
    s.soi();
    c.bad(s);
    std::vector<uint32_t> q = s.dqt({0x01});
    std::vector<uint32_t> h = s.dht({{0x01, {1}}, {0x12, {1}}});
    s.sof(0xC0, 8, {{1, 0x11, 1}});
    s.sos({{1, 0x11}});
    s.eoi();
    for (uint32_t cut = 0; cut <= s.bytes.size(); ++cut) {
      ScanPage page;
      Recorded r = page.Scan(s.bytes, {cut});
      ASSERT_EQ(r.q, (std::array<uint32_t, 3>{0, at(q[0]), 0})) << c.name << " split " << cut;
      ASSERT_EQ(r.dc, (std::array<uint32_t, 3>{0, at(h[0]), 0})) << c.name << " split " << cut;
      ASSERT_EQ(r.ac, (std::array<uint32_t, 3>{0, 0, at(h[1])})) << c.name << " split " << cut;
      ASSERT_EQ(r.componentTables, (std::array<uint8_t, 4>{7, 0, 0, 0})) << c.name;
      ASSERT_EQ(r.state, kJpegScanFinished) << c.name << " split " << cut;
    }
  }
}

TEST(JpegScanner, ComponentIdentifiersOutsideOneToFourAreIgnored) {
  JpegStream s;
  s.soi();
  s.sof(0xC0, 8, {{0, 0x11, 1}, {4, 0x11, 1}, {5, 0x11, 1}, {200, 0x11, 1}, {255, 0x11, 1}});
  s.sos({{0, 0x10}, {4, 0x01}, {5, 0x11}, {200, 0x11}, {255, 0x11}});
  s.eoi();
  ScanPage page;
  Recorded r = page.Scan(s.bytes);
  // Identifier 0 uses slot 0 and 4 uses slot 3; the others name no slot.
  EXPECT_EQ(r.componentTables, (std::array<uint8_t, 4>{4 | 2, 0, 0, 4 | 1}));
  EXPECT_EQ(r.frameComponents, 5);
  EXPECT_EQ(r.state, kJpegScanFinished);
  EXPECT_EQ(r.q, (std::array<uint32_t, 3>{0, 0, 0}));
  EXPECT_EQ(r.sofSeen, 1u);
}

// A stream that ends inside a header or table leaves the scanner waiting for
// more, having read nothing past the bytes it was given.
TEST(JpegScanner, TruncatedStreamsReadOnlyWhatTheyHold) {
  Baseline b = MakeBaseline();
  for (size_t len = 0; len < 400 && len < b.s.bytes.size(); ++len) {
    std::vector<uint8_t> head(b.s.bytes.begin(), b.s.bytes.begin() + static_cast<long>(len));
    ScanPage page;
    page.Scan(head);
    Recorded r = page.Record();
    for (uint32_t v : r.q) EXPECT_TRUE(v == 0 || v < at(static_cast<uint32_t>(len)) + 1) << len;
    EXPECT_LE(r.interchangeTags, 1);
  }
}

}  // namespace
