// Page read: the page's data exactly as stored, strip by strip, in pieces of
// the caller's buffer. A 0 result marks the start of the next strip so a
// writer can rebuild the strip structure. Old-style JPEG pages whose
// interchange stream lies apart get that stream first, then (with several
// strips) a DRI segment and an RST marker between strips, so the bytes form
// one JPEG stream with one restart interval per strip.
#include "page/read.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "frame/position.h"
#include "frame/tiff_doc.h"
#include "page/field_types.h"
#include "page/tiff_page.h"
#include "support/tags.h"
#include "support/tiff_vocabulary.h"

namespace {

constexpr int32_t kDriLength = 6;
// A count, not a file position: segmentBytes and a call's result are signed
// 32-bit numbers, so this bounds what one segment and one call can count.
constexpr int64_t kMaxSignedCount = std::numeric_limits<int32_t>::max();

enum : uint8_t { kNoPrefixYet = 0, kPrefixActive = 1, kPrefixDone = 2 };

struct StripArrays {
  ZemtTag *counts;
  ZemtTag *offsets;
  bool tiled;
};

// The caller's buffer as one call fills it. Without a buffer (PageReadSpan)
// nothing is read: the call only finds where its bytes lie, `from`.
struct Output {
  uint8_t *at;
  uint32_t room;
  int32_t delivered = 0;
  uint32_t from = 0;

