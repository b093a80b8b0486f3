// What page move and delete share: the index saved while it is rearranged,
// the one link write that makes an edit visible, and the entry points'
// handling of failures.
#pragma once

#include <cstdint>
#include <exception>
#include <new>

#include "document/commit.h"
#include "frame/tiff_doc.h"

// Both index arrays saved together, offset array first. Unless commit() is
// called, the end of the edit's scope restores them, whatever way it ends.
// An edit reports its change to the order of IFD offsets only after commit(),
// so a rollback leaves that order as it found it.
class IndexSnapshot {
 public:
  explicit IndexSnapshot(TiffDoc *doc);
  ~IndexSnapshot();
  IndexSnapshot(const IndexSnapshot &) = delete;
  IndexSnapshot &operator=(const IndexSnapshot &) = delete;

  int32_t result() const { return result_; }  // 0 when both arrays are saved
  void commit();

 private:
  TiffDoc *doc_;
  int32_t result_ = 0;
  bool saved_ = false;
};

// True when the link of page k can be written where the index says it lies:
// the header's for page 0, else a directory whose entry count is not
// negative (a count read as negative places the link before the directory).
bool link_is_placeable(TiffDoc *doc, uint32_t k);

// Runs an edit for an entry point: a failure is left as the document's last
// error, and nothing thrown leaves the driver.
template <typename Edit>
int32_t run_edit(TiffDoc *doc, Edit edit) noexcept {
  if (doc == nullptr) return kErrInvalidHandle;
  const uint64_t changes = edit_changes(doc);
  int32_t rc = 0;
  try {
    rc = edit();
  } catch (const std::exception &) {
    // Out of memory, or a count no buffer can hold (std::length_error).
    rc = kErrNoMemory;
  }
  if (rc == 0) return edit_made(doc);
  edit_failed(doc, rc, changes);
  return set_last_error(doc, rc);
}
