// The steps of page close, each in the file of its idea. Every step that can
// fail returns 0 or a code; the close releases the page either way.
#pragma once

#include <cstdint>
#include <vector>

#include "support/tiff_vocabulary.h"
#include "zemtiffn.h"

struct TiffPage;

// One entry of a read page's directory as page open kept it: tag, type and
// count in host order, the value field in host order (the offset, for values
// that lie out of line).
struct OldEntry {
  uint16_t tag;
  uint16_t type;
  uint32_t count;
  uint32_t value;
};

int32_t old_entry_count(const TiffPage *page);
OldEntry old_entry(const TiffPage *page, int32_t k);
// True for an entry open kept in the directory but made no tag of.
bool old_entry_made_no_tag(const TiffPage *page, int32_t k);

// Tags whose drop rule the comparison pass may lift.
enum DropRule : uint32_t {
  kDropColorMap = 1u << 0,
  kDropPlanar = 1u << 1,
  kDropFillOrder = 1u << 2,
  kDropT4 = 1u << 3,
  kDropT6 = 1u << 4,
};

struct CloseState {
  bool writing = false;  // opened to insert or replace a page
  uint32_t bitsPerSample = 0, samplesPerPixel = 0, compression = 0, width = 0, length = 0, planar = 0;
  uint32_t compression16() const { return tiff::compression16(compression); }

  uint32_t dropRules = 0;        // DropRule bits in force
  uint32_t staleAnnotation = 0;  // the annotation tag dropped because only its partner changed; 0 for none

  std::vector<ZemtTag *> written;  // in list order
  uint32_t compared = 0;           // old entries matched by the comparison pass
  bool changed = false;
};

// Steps of a page opened for writing: the open strip, the row size and the
// derived tags, and the JPEG tag decisions.
int32_t settle_new_page(TiffPage *page, CloseState &state);
void SettleJpegTags(TiffPage *page, const CloseState &state);

// The write rules for every page, then the comparison pass that names the
// written tags and tells whether a read page changed.
void apply_write_rules(TiffPage *page, CloseState &state);
void compare_with_old_directory(TiffPage *page, CloseState &state);

// Where the written directory went.
struct WrittenDirectory {
  uint32_t offset = 0;
  uint32_t entries = 0;
  uint32_t valuesEnd = 0;  // the end of its values area
  // Written over the old directory of a read page, which the chain already
  // reaches: that write made it part of the document.
  bool inPlace = false;
};

// Places, encodes and writes the directory of the written tags.
int32_t write_directory(TiffPage *page, const CloseState &state, WrittenDirectory *out);

class EditScope;

// Links the written directory into the chain, when it is not there yet,
// commits the edit and updates the index.
int32_t link_directory(TiffPage *page, const WrittenDirectory &dir, EditScope &edit);
