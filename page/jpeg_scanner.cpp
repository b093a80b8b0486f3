#include "page/jpeg_scanner.h"

#include "page/tiff_page.h"
#include "page/write.h"

namespace {

enum : uint16_t {
  kSearch = 0,
  kMarker = 1,
  kSosLengthHigh = 10,
  kSosLengthLow = 11,
  kSosCount = 12,
  kSosSelector = 13,
  kSosTables = 14,
  kDqtLengthHigh = 20,
  kDqtLengthLow = 21,
  kDqtTableId = 22,
  kDqtFirstValue = 23,
  kDqtSkip = 24,
  kDhtLengthHigh = 30,
  kDhtLengthLow = 31,
  kDhtTableId = 32,
  kDhtCounts = 33,
  kDhtSkip = 34,
  kSofLengthHigh = 40,
  kSofLengthLow = 41,
  kSofComponentId = 42,
  kSofSampling = 43,
  kSofQTable = 44,
  kSegmentLengthHigh = 51,
  kSegmentLengthLow = 52,
  kSegmentSkip = 53,
};

constexpr uint8_t kNoComponent = 0xFF;
constexpr uint32_t kTableIds = 3;
constexpr uint32_t kComponents = 4;

// Skip states jump: at byte i the scan continues at i + jpegCounter - 1,
// which may lie in a later buffer. jpegCounter is at least 1 whenever one of
// these states is entered, so a jump never leads backwards.
bool is_skip_state(uint16_t state) {
  return state == kDqtSkip || state == kDhtSkip || state == kSofLengthLow || state == kSegmentSkip;
}

uint8_t component_index(uint8_t id) {
  if (id == 0) return 0;
  return id <= kComponents ? static_cast<uint8_t>(id - 1) : kNoComponent;
}

void on_marker(TiffPage *page, uint8_t code, uint32_t offset) {
  uint16_t next = kSegmentLengthHigh;
  switch (code) {
    case 0x00:  // stuffed zero inside entropy-coded data
      next = kSearch;
      break;
    case 0xFF:  // fill byte: the marker code follows
      next = kMarker;
      break;
    case 0xC0:
      next = kSofLengthHigh;
      if (page->jpegSofSeen == 0) {
        page->jpegSofSeen = 1;
        page->jpegSofLinesOffset = offset + 4;
      }
      break;
    case 0xC4: next = kDhtLengthHigh; break;
    case 0xDA: next = kSosLengthHigh; break;
    case 0xDB: next = kDqtLengthHigh; break;
    case 0xC5:
    case 0xC6:
    case 0xC7:
    case 0xC9:
    case 0xCA:
    case 0xCB:
    case 0xCD:
    case 0xCE:
    case 0xCF:
    case 0xD8:
    case 0xD9:
    // Restart markers and TEM stand alone: reading a length after them would
    // jump over entropy-coded data and whatever segment follows it.
    case 0x01:
    case 0xD0:
    case 0xD1:
    case 0xD2:
    case 0xD3:
    case 0xD4:
    case 0xD5:
    case 0xD6:
    case 0xD7: next = kSearch; break;
    default: break;
  }
  page->jpegState = next;
}

void on_quant_table_id(TiffPage *page, uint8_t b, uint32_t offset) {
  uint32_t id = b & 15u;
  if (id < kTableIds) page->jpegQTableOffsets[id] = offset + 1;
  page->jpegLast = b;
  page->jpegState = kDqtFirstValue;
}

void on_huffman_table_id(TiffPage *page, uint8_t b, uint32_t offset) {
  uint32_t id = b & 15u;
  if (id < kTableIds) {
    if ((b & 0xF0u) != 0)
      page->jpegACTableOffsets[id] = offset + 1;
    else
      page->jpegDCTableOffsets[id] = offset + 1;
  }
  page->jpegLast = b;
  page->jpegCounter = 0;
  page->jpegHuffCountIndex = 0;
  page->jpegState = kDhtCounts;
}

// The byte right after a table: a further table of the same segment, or the
// next marker.
void after_quant_table(TiffPage *page, uint8_t b, uint32_t offset) {
  if (b == 0xFF)
    page->jpegState = kMarker;
  else
    on_quant_table_id(page, b, offset);
}

void after_huffman_table(TiffPage *page, uint8_t b, uint32_t offset) {
  if (b == 0xFF)
    page->jpegState = kMarker;
  else
    on_huffman_table_id(page, b, offset);
}

// The byte a jump of a skip state lands on.
void on_skip_target(TiffPage *page, uint8_t b, uint32_t offset) {
  switch (page->jpegState) {
    case kDqtSkip: after_quant_table(page, b, offset); break;
    case kDhtSkip: after_huffman_table(page, b, offset); break;
    case kSofLengthLow:
      page->jpegLeft = b;
      page->jpegFrameComponents = b;
      page->jpegState = kSofComponentId;
      break;
    default:  // the last byte of a skipped segment body
      page->jpegState = kSearch;
      break;
  }
}

void on_huffman_count(TiffPage *page, uint8_t b, uint32_t offset) {
  if (page->jpegHuffCountIndex < 16) {
    page->jpegCounter += b;
    page->jpegHuffCountIndex++;
    return;
  }
  page->jpegHuffCountIndex++;
  if (page->jpegCounter == 0) {
    // No symbols: this byte already follows the table.
    after_huffman_table(page, b, offset);
    return;
  }
  // b is the first of jpegCounter symbols; the next byte starts the jump.
  page->jpegState = kDhtSkip;
}

void on_segment_length_low(TiffPage *page, uint8_t b) {
  uint32_t length = (page->jpegCounter & 0xFFu) * 256u + b;
  // A length below 2 is malformed; its body counts as empty.
  uint32_t body = length >= 2 ? length - 2 : 0;
  if (body == 0) {
    page->jpegState = kSearch;
    return;
  }
  page->jpegCounter = body;
  page->jpegState = kSegmentSkip;
}

void on_scan_selector(TiffPage *page, uint8_t b) {
  if (page->jpegLeft == 0) {
    page->jpegState =
        page->jpegScanComponents == page->jpegFrameComponents ? uint16_t{kJpegScanFinished} : uint16_t{kSearch};
    return;
  }
  page->jpegLeft--;
  page->jpegComponent = component_index(b);
  page->jpegState = kSosTables;
}

void on_frame_component(TiffPage *page, uint8_t b) {
  if (page->jpegLeft == 0) {
    page->jpegState = b == 0xFF ? kMarker : kSearch;
    return;
  }
  page->jpegLeft--;
  page->jpegComponent = component_index(b);
  page->jpegState = kSofSampling;
}

void step(TiffPage *page, uint8_t b, uint32_t offset) {
  switch (page->jpegState) {
    case kSearch:
      if (b == 0xFF) page->jpegState = kMarker;
      break;
    case kMarker: on_marker(page, b, offset); break;
    case kSosLengthHigh:
      page->jpegCounter = b;
      page->jpegState = kSosLengthLow;
      break;
    case kSosLengthLow:
      if (page->jpegScanComponents == 0) AddInterchangeTags(page);
      page->jpegState = kSosCount;
      break;
    case kSosCount:
      page->jpegScanComponents = static_cast<uint8_t>(page->jpegScanComponents + b);
      page->jpegLeft = b;
      page->jpegState = kSosSelector;
      break;
    case kSosSelector: on_scan_selector(page, b); break;
    case kSosTables:
      if (page->jpegComponent < kComponents)
        page->jpegComponentTables[page->jpegComponent] |= static_cast<uint8_t>(((b >> 4) & 1u) << 1 | (b & 1u));
      page->jpegState = kSosSelector;
      break;
    case kDqtLengthHigh:
    case kDqtLengthLow:
    case kDhtLengthHigh:
    case kDhtLengthLow: page->jpegState++; break;
    case kDqtTableId: on_quant_table_id(page, b, offset); break;
    case kDqtFirstValue:
      page->jpegCounter = (page->jpegLast & 0xF0u) != 0 ? 128 : 64;
      page->jpegState = kDqtSkip;
      break;
    case kDhtTableId: on_huffman_table_id(page, b, offset); break;
    case kDhtCounts: on_huffman_count(page, b, offset); break;
    case kSofLengthHigh:
      page->jpegCounter = 7;
      page->jpegState = kSofLengthLow;
      break;
    case kSofComponentId: on_frame_component(page, b); break;
    case kSofSampling: page->jpegState = kSofQTable; break;
    case kSofQTable:
      if (page->jpegComponent < kComponents)
        page->jpegComponentTables[page->jpegComponent] |= static_cast<uint8_t>((b & 1u) << 2);
      page->jpegState = kSofComponentId;
      break;
    case kSegmentLengthHigh:
      page->jpegCounter = b;
      page->jpegState = kSegmentLengthLow;
      break;
    case kSegmentLengthLow: on_segment_length_low(page, b); break;
    default: page->jpegState = kSearch; break;
  }
}

}  // namespace

void jpeg_scan(TiffPage *page, const uint8_t *data, uint32_t count, uint32_t fileOffset) {
  for (uint32_t i = 0; i < count && page->jpegState != kJpegScanFinished; ++i) {
    if (is_skip_state(page->jpegState)) {
      uint32_t jump = page->jpegCounter != 0 ? page->jpegCounter : 1;
      uint64_t target = uint64_t{i} + jump - 1;
      if (target >= count) {
        page->jpegCounter = static_cast<uint32_t>(target - count + 1);
        return;
      }
      i = static_cast<uint32_t>(target);
      on_skip_target(page, data[i], fileOffset + i);
      continue;
    }
    step(page, data[i], fileOffset + i);
  }
}
