#include "tools/zemtiff/document.h"

#include <algorithm>
#include <cstdio>

#include "tools/zemtiff/damaged_pages.h"
#include "tools/zemtiff/handle_properties.h"
#include "tools/zemtiff/page_copy.h"
#include "tools/zemtiff/tool_error.h"

namespace zemtiff {
namespace {

// Bits 0-1 of 0 ask for read access; no create bits: a host that only looks
// must never make or change a file. It also refuses writers while it reads,
// so that the driver may keep the file's bytes (a mapping) rather than read
// each directory afresh; where another handle writes the file already, the
// open that shares writing is what remains.
constexpr uint32_t kReadOnlyOpenFlags = kIOOpenShareDenyWrite;
constexpr uint32_t kSharedReadOpenFlags = 0;
// Bits 0-1 of 2 ask for reading and writing.
constexpr uint32_t kEditOpenFlags = 2;

uint32_t open_flags(Access access) {
  switch (access) {
    case Access::Read: return kReadOnlyOpenFlags;
    case Access::Edit:
    case Access::Scratch: return kEditOpenFlags;
    // A file the command makes is its own until it is in place: no other
    // handle writes it, so the driver may keep what it wrote at hand.
    case Access::Create: return kEditOpenFlags | kIOOpenShareDenyWrite | kOpenFlagCreate | kOpenFlagAlwaysCreate;
  }
  return kReadOnlyOpenFlags;
}

// A named 16-bit constant because ZemtTagSetValues takes an address, and the width has to match
// ZEMT_TYPE_SHORT.
constexpr uint16_t kRewriteAsked = 1;

// An edit of the tool survives a power cut once the command has said so.
constexpr uint32_t kEditSync = 2;
// Another process may commit between the open and the batch; the batch then
// starts again on the document as that left it.
constexpr int kBeginAttempts = 4;

}  // namespace

Document::Document(const DriverTable &driver, const std::string &path, Access access) : driver_(driver), path_(path) {
  int32_t rc = driver_.newDoc(&doc_);
  if (rc != 0) {
    doc_ = nullptr;
    throw ToolError{rc, "making a document handle"};
  }
  set_properties(access);
  rc = driver_.docOpen(doc_);
  // The files service refuses the open with its sharing violation, which
  // the driver names kErrCannotOpen; an open that shares writing either
  // succeeds or fails for a reason of its own.
  if ((rc == kErrSharingViolation || rc == kErrCannotOpen) && access == Access::Read) {
    rc = ZemtTagSetLong(ZemtTagListFind(driver_.docTags(doc_), kPropOpenFlags), kSharedReadOpenFlags);
    if (rc == 0) rc = driver_.docOpen(doc_);
  }
  if (rc != 0) {
    driver_.freeDoc(doc_);
    doc_ = nullptr;
    throw ToolError{rc, "opening " + path_};
  }
}

Document::~Document() {
  if (doc_ != nullptr) driver_.freeDoc(doc_);
}

std::filesystem::perms Document::permissions() const {
  if (!permsKnown_) {
    std::error_code ec;
    const std::filesystem::perms perms = std::filesystem::status(path_, ec).permissions();
    if (!ec) perms_ = perms;
    permsKnown_ = true;
  }
  return perms_;
}

void Document::set_properties(Access access) {
  ZemtTagList *props = driver_.docTags(doc_);
  // The path goes in as ANSI text (tag flag 0x10 clear): UTF-8 on this platform.
  int32_t rc = ZemtTagSetValues(ZemtTagListFind(props, kPropPath), 0, ZEMT_TYPE_ASCII, 0, path_.c_str());
  if (rc == 0) rc = ZemtTagSetLong(ZemtTagListFind(props, kPropOpenFlags), open_flags(access));
  // Only a document others read needs its edits flushed as they are made.
  if (rc == 0 && access != Access::Read)
    rc = set_property(props, kPropSync, ZEMT_TYPE_SHORT, access == Access::Edit ? kEditSync : 0);
  if (rc != 0) {
    driver_.freeDoc(doc_);
    doc_ = nullptr;
    throw ToolError{rc, "setting the document properties"};
  }
}

int32_t Document::page_count() {
  int32_t n = driver_.docPageCount(doc_);
  if (n < 0) throw ToolError{n, "counting the pages of " + path_};
  return n;
}

void Document::require_page(int32_t number) {
  int32_t ended = 0;
  const int32_t known = driver_.docPageCheck(doc_, number, &ended);
  if (known < 0) throw ToolError{known, "reading the pages of " + path_};
  if (known < number) throw_no_such_page(number);
}

void Document::throw_no_such_page(int32_t number) {
  const int32_t count = page_count();
  throw ToolError{kErrNoSuchPage, "page " + std::to_string(number) + " of " + path_,
                  "the document has " + std::to_string(count) + (count == 1 ? " page" : " pages")};
}

// Only sets a property, so it has to be called before close(). An existing request tag is reused;
// otherwise one is made and added to the list.
void Document::ask_for_rewrite() {
  ZemtTagList *props = driver_.docTags(doc_);
  ZemtTag *request = ZemtTagListFind(props, kPropRewrite);
  int32_t rc = 0;
  if (request == nullptr) {
    request = ZemtTagNew(kPropRewrite, ZEMT_TYPE_SHORT, 0);
    rc = request == nullptr ? kErrNoMemory : ZemtTagListAdd(props, request);
  }
  if (rc == 0) rc = ZemtTagSetValues(request, 0, ZEMT_TYPE_SHORT, 1, &kRewriteAsked);
  if (rc != 0) throw ToolError{rc, "asking for the rewrite of " + path_};
}

void Document::set_lock_wait(double waitSeconds) {
  const double milliseconds = std::clamp(waitSeconds * 1000.0, 0.0, 2147483647.0);
  const int32_t rc =
      set_property(driver_.docTags(doc_), kPropLockWait, ZEMT_TYPE_LONG, static_cast<uint32_t>(milliseconds));
  if (rc != 0) throw ToolError{rc, "setting the document properties"};
}

void Document::throw_edit_error(int32_t rc, const std::string &what) {
  if (rc == kErrDocumentBusy) throw ToolError{rc, what, "another process is editing it; --wait SECONDS waits for it"};
  throw ToolError{rc, what};
}

void Document::begin_edits(double waitSeconds) {
  set_lock_wait(waitSeconds);
  int32_t rc = 0;
  for (int attempt = 0; attempt < kBeginAttempts; ++attempt) {
    rc = driver_.editBegin(doc_);
    if (rc != kErrDocumentChanged) break;
  }
  if (rc != 0) throw_edit_error(rc, "editing " + path_);
}

void Document::ask_for_wipe() {
  if (int32_t rc = set_property(driver_.docTags(doc_), kPropWipe, ZEMT_TYPE_SHORT, 1); rc != 0)
    throw ToolError{rc, "asking for the wipe of " + path_};
}

int32_t Document::wipe_dead_space(double waitSeconds) {
  set_lock_wait(waitSeconds);
  const int32_t wiped = driver_.docWipe(doc_);
  if (wiped < 0) throw_edit_error(wiped, "wiping the dead space of " + path_);
  return wiped;
}

void Document::commit_edits() {
  const int32_t rc = driver_.editCommit(doc_);
  if (rc == kErrNotFlushed) {
    std::fprintf(stderr,
                 "zemtiff: warning: %s: the change is made, but it could not be flushed to the disk: a power cut "
                 "may still lose it\n",
                 path_.c_str());
    return;
  }
  if (rc == kErrNotWiped) {
    throw ToolError{rc, "wiping the deleted pages of " + path_,
                    "the pages are deleted; zemtiff wipe FILE zeroes what they left"};
  }
  if (rc != 0) throw ToolError{rc, "committing the changes to " + path_, "the document is as it was"};
}

void Document::close() {
  const int32_t rc = driver_.docClose(doc_);
  if (rc != 0) throw ToolError{rc, "closing " + path_, block_tag_note(*this, rc)};
}

Page::Page(Document &doc, int32_t number, uint32_t mode) : doc_(doc), number_(number) {
  int32_t rc = doc_.driver().pageOpen(doc_.handle(), &page_, number, mode);
  if (rc != 0) {
    page_ = nullptr;
    if (rc == kErrNoSuchPage && number >= 1 && (mode & 7u) != kPageModeInsert) doc_.throw_no_such_page(number);
    throw ToolError{rc, "opening page " + std::to_string(number) + " of " + doc_.path()};
  }
  if ((mode & 7u) == kPageModeRead) warn_if_damaged(*this);
}

Page::~Page() {
  if (page_ != nullptr) doc_.driver().pageClose(page_);
}

ZemtTagList *Page::tags() const { return doc_.driver().pageTags(page_); }

int32_t Page::read(void *buffer, uint32_t size) { return doc_.driver().pageRead(page_, buffer, size); }

int32_t Page::write(const void *buffer, uint32_t count) { return doc_.driver().pageWrite(page_, buffer, count); }

void Page::close() {
  TiffPage *page = page_;
  // Cleared before the driver is called, so that the destructor doesn't close the page a second
  // time, even when this close throws.
  page_ = nullptr;
  const int32_t rc = doc_.driver().pageClose(page);
  if (rc != 0) throw ToolError{rc, "closing page " + std::to_string(number_) + " of " + doc_.path()};
}

}  // namespace zemtiff
