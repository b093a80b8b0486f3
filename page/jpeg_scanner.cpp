#include "page/jpeg_scanner.h"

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

// Skip states jump: at byte i the scan continues at i + counter - 1,
// which may lie in a later buffer. The counter is at least 1 whenever one of
// these states is entered, so a jump never leads backwards.
bool is_skip_state(uint16_t state) {
  return state == kDqtSkip || state == kDhtSkip || state == kSofLengthLow || state == kSegmentSkip;
}

uint8_t component_index(uint8_t id) {
  if (id == 0) return 0;
  return id <= kComponents ? static_cast<uint8_t>(id - 1) : kNoComponent;
}

void on_marker(JpegScan &scan, uint8_t code, uint32_t offset) {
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
      if (scan.sofSeen == 0) {
        scan.sofSeen = 1;
        scan.sofLinesOffset = offset + 4;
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
  scan.state = next;
}

void on_quant_table_id(JpegScan &scan, uint8_t byte, uint32_t offset) {
  uint32_t id = byte & 15u;
  if (id < kTableIds) scan.qTableOffsets[id] = offset + 1;
  scan.last = byte;
  scan.state = kDqtFirstValue;
}

void on_huffman_table_id(JpegScan &scan, uint8_t byte, uint32_t offset) {
  uint32_t id = byte & 15u;
  if (id < kTableIds) {
    if ((byte & 0xF0u) != 0)
      scan.acTableOffsets[id] = offset + 1;
    else
      scan.dcTableOffsets[id] = offset + 1;
  }
  scan.last = byte;
  scan.counter = 0;
  scan.huffCountIndex = 0;
  scan.state = kDhtCounts;
}

using TableIdStep = void (*)(JpegScan &, uint8_t, uint32_t);

// The byte right after a table: a further table of the same segment, or the
// next marker.
void after_table(JpegScan &scan, uint8_t byte, uint32_t offset, TableIdStep onTableId) {
  if (byte == 0xFF)
    scan.state = kMarker;
  else
    onTableId(scan, byte, offset);
}

// The byte a jump of a skip state lands on.
void on_skip_target(JpegScan &scan, uint8_t byte, uint32_t offset) {
  switch (scan.state) {
    case kDqtSkip: after_table(scan, byte, offset, on_quant_table_id); break;
    case kDhtSkip: after_table(scan, byte, offset, on_huffman_table_id); break;
    case kSofLengthLow:
      scan.left = byte;
      scan.frameComponents = byte;
      scan.state = kSofComponentId;
      break;
    default:  // the last byte of a skipped segment body
      scan.state = kSearch;
      break;
  }
}

void on_huffman_count(JpegScan &scan, uint8_t byte, uint32_t offset) {
  if (scan.huffCountIndex < 16) {
    scan.counter += byte;
    scan.huffCountIndex++;
    return;
  }
  scan.huffCountIndex++;
  if (scan.counter == 0) {
    // No symbols: this byte already follows the table.
    after_table(scan, byte, offset, on_huffman_table_id);
    return;
  }
  // byte is the first of counter symbols; the next byte starts the jump.
  scan.state = kDhtSkip;
}

void on_segment_length_low(JpegScan &scan, uint8_t byte) {
  uint32_t length = (scan.counter & 0xFFu) * 256u + byte;
  // A length below 2 is malformed; its body counts as empty.
  uint32_t body = length >= 2 ? length - 2 : 0;
  if (body == 0) {
    scan.state = kSearch;
    return;
  }
  scan.counter = body;
  scan.state = kSegmentSkip;
}

void on_scan_selector(JpegScan &scan, uint8_t byte) {
  if (scan.left == 0) {
    scan.state = scan.scanComponents == scan.frameComponents ? uint16_t{kJpegScanFinished} : uint16_t{kSearch};
    return;
  }
  scan.left--;
  scan.component = component_index(byte);
  scan.state = kSosTables;
}

void on_frame_component(JpegScan &scan, uint8_t byte) {
  if (scan.left == 0) {
    scan.state = byte == 0xFF ? kMarker : kSearch;
    return;
  }
  scan.left--;
  scan.component = component_index(byte);
  scan.state = kSofSampling;
}

// The header's length goes unused: its component count says how long it is.
// A scan met before any scan named a component is the stream's first.
bool on_scan_length_low(JpegScan &scan) {
  scan.state = kSosCount;
  return scan.scanComponents == 0;
}

// True when this byte completed the length of a first scan header.
bool step(JpegScan &scan, uint8_t byte, uint32_t offset) {
  switch (scan.state) {
    case kSearch:
      if (byte == 0xFF) scan.state = kMarker;
      break;
    case kMarker: on_marker(scan, byte, offset); break;
    case kSosLengthHigh:
      scan.counter = byte;
      scan.state = kSosLengthLow;
      break;
    case kSosLengthLow: return on_scan_length_low(scan);
    case kSosCount:
      scan.scanComponents = static_cast<uint8_t>(scan.scanComponents + byte);
      scan.left = byte;
      scan.state = kSosSelector;
      break;
    case kSosSelector: on_scan_selector(scan, byte); break;
    case kSosTables:
      if (scan.component < kComponents)
        scan.componentTables[scan.component] |= static_cast<uint8_t>(((byte >> 4) & 1u) << 1 | (byte & 1u));
      scan.state = kSosSelector;
      break;
    case kDqtLengthHigh:
    case kDqtLengthLow:
    case kDhtLengthHigh:
    case kDhtLengthLow: scan.state++; break;
    case kDqtTableId: on_quant_table_id(scan, byte, offset); break;
    case kDqtFirstValue:
      scan.counter = (scan.last & 0xF0u) != 0 ? 128 : 64;
      scan.state = kDqtSkip;
      break;
    case kDhtTableId: on_huffman_table_id(scan, byte, offset); break;
    case kDhtCounts: on_huffman_count(scan, byte, offset); break;
    case kSofLengthHigh:
      scan.counter = 7;
      scan.state = kSofLengthLow;
      break;
    case kSofComponentId: on_frame_component(scan, byte); break;
    case kSofSampling: scan.state = kSofQTable; break;
    case kSofQTable:
      if (scan.component < kComponents) scan.componentTables[scan.component] |= static_cast<uint8_t>((byte & 1u) << 2);
      scan.state = kSofComponentId;
      break;
    case kSegmentLengthHigh:
      scan.counter = byte;
      scan.state = kSegmentLengthLow;
      break;
    case kSegmentLengthLow: on_segment_length_low(scan, byte); break;
    default: scan.state = kSearch; break;
  }
  return false;
}

}  // namespace

bool jpeg_scan(JpegScan &scan, const uint8_t *data, uint32_t count, uint32_t fileOffset) {
  bool firstScan = false;
  for (uint32_t i = 0; i < count && scan.state != kJpegScanFinished; ++i) {
    if (is_skip_state(scan.state)) {
      uint32_t jump = scan.counter != 0 ? scan.counter : 1;
      uint64_t target = uint64_t{i} + jump - 1;
      if (target >= count) {
        scan.counter = static_cast<uint32_t>(target - count + 1);
        return firstScan;
      }
      i = static_cast<uint32_t>(target);
      on_skip_target(scan, data[i], fileOffset + i);
      continue;
    }
    if (step(scan, data[i], fileOffset + i)) firstScan = true;
  }
  return firstScan;
}
