// The JPEG stream scanner of the write path.
//
// Old-style JPEG directories point into the stream: at its start, at its
// quantisation and Huffman tables and (for the line count patched at close) at
// the frame header. The scanner watches the host's bytes on their way to the
// file and records those file offsets, one byte at a time, so a stream may
// arrive split anywhere: every piece of state it needs lives in its record and
// survives from one call to the next.
#pragma once

#include <cstdint>

// Scanner states kept in JpegScan::state.
enum : uint16_t { kJpegScanFinished = 60 };

// What the scanner knows of one page's stream.
struct JpegScan {
  uint16_t state = 0;
  uint32_t counter = 0;
  uint32_t streamOffset = 0;  // where the stream starts; page write records it at the first start of scan
  uint8_t frameComponents = 0;
  uint32_t qTableOffsets[3] = {};
  uint32_t acTableOffsets[3] = {};
  uint32_t dcTableOffsets[3] = {};
  uint8_t componentTables[4] = {};
  uint32_t sofSeen = 0;
  uint32_t sofLinesOffset = 0;
  uint16_t huffCountIndex = 0;
  uint8_t scanComponents = 0;
  // Header parsing in progress when a buffer ends inside a SOF0 or SOS
  // header or between a DQT table id and its first value.
  uint8_t left = 0;       // components still to read
  uint8_t component = 0;  // index into componentTables, 0xFF for an identifier outside 0..4
  uint8_t last = 0;       // last table id byte read
};

// Scans `count` bytes whose first byte goes to file offset `fileOffset`.
// Does nothing once the scanner has finished on this stream. True when the
// bytes held a start-of-scan header met before any scan named a component:
// from then on the directory must point at the stream, which the scanner
// leaves to its caller.
bool jpeg_scan(JpegScan &scan, const uint8_t *data, uint32_t count, uint32_t fileOffset);