  void put(uint8_t byte) {
    *at++ = byte;
    --room;
    ++delivered;
  }
};

int32_t clamp_segment(int64_t bytes) { return static_cast<int32_t>(std::min(bytes, kMaxSignedCount)); }

bool has_dri(const TiffPage *page) { return page->prefixState == kPrefixActive && page->restartMarkers != 0; }

// A prefix is due before strip 0: the data of the prefix tag, or the JPEG
// interchange stream when it does not start at the first strip.
bool start_prefix(TiffPage *page, const StripArrays &arrays, uint32_t *offset) {
  if (page->prefixState != kNoPrefixYet || page->storedPieces) return false;
  if (page->prefixTag != nullptr) {
    page->segmentBytes = clamp_segment(field_byte_size(tag_type(page->prefixTag), tag_count(page->prefixTag)));
    *offset = page->prefixOffset;
    page->prefixState = kPrefixActive;
    return true;
  }
  if (!tiff::is_old_style_jpeg_for_reading(tag_value(page->compression, 0))) return false;
  uint32_t stream = 0, first = 0;
  if (ZemtTagGetLong(ZemtTagListFind(page->tags, tiff::kTagJpegInterchangeFormat), &stream) != 0) return false;
  if (ZemtTagGetValues(arrays.offsets, 0, ZEMT_TYPE_LONG, 1, &first) != 0 || stream == first) return false;
  int64_t bytes = tag_value(ZemtTagListFind(page->tags, tiff::kTagJpegInterchangeFormatLength), 0);
  if (tag_count(arrays.offsets) > 1) {
    bytes += kDriLength;
    page->restartMarkers = 1;
  }
  page->segmentBytes = clamp_segment(bytes);
  *offset = stream;
  page->prefixState = kPrefixActive;
  return true;
}

// Strip `stripIndex`; false when there is none. A strip of 0 bytes (a sparse
// writer's strip or tile without data, at offset 0) is a segment without
// bytes: only its boundary is delivered, and the strips after it follow.
bool start_strip(TiffPage *page, const StripArrays &arrays, uint32_t *offset) {
  const auto index = static_cast<uint32_t>(page->stripIndex);
  uint32_t count = 0;
  if (ZemtTagGetValues(arrays.counts, index, ZEMT_TYPE_LONG, 1, &count) != 0) return false;
  // A strip without an offset has nowhere to be read from.
  if (ZemtTagGetValues(arrays.offsets, index, ZEMT_TYPE_LONG, 1, offset) != 0) return false;
  page->segmentBytes = clamp_segment(count);
  return true;
}

// Starts the next segment. True when the call ends here, with *result.
bool start_segment(TiffPage *page, const StripArrays &arrays, const Output &out, int32_t *result) {
  TiffDoc *doc = page->doc;
  uint32_t offset = 0;
  bool started = false;
  if (page->prefixState == kPrefixActive) {
    page->prefixState = kPrefixDone;
  } else {
    if (out.delivered != 0) {
      *result = out.delivered;
      return true;
    }
    page->stripIndex += 1;
    started = start_prefix(page, arrays, &offset);
  }
  if (!started && !start_strip(page, arrays, &offset)) {
    page->segmentBytes = -1;
    *result = out.delivered != 0 ? out.delivered : page_call_failed(doc, kErrDataExhausted);
    return true;
  }
  // Recorded before any seek, so that a call after a failed seek tries again.
  page->dataPos = offset;
  if (page->stripIndex != 0) {
    // A tile boundary reads as two zeros. The next call seeks to dataPos, so
    // a failed seek there cannot swallow this boundary.
    if (arrays.tiled) page->tileBreak = 1;
    *result = 0;
    return true;
  }
  if (page->segmentBytes > 0 && doc_seek(doc, offset) != 0) {
    *result = page_call_failed(doc, kErrSeekFailed);
    return true;
  }
  return false;
}

// The RST marker due before this strip's data, split across calls when the
// buffer is full. False when the buffer is full afterwards.
bool deliver_pending_marker(TiffPage *page, Output &out) {
  if (page->markerPending == 0) return out.room > 0;
  const auto low = static_cast<uint8_t>(page->lastMarker & 0xFF);
  if (page->markerPending == 1) {
    out.put(0xFF);
    if (out.room == 0) {
      page->markerPending = 2;
      return false;
    }
  }
  out.put(low);
  page->markerPending = 0;
  return out.room > 0;
}

uint8_t dri_byte(TiffPage *page, int32_t left) {
  switch (left) {
    case 6: return 0xFF;
    case 5: return 0xDD;
    case 4: return 0x00;
    case 3: return 0x04;
    case 2: return static_cast<uint8_t>(RestartInterval(page) >> 8);
    default: return static_cast<uint8_t>(RestartInterval(page) & 0xFF);
  }
}

// Copies from the current segment. 0 on success, else a failure code.
int32_t copy_segment(TiffPage *page, Output &out) {
  TiffDoc *doc = page->doc;
  const bool dri = has_dri(page);
  int64_t fromFile = dri ? std::max(page->segmentBytes - kDriLength, 0) : page->segmentBytes;
  // A segment reaching past the end of the file ends there.
  doc_reaches(doc, uint64_t{page->dataPos} + static_cast<uint64_t>(std::max<int64_t>(fromFile, 0)));
  const int64_t remaining = page->dataPos < doc->fileEnd ? doc->fileEnd - page->dataPos : 0;
  if (fromFile > remaining) {
    page->segmentBytes -= static_cast<int32_t>(fromFile - remaining);
    fromFile = remaining;
  }
  const auto taken = static_cast<uint32_t>(std::min<int64_t>(out.room, fromFile));
  if (taken != 0 && out.at == nullptr) {
    out.from = page->dataPos;
  } else if (taken != 0) {
    if (int32_t rc = ReadExact(doc, out.at, taken); rc != 0) return rc;
    out.at += taken;
  }
  page->segmentBytes -= static_cast<int32_t>(taken);
  page->dataPos += taken;
  out.room -= taken;
  out.delivered += static_cast<int32_t>(taken);

  while (dri && page->segmentBytes > 0 && page->segmentBytes <= kDriLength && out.room > 0) {
    out.put(dri_byte(page, page->segmentBytes));
    page->segmentBytes -= 1;
  }
  if (page->prefixState == kPrefixDone && page->restartMarkers != 0 && page->segmentBytes == 0) {
    page->lastMarker = page->lastMarker == 0 || page->lastMarker == 0xFFD7 ? 0xFFD0 : page->lastMarker + 1;
    page->markerPending = 1;
  }
  return 0;
}

// Sampling factors of 2 to 4 widen the MCU; any other value counts as 1.
uint32_t mcu_factor(uint32_t sampling) { return sampling >= 2 && sampling <= 4 ? sampling : 1; }

int32_t read_page(TiffPage *page, uint8_t *buffer, uint32_t size, uint32_t *from = nullptr) {
  TiffDoc *doc = page->doc;
  if (page->segmentBytes == -1) return page_call_failed(doc, kErrDataExhausted);
  if (page->tileBreak != 0) {
    page->tileBreak = 0;
    return 0;
  }
  if (size == 0) return 0;
  // Other pages and directory walks move the shared position between calls.
  if ((page->dataPos != 0 || page->segmentBytes > 0) && doc_seek(doc, page->dataPos) != 0)
    return page_call_failed(doc, kErrSeekFailed);

  const bool tiled = page->tileByteCounts != nullptr;
  const StripArrays arrays{tiled ? page->tileByteCounts : page->stripByteCounts,
                           tiled ? page->tileOffsets : page->stripOffsets, tiled};
  // The result is a signed count.
  Output out{buffer, std::min<uint32_t>(size, static_cast<uint32_t>(kMaxSignedCount))};
  const auto delivered = [&](int32_t result) {
    if (from != nullptr) *from = out.from;
    return result;
  };
  for (;;) {
    int32_t result = 0;
    if (page->segmentBytes == 0 && start_segment(page, arrays, out, &result)) return delivered(result);
    if (!deliver_pending_marker(page, out)) return delivered(out.delivered);
    if (int32_t rc = copy_segment(page, out); rc != 0) return page_call_failed(doc, rc);
    if (out.room == 0) return delivered(out.delivered);
  }
}

}  // namespace

