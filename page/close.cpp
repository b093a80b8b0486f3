// Page close: settles the tags, has the directory written, links it into the
// chain and updates the index, then frees the page whatever the outcome. A
// read page whose tags were left alone is only freed.
#include <cstring>
#include <new>

#include "document/commit.h"
#include "document/index.h"
#include "frame/position.h"
#include "frame/tiff_doc.h"
#include "page/carried.h"
#include "page/close_steps.h"
#include "page/tiff_page.h"
#include "page/write.h"
#include "support/tags.h"
#include "support/tiff_vocabulary.h"

int32_t old_entry_count(const TiffPage *page) {
  return page->entries == nullptr || page->entryCount < 0 ? 0 : page->entryCount;
}

OldEntry old_entry(const TiffPage *page, int32_t k) {
  const uint8_t *bytes = page->entries + tiff::kEntrySize * static_cast<uint32_t>(k);
  const uint8_t *field = bytes + tiff::kEntryValueField;
  OldEntry entry{};
  std::memcpy(&entry.tag, bytes, 2);
  std::memcpy(&entry.type, bytes + 2, 2);
  std::memcpy(&entry.count, bytes + 4, 4);
  std::memcpy(&entry.value, field, 4);
  return entry;
}

bool old_entry_made_no_tag(const TiffPage *page, int32_t k) {
  return page->entryMadeNoTag != nullptr && page->entryMadeNoTag[k] != 0;
}

namespace {

void read_first_values(TiffPage *page, CloseState &state) {
  state.bitsPerSample = tag_value(page->bitsPerSample, 0);
  state.samplesPerPixel = tag_value(page->samplesPerPixel, 0);
  state.compression = tag_value(page->compression, 0);
  state.width = tag_value(page->imageWidth, 0);
  state.length = tag_value(page->imageLength, 0);
  state.planar = tag_value(page->planarConfig, 0);
}

// The frame header's line count is only known once the page's rows are
// counted. The field must lie within the data this page wrote, so that a
// stream cut short after its SOF0 marker cannot make the patch land on the
// directory.
void patch_jpeg_line_count(TiffPage *page, uint32_t lines) {
  if (page->jpeg.sofSeen != 1) return;
  const uint64_t field = page->jpeg.sofLinesOffset;
  if (field + 2 > page->dataPos) return;
  TiffDoc *doc = page->doc;
  if (doc_seek(doc, page->jpeg.sofLinesOffset) != 0) return;
  const uint8_t bytes[2] = {static_cast<uint8_t>(lines >> 8), static_cast<uint8_t>(lines)};
  WriteAll(doc, bytes, 2);
}

void raise_file_end(TiffDoc *doc, uint32_t valuesEnd) {
  if (doc->filePos >= 0 && static_cast<uint32_t>(doc->filePos) > doc->fileEnd)
    doc->fileEnd = static_cast<uint32_t>(doc->filePos);
  if (valuesEnd > doc->fileEnd) doc->fileEnd = valuesEnd;
}

// Pages inserted, moved or deleted while a read page was open shift the
// index under it: its directory is found again by its offset, so that the
// rewrite replaces that directory and no other. A move gives the directories
// it passes fresh copies, so the offset is first followed to where the
// directory lies now. A page whose directory has left the chain is not
// written.
int32_t locate_read_page(TiffPage *page) {
  TiffDoc *doc = page->doc;
  const uint32_t current = index_current_ifd(doc, page->ifdOffset);
  const auto expected = static_cast<uint32_t>(page->pageNumber);
  // Only an offset behind the header can be a directory's.
  const bool hasPlace = current >= tiff::kHeaderSize;
  uint32_t found = hasPlace && tag_value(doc->ifdOffsets, expected) == current ? expected : 0;
  const uint32_t count = tag_count(doc->ifdOffsets);
  for (uint32_t k = 1; k < count && hasPlace && found == 0; ++k) {
    if (tag_value(doc->ifdOffsets, k) == current) found = k;
  }
  if (found == 0) return kErrNoSuchPage;
  page->pageNumber = static_cast<int32_t>(found);
  page->ifdOffset = current;
  return 0;
}

// 0 when the page was closed without writing (an unchanged read page) or
// its directory is in the chain; else the code.
int32_t close_page(TiffPage *page) {
  CloseState state;
  state.writing = page_open_mode(page) != kPageModeRead;
  if (state.writing && page->writeFailed != 0) return page->writeFailed;
  if (state.writing && page->segmentBytes != 0) {
    int32_t rc = tag_set_value(page->stripByteCounts, static_cast<uint32_t>(page->stripIndex),
                               static_cast<uint32_t>(page->segmentBytes));
    if (rc != 0) return rc;
  }
  read_first_values(page, state);
  if (state.writing) {
    SettleJpegTags(page, state);
    if (int32_t rc = settle_new_page(page, state); rc != 0) return rc;
  }
  apply_write_rules(page, state);
  compare_with_old_directory(page, state);
  if (!state.writing && state.compared == static_cast<uint32_t>(old_entry_count(page)) && !state.changed) return 0;

  EditScope edit(page->doc);
  if (edit.result() != 0) return edit.result();
  if (!state.writing) {
    if (int32_t rc = locate_read_page(page); rc != 0) return rc;
  }
  // The blocks its copied tags point at go first, into fresh room, and
  // the tags take their new offsets before the directory is made of them.
  if (int32_t rc = write_carried_blocks(page); rc != 0) return rc;
  WrittenDirectory dir;
  if (int32_t rc = write_directory(page, state, &dir); rc != 0) return rc;
  if (state.writing) patch_jpeg_line_count(page, state.length);
  raise_file_end(page->doc, dir.valuesEnd);
  return link_directory(page, dir, edit);
}

}  // namespace

extern "C" {

ZEM_API int32_t ZemTiffPageClose(TiffPage *page) {
  if (page == nullptr || page->doc == nullptr) return kErrInvalidHandle;
  TiffDoc *doc = page->doc;
  const uint64_t changes = edit_changes(doc);
  int32_t rc = 0;
  try {
    rc = close_page(page);
  } catch (const std::bad_alloc &) {
    rc = kErrNoMemory;
  } catch (...) {
    rc = kErrWriteFailed;
  }
  // A new page that does not enter the document takes its data with it.
  if (rc != 0 && page->holdsEdit) edit_cut_back(doc, page->endAtOpen, page->commitsAtOpen);
  PageRelease(page);
  if (rc == 0) return edit_made(doc);
  edit_failed(doc, rc, changes);
  doc->lastError = rc;
  return rc;
}

}  // extern "C"
