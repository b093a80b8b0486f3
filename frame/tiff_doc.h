// The record behind a TIFF handle.
#pragma once

#include <cstdint>
#include <memory>

#include "zemiftif.h"

// Links of the ring of open pages. TiffPage starts with one of these; the
// document's `openPages` is the ring's sentinel.
struct PageLink {
  PageLink *next;
  PageLink *prev;
};

// The IFD offsets the page directory index holds or has held. The document
// layer defines it, makes it and hands over the function that frees it, so
// the handle can own one without knowing what it is.
struct IfdLoopGuard;
using IfdLoopGuardRelease = void (*)(IfdLoopGuard *);

// Where page moves copied directories to; the document layer owns it the
// same way.
struct IfdMoves;
using IfdMovesRelease = void (*)(IfdMoves *);

// The IFD offsets the index holds now, in order; the document layer owns it
// the same way.
struct IfdOrder;
using IfdOrderRelease = void (*)(IfdOrder *);

// The writer lock, the edit batch and what an edit has yet to make visible;
// the document layer owns it the same way.
struct EditState;
using EditStateRelease = void (*)(EditState *);

struct TiffDoc {
  int32_t fileHandle = -1;
  int32_t filePos = 0;   // tracked position; -1 when lost
  uint32_t fileEnd = 0;  // end of the file as the driver knows it
  int32_t lastError = 0;
  int32_t bigEndian = 0;   // 1 for "MM"
  int32_t chainEnded = 0;  // the end of the IFD chain has been met; never cleared
  int32_t pagesDeleted = 0;
  uint32_t tagDataLimit = 1000000;
  PageLink openPages{&openPages, &openPages};
  ZemtTagList *docTags = nullptr;
  ZemtTag *ifdOffsets = nullptr;      // property 0x902
  ZemtTag *ifdEntryCounts = nullptr;  // property 0x903
  int32_t ownsTags = 0;
  IOFns io{};
  int32_t defaultIO = 1;
  int32_t ifdBeforeData = 1;
  int32_t keepDefaultTags = 0;
  int32_t createdNew = 0;
  // One past the last byte of a link that the index read across the end of
  // the file (0: none); its bytes beyond the end read as zeros.
  uint32_t cutLinkEnd = 0;
  // Writes made since the file was last flushed: the barrier before an
  // edit's visible write is needed only after some.
  uint32_t writesSinceFlush = 0;
  uint64_t writesMade = 0;  // ever, through this handle
  // The index no longer describes the file (another writer changed it, or
  // an edit's visible write failed half-way): it is built anew before it is
  // used again.
  int32_t indexStale = 0;
  // The last commit made its edit visible but could not flush it after
  // (Sync 2): the entry point that made it answers kErrNotFlushed.
  int32_t notFlushed = 0;

  // Kept by the page directory index so that a chain returning to an IFD it
  // already holds ends the walk without rescanning the index.
  std::unique_ptr<IfdLoopGuard, IfdLoopGuardRelease> loopGuard{nullptr, nullptr};

  // Kept by the page directory index so that the directory nearest above an
  // offset is found without a scan of the index.
  std::unique_ptr<IfdOrder, IfdOrderRelease> ifdOrder{nullptr, nullptr};

  // Kept by page move so that a page open across a move finds its directory
  // again by the offset it had at open.
  std::unique_ptr<IfdMoves, IfdMovesRelease> ifdMoves{nullptr, nullptr};

  // Kept by the edit protocol (document/commit.cpp).
  std::unique_ptr<EditState, EditStateRelease> edits{nullptr, nullptr};

  TiffDoc() = default;
  ~TiffDoc() = default;
  TiffDoc(const TiffDoc &) = delete;
  TiffDoc &operator=(const TiffDoc &) = delete;
};

// Records `code` as the document's last error and returns it.
inline int32_t set_last_error(TiffDoc *doc, int32_t code) {
  doc->lastError = code;
  return code;
}
