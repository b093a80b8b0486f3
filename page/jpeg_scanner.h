// The JPEG stream scanner of the write path.
//
// Old-style JPEG directories point into the stream: at its start, at its
// quantisation and Huffman tables and (for the line count patched at close) at
// the frame header. The scanner watches the host's bytes on their way to the
// file and records those file offsets in the page record, one byte at a time,
// so a stream may arrive split anywhere: every piece of state it needs lives
// in the TiffPage and survives from one call to the next.
#pragma once

#include <cstdint>

struct TiffPage;

// Scanner states kept in TiffPage::jpegState.
enum : uint16_t { kJpegScanFinished = 60 };

// Scans `count` bytes whose first byte goes to file offset `fileOffset`.
// Does nothing once the scanner has finished on this page. At the first
// start-of-scan header it calls AddInterchangeTags.
void jpeg_scan(TiffPage *page, const uint8_t *data, uint32_t count, uint32_t fileOffset);