bool PageDataLieInFile(const TiffPage *page) {
  if (page->prefixTag != nullptr || page->prefixState == kPrefixActive || page->restartMarkers != 0) return false;
  return !tiff::is_old_style_jpeg_for_reading(tag_value(page->compression, 0));
}

int32_t PageReadSpan(TiffPage *page, uint32_t size, uint32_t *from) {
  *from = 0;
  if (page == nullptr || page->doc == nullptr) return -1;
  return read_page(page, nullptr, size, from);
}

uint16_t RestartInterval(TiffPage *page) {
  const uint64_t width = tag_value(page->imageWidth, 0);
  const uint64_t rows = tag_value(ZemtTagListFind(page->tags, tiff::kTagRowsPerStrip), 0);
  // Without the tag, a page of several samples has its chroma halved across
  // only.
  ZemtTag *subsampling = ZemtTagListFind(page->tags, tiff::kTagYCbCrSubSampling);
  const uint32_t across =
      subsampling != nullptr ? tag_value(subsampling, 0) : (tag_value(page->samplesPerPixel, 0) == 1 ? 1 : 2);
  const uint32_t down = tag_value(subsampling, 1, 1);
  // An MCU covers 8 x 8 chroma samples: 8 times the factors in pixels.
  const uint64_t mcuWidth = 8 * uint64_t{mcu_factor(across)};
  const uint64_t mcuHeight = 8 * uint64_t{mcu_factor(down)};
  const uint64_t mcusPerRow = (width + mcuWidth - 1) / mcuWidth;
  return static_cast<uint16_t>(mcusPerRow * (rows / mcuHeight));
}

extern "C" {

ZEM_API int32_t ZemTiffPageRead(TiffPage *page, void *buffer, uint32_t size) {
  if (page == nullptr || page->doc == nullptr) return -1;
  if (buffer == nullptr && size != 0) return page_call_failed(page->doc, kErrInvalidHandle);
  return read_page(page, static_cast<uint8_t *>(buffer), size);
}

}  // extern "C"
