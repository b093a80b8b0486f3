// The edit protocol of commit.h: the writer lock, the transaction of one
// edit or of the host's batch, and its commit.
#include "document/commit.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <unordered_set>
#include <vector>

#include "document/index.h"
#include "document/span_copies.h"
#include "document/wipe.h"
#include "frame/position.h"
#include "frame/settings.h"
#include "frame/tiff_doc.h"
#include "io/file_functions.h"
#include "platform/files.h"
#include "support/byte_order.h"
#include "support/tags.h"
#include "support/tiff_vocabulary.h"

// A link the commit writes: where it lies, what it shall hold, and what
// the handle believed it held when the transaction first named it.
struct PendingLink {
  uint32_t position = 0;
  uint32_t value = 0;
  uint32_t expected = 0;
};

// A directory block the commit writes over its old self.
struct PendingBlock {
  bool set = false;
  uint32_t offset = 0;
  std::vector<uint8_t> bytes;
  uint32_t oldEntries = 0;
  uint32_t oldLink = 0;
};

struct EditState {
  int32_t holds = 0;
  bool locked = false;  // the file's writer lock is ours
  bool stamped = false;
  platform::FileStamp stamp;
  // When the lock was taken: what the file looked like, and the handle's
  // writes so far.
  platform::FileStamp stampAtLock;
  uint64_t writesAtLock = 0;
  bool alone = false;  // the handle's share mode keeps other writers out

  // The open transaction.
  bool open = false;
  bool hostBatch = false;
  int32_t doomed = 0;                     // the code of an edit that failed after changing the batch
  uint64_t changes = 0;                   // links named and fresh directories rewritten, ever
  uint32_t startEnd = 0;                  // the end of the file when the transaction began
  uint32_t startCutLinkEnd = 0;           // and TiffDoc::cutLinkEnd then
  std::map<uint32_t, PendingLink> links;  // by directory offset, 0 the header
  PendingBlock block;
  std::unordered_set<uint32_t> fresh;  // directories written since it began
  std::vector<uint32_t> wipeAfter;     // directories of deleted pages to wipe after the commit
  bool changedIndex = false;           // the commit's own copies changed the index
  uint64_t commits = 0;                // transactions made visible, ever
};

namespace {

std::atomic<uint64_t> g_copied{0};

void release_edit_state(EditState *state) { delete state; }

EditState &state_of(TiffDoc *doc) {
  if (!doc->edits) doc->edits = {new EditState, release_edit_state};
  return *doc->edits;
}

uint32_t short_property(TiffDoc *doc, uint32_t id, uint32_t fallback) {
  ZemtTag *tag = doc->docTags == nullptr ? nullptr : ZemtTagListFind(doc->docTags, id);
  uint32_t value = 0;
  if (tag == nullptr || ZemtTagGetLong(tag, &value) != 0) return fallback;
  return value;
}

void record_stamp(TiffDoc *doc, EditState &state) {
  state.stamped = doc->fileHandle >= 0 && FileStamp(doc->io, doc->fileHandle, &state.stamp);
}

// ---- the commit ------------------------------------------------------------

int32_t flush_data(TiffDoc *doc) {
  const int32_t rc = FileFlushData(doc->io, doc->fileHandle);
  if (rc == 0) doc->writesSinceFlush = 0;
  return rc;
}

// Everything written so far reaches the disk before the write that makes it
// part of the document, including the visible write of an earlier edit:
// a power cut must not keep a later edit and lose an earlier one.
int32_t barrier(TiffDoc *doc) {
  if (edit_sync_level(doc) == 0 || doc->writesSinceFlush == 0) return 0;
  return flush_data(doc);
}

int32_t read_at(TiffDoc *doc, uint32_t offset, uint8_t *bytes, uint32_t n) {
  if (int32_t rc = doc_seek(doc, offset); rc != 0) return rc;
  return ReadExact(doc, bytes, n);
}

int32_t write_at(TiffDoc *doc, uint32_t offset, const uint8_t *bytes, uint32_t n) {
  if (int32_t rc = doc_seek(doc, offset); rc != 0) return rc;
  const int32_t rc = doc_write(doc, bytes, n);
  return rc < 0 ? rc : 0;
}

int32_t write_link_now(TiffDoc *doc, uint32_t position, uint32_t value) {
  uint8_t field[tiff::kLinkSize];
  store32(field, value, doc->bigEndian != 0);
  return write_at(doc, position, field, tiff::kLinkSize);
}

// The bytes the visible write replaces are still the ones the handle
// knows: a link cut by the end of the file reads as its zeros.
int32_t check_link(TiffDoc *doc, const PendingLink &link) {
  uint8_t field[tiff::kLinkSize] = {};
  const uint32_t held = link.position >= doc->fileEnd ? 0 : std::min(tiff::kLinkSize, doc->fileEnd - link.position);
  if (held != 0) {
    if (int32_t rc = read_at(doc, link.position, field, held); rc != 0) return rc;
  }
  const uint32_t held_value = load32(field, doc->bigEndian != 0);
  if (held_value == link.expected) return 0;
  // The index ends the chain at a link that leads nowhere it can follow: a
  // damaged file's, not another writer's.
  if (link.expected == 0 && index_link_ends_chain(doc, held_value)) return 0;
  return kErrDocumentChanged;
}

int32_t check_block(TiffDoc *doc, const PendingBlock &block) {
  uint8_t count[tiff::kEntryCountSize];
  if (int32_t rc = read_at(doc, block.offset, count, sizeof count); rc != 0) return rc;
  if (load16(count, doc->bigEndian != 0) != block.oldEntries) return kErrDocumentChanged;
  const auto link = static_cast<uint32_t>(block.offset + tiff::directory_size(block.oldEntries) - tiff::kLinkSize);
  return check_link(doc, PendingLink{link, 0, block.oldLink});
}

// Where each pending directory stands in the chain now (0 for the header);
// directories an edit of the batch took out of the chain need no link.
std::map<uint32_t, uint32_t> places_of_pending(TiffDoc *doc, const EditState &state) {
  std::map<uint32_t, uint32_t> places;  // place -> directory
  if (state.links.contains(0)) places[0] = 0;
  const uint32_t count = tag_count(doc->ifdOffsets);
  std::vector<uint32_t> offsets(count);
  if (count > 1 && ZemtTagGetValues(doc->ifdOffsets, 1, ZEMT_TYPE_LONG, count - 1, offsets.data() + 1) != 0)
    return places;
  for (uint32_t k = 1; k < count; ++k)
    if (state.links.contains(offsets[k])) places[k] = offsets[k];
  return places;
}

// Several links to write become one: the directories from the one after
// the first named to the last named get fresh copies, linked in page order,
// and the first named link leads to them.
int32_t join_links(TiffDoc *doc, EditState &state) {
  if (state.links.size() <= 1) return 0;
  const std::map<uint32_t, uint32_t> places = places_of_pending(doc, state);
  if (places.empty()) {
    state.links.clear();
    return 0;
  }
  const auto [rootPlace, root] = *places.begin();
  const auto [lastPlace, last] = *places.rbegin();
  PendingLink kept = state.links.at(root);
  if (lastPlace > rootPlace) {
    // The last named link says where the copies lead, even where the index
    // has not walked past it.
    const uint32_t following = state.links.at(last).value;
    if (int32_t rc = copy_directories_in_order(doc, rootPlace + 1, lastPlace, following); rc != 0) return rc;
    g_copied += lastPlace - rootPlace;
    kept.value = tag_value(doc->ifdOffsets, rootPlace + 1, 0);
  }
  state.links.clear();
  state.links[root] = kept;
  return 0;
}

bool crosses_sector(uint32_t position) {
  return position / kSectorSize != (position + tiff::kLinkSize - 1) / kSectorSize;
}

// The place in the index of the directory at `ifd`, 0 when it has none.
uint32_t place_of(TiffDoc *doc, uint32_t ifd) {
  const uint32_t count = tag_count(doc->ifdOffsets);
  for (uint32_t k = 1; k < count; ++k)
    if (tag_value(doc->ifdOffsets, k, 0) == ifd) return k;
  return 0;
}

// A link that another writer placed across a sector boundary could be left
// half old, half new by a power cut. Its directory gets a fresh copy holding
// the new link instead, and the link before that one leads to the copy, and
// so on back to a link within one sector: the header's always is.
int32_t keep_link_whole(TiffDoc *doc, EditState &state) {
  if (edit_sync_level(doc) == 0 || state.links.size() != 1) return 0;
  uint32_t ifd = state.links.begin()->first;
  PendingLink link = state.links.begin()->second;
  while (ifd != 0 && crosses_sector(link.position)) {
    const uint32_t place = place_of(doc, ifd);
    if (place == 0) return 0;
    if (int32_t rc = copy_directories_in_order(doc, place, place, link.value); rc != 0) return rc;
    g_copied += 1;
    const uint32_t before = place - 1;
    link.expected = ifd;
    link.value = tag_value(doc->ifdOffsets, place, 0);
    link.position = index_link_position(doc, static_cast<int32_t>(before));
    ifd = before == 0 ? 0 : tag_value(doc->ifdOffsets, before, 0);
  }
  state.links.clear();
  state.links[ifd] = link;
  return 0;
}

void end_transaction(EditState &state) {
  state.open = false;
  state.hostBatch = false;
  state.doomed = 0;
  state.links.clear();
  state.block = PendingBlock{};
  state.fresh.clear();
  state.wipeAfter.clear();
  state.changedIndex = false;
}

// Cuts the file back to `end`, where the lock kept everyone else out: what
// an edit given up appended goes again.
bool cut_back(TiffDoc *doc, EditState &state, uint32_t end) {
  if (doc->fileEnd <= end || !state.locked || FileTruncate(doc->io, doc->fileHandle, end) != 0) return false;
  doc->fileEnd = end;
  // The cut is this handle's own change of the file, as a write is.
  doc->writesMade++;
  return true;
}

// Given up: the file goes back to its length before the transaction; a
// batch's index is built anew from the file, which holds none of it (a
// single edit's restores itself).
void give_up(TiffDoc *doc, EditState &state) {
  if (cut_back(doc, state, state.startEnd)) doc->cutLinkEnd = state.startCutLinkEnd;
  if (state.hostBatch) doc->indexStale = 1;
  end_transaction(state);
}

int32_t commit_transaction(TiffDoc *doc, EditState &state) {
  int32_t rc = state.doomed;
  const uint64_t copiedBefore = g_copied.load();
  if (rc == 0) rc = join_links(doc, state);
  if (rc == 0) rc = keep_link_whole(doc, state);
  // Copies made here took their places in the index under a saved copy of
  // its own, in place of the edit's: a commit that fails after them leaves
  // the index to be built anew from the file, which holds none of them.
  if (g_copied.load() != copiedBefore) state.changedIndex = true;
  const PendingLink *link = state.links.empty() ? nullptr : &state.links.begin()->second;
  // A handle whose share mode keeps every other writer out has nobody to
  // check for.
  const bool alone = FileWritersExcluded(doc->io, doc->fileHandle);
  if (rc == 0 && link != nullptr && !alone) rc = check_link(doc, *link);
  if (rc == 0 && state.block.set && !alone) rc = check_block(doc, state.block);
  if (rc == 0) rc = barrier(doc);
  if (rc != 0) {
    if (rc == kErrDocumentChanged || state.changedIndex) doc->indexStale = 1;
    give_up(doc, state);
    return rc;
  }
  if (link != nullptr) rc = write_link_now(doc, link->position, link->value);
  if (rc == 0 && state.block.set)
    rc = write_at(doc, state.block.offset, state.block.bytes.data(), static_cast<uint32_t>(state.block.bytes.size()));
  // A visible write that failed may have reached the file or not; the
  // file alone can tell. Where it still holds the old bytes the edit is
  // given up like any other; else the index is built anew from the file.
  if (rc != 0) {
    const bool absent =
        (link == nullptr || check_link(doc, *link) == 0) && (!state.block.set || check_block(doc, state.block) == 0);
    if (absent) {
      if (state.changedIndex) doc->indexStale = 1;
      give_up(doc, state);
      return rc;
    }
    doc->indexStale = 1;
  }
  if (rc == 0) ++state.commits;
  // Made but not flushed: the edit stands, and its entry point says what
  // is missing.
  if (rc == 0 && edit_sync_level(doc) >= 2 && flush_data(doc) != 0) doc->notFlushed = 1;
  end_transaction(state);
  return rc;
}

void begin_transaction(TiffDoc *doc, EditState &state, bool hostBatch) {
  end_transaction(state);
  state.open = true;
  state.hostBatch = hostBatch;
  state.startEnd = doc->fileEnd;
  state.startCutLinkEnd = doc->cutLinkEnd;
}

}  // namespace

// ---- the lock ----------------------------------------------------------------

int32_t edit_hold(TiffDoc *doc) {
  EditState &state = state_of(doc);
  if (state.holds > 0) {
    ++state.holds;
    return 0;
  }
  // A document not open has nothing to lock; the edit meets that itself.
  if (doc->fileHandle < 0) {
    state.holds = 1;
    return 0;
  }
  bool locked = false;
  if (int32_t rc = FileLockWriter(doc->io, doc->fileHandle, edit_lock_wait(doc), &locked); rc != 0) return rc;
  state.locked = locked;
  state.writesAtLock = doc->writesMade;
  // A handle whose share mode keeps every other writer out has nobody's
  // writes to look for.
  state.alone = FileWritersExcluded(doc->io, doc->fileHandle);
  // Another handle's rewrite (or any program) may have put a new file under
  // the document's name since: this handle's edits would then reach a file
  // that no name leads to. The host opens the document anew. A share mode
  // that refuses writers also keeps the file from being replaced.
  if (!state.alone && !FileStillNamed(doc->io, doc->fileHandle)) {
    if (locked) FileUnlockWriter(doc->io, doc->fileHandle);
    state.locked = false;
    return kErrDocumentChanged;
  }
  platform::FileStamp now;
  const bool known = !state.alone && FileStamp(doc->io, doc->fileHandle, &now);
  if (known && state.stamped && !(now == state.stamp)) {
    doc->indexStale = 1;
    state.stamp = now;
    if (locked) FileUnlockWriter(doc->io, doc->fileHandle);
    state.locked = false;
    return kErrDocumentChanged;
  }
  state.stampAtLock = known ? now : platform::FileStamp{};
  state.holds = 1;
  return 0;
}

void edit_release(TiffDoc *doc) {
  EditState &state = state_of(doc);
  if (state.holds == 0 || --state.holds > 0) return;
  if (doc->fileHandle < 0) {
    state.locked = false;
    return;
  }
  // Only this handle's writes changed the file since the lock was taken.
  if (!state.alone && doc->writesMade != state.writesAtLock)
    state.stamped = FileMarkChanged(doc->io, doc->fileHandle, state.stampAtLock, &state.stamp);
  if (state.locked) FileUnlockWriter(doc->io, doc->fileHandle);
  state.locked = false;
}

void edit_note_opened(TiffDoc *doc, bool amidEdit) {
  EditState &state = state_of(doc);
  end_transaction(state);
  state.holds = 0;
  state.locked = false;
  record_stamp(doc, state);
  if (amidEdit) state.stamp.size = ~uint64_t{0};  // no file's size
}

// ---- one edit ------------------------------------------------------------------

EditScope::EditScope(TiffDoc *doc) : doc_(doc) {
  EditState &state = state_of(doc);
  if (state.open) {
    result_ = state.doomed;
    joined_ = result_ == 0;
    return;
  }
  result_ = edit_hold(doc);
  if (result_ != 0) return;
  owner_ = true;
  begin_transaction(doc, state, false);
  if (doc->indexStale != 0) result_ = index_reset(doc);
}

EditScope::~EditScope() {
  if (!owner_) return;
  EditState &state = state_of(doc_);
  if (!committed_ && state.open) give_up(doc_, state);
  edit_release(doc_);
}

int32_t EditScope::commit() {
  if (result_ != 0) return result_;
  if (committed_) return 0;
  committed_ = true;
  if (!owner_) return 0;
  return commit_transaction(doc_, state_of(doc_));
}

// ---- what an edit names ------------------------------------------------------------

int32_t edit_link(TiffDoc *doc, uint32_t ifd, uint32_t position, uint32_t value, uint32_t expected) {
  EditState &state = state_of(doc);
  ++state.changes;
  if (ifd != 0 && state.fresh.contains(ifd)) return write_link_now(doc, position, value);
  auto [at, added] = state.links.try_emplace(ifd, PendingLink{position, value, expected});
  if (!added) {
    at->second.value = value;
    at->second.position = position;
  }
  return 0;
}

bool edit_may_write_in_place(TiffDoc *doc, uint32_t offset, uint32_t size) {
  EditState &state = state_of(doc);
  if (state.fresh.contains(offset)) return true;
  if (state.hostBatch) return false;
  // A reader that indexed the chain before an earlier edit still reaches
  // the old directory: changed under it, it would show a page order of
  // before that edit with a page of after this one.
  const bool asked = short_property(doc, kPropInPlace, static_cast<uint32_t>(setting_in_place())) != 0;
  if (!asked && !FileReadersExcluded(doc->io, doc->fileHandle)) return false;
  if (edit_sync_level(doc) == 0 || size == 0) return true;
  return offset / kSectorSize == (uint64_t{offset} + size - 1) / kSectorSize;
}

int32_t edit_block_in_place(TiffDoc *doc, uint32_t offset, const uint8_t *block, uint32_t size, uint32_t oldEntries,
                            uint32_t oldLink) {
  EditState &state = state_of(doc);
  ++state.changes;
  if (state.fresh.contains(offset)) return write_at(doc, offset, block, size);
  state.block.set = true;
  state.block.offset = offset;
  state.block.bytes.assign(block, block + size);
  state.block.oldEntries = oldEntries;
  state.block.oldLink = oldLink;
  return 0;
}

void edit_wrote_directory(TiffDoc *doc, uint32_t ifd) {
  EditState &state = state_of(doc);
  if (state.open) state.fresh.insert(ifd);
}

bool edit_in_batch(TiffDoc *doc) { return doc->edits && doc->edits->open && doc->edits->hostBatch; }

uint64_t edit_changes(TiffDoc *doc) { return doc->edits ? doc->edits->changes : 0; }

void edit_failed(TiffDoc *doc, int32_t code, uint64_t changesBefore) {
  if (!edit_in_batch(doc)) return;
  EditState &state = *doc->edits;
  if (state.changes != changesBefore && state.doomed == 0) state.doomed = code;
}

void edit_give_up_batch(TiffDoc *doc) {
  if (!edit_in_batch(doc)) return;
  give_up(doc, *doc->edits);
  edit_release(doc);
}

uint32_t edit_lock_wait(TiffDoc *doc) {
  const int32_t fallback = setting_lock_wait();
  const uint32_t value = short_property(doc, kPropLockWait, static_cast<uint32_t>(fallback));
  // A LONG read as signed: a negative wait is no wait.
  return static_cast<int32_t>(value) < 0 ? 0 : value;
}

int32_t edit_wipe_after_commit(TiffDoc *doc, const std::vector<uint32_t> &ifds) {
  try {
    std::vector<uint32_t> &after = state_of(doc).wipeAfter;
    after.insert(after.end(), ifds.begin(), ifds.end());
    return 0;
  } catch (const std::exception &) {
    return kErrNoMemory;
  }
}

uint64_t edit_commits(TiffDoc *doc) { return doc->edits ? doc->edits->commits : 0; }

void edit_cut_back(TiffDoc *doc, uint32_t end, uint64_t commitsBefore) {
  if (!doc->edits || doc->edits->commits != commitsBefore || doc->edits->open) return;
  cut_back(doc, *doc->edits, end);
}

int32_t edit_made(TiffDoc *doc) {
  if (doc->notFlushed == 0) return 0;
  doc->notFlushed = 0;
  return set_last_error(doc, kErrNotFlushed);
}

int32_t edit_sync_level(TiffDoc *doc) {
  const uint32_t level = short_property(doc, kPropSync, static_cast<uint32_t>(setting_sync()));
  return static_cast<int32_t>(std::min<uint32_t>(level, 2));
}

uint32_t link_safe_place(uint32_t offset, uint32_t entries) {
  const uint64_t link = offset + tiff::directory_size(entries) - tiff::kLinkSize;
  return link / kSectorSize == (link + tiff::kLinkSize - 1) / kSectorSize ? offset : offset + 2;
}

uint64_t edit_directories_copied_for_tests() { return g_copied.load(); }

// ---- the host's batch ----------------------------------------------------------------

extern "C" {

ZEM_API int32_t ZemTiffDocEditBegin(TiffDoc *doc) {
  if (doc == nullptr) return kErrInvalidHandle;
  try {
    EditState &state = state_of(doc);
    if (state.open) return set_last_error(doc, kErrEditBatch);
    if (int32_t rc = edit_hold(doc); rc != 0) return set_last_error(doc, rc);
    if (doc->indexStale != 0) {
      if (int32_t rc = index_reset(doc); rc != 0) {
        edit_release(doc);
        return set_last_error(doc, rc);
      }
    }
    begin_transaction(doc, state, true);
    return 0;
  } catch (const std::exception &) {
    return set_last_error(doc, kErrNoMemory);
  }
}

ZEM_API int32_t ZemTiffDocEditCommit(TiffDoc *doc) {
  if (doc == nullptr) return kErrInvalidHandle;
  if (!edit_in_batch(doc)) return set_last_error(doc, kErrEditBatch);
  EditState &state = *doc->edits;
  int32_t rc = 0;
  try {
    const std::vector<uint32_t> wipe = std::move(state.wipeAfter);
    rc = commit_transaction(doc, state);
    // The batch is made; what its deletes asked to wipe goes now.
    std::vector<ByteRange> gone;
    int32_t wiped = 0;
    if (rc == 0 && !wipe.empty()) wiped = extents_of_pages(doc, wipe, &gone);
    if (rc == 0 && wiped == 0 && !gone.empty()) wiped = std::min(wipe_unused(doc, std::move(gone)), 0);
    if (rc == 0 && wiped != 0) rc = kErrNotWiped;
    if (rc == 0) rc = edit_made(doc);
  } catch (const std::exception &) {
    if (state.open) give_up(doc, state);
    rc = kErrNoMemory;
  }
  edit_release(doc);
  return rc == 0 ? 0 : set_last_error(doc, rc);
}

ZEM_API int32_t ZemTiffDocEditAbort(TiffDoc *doc) {
  if (doc == nullptr) return kErrInvalidHandle;
  if (!edit_in_batch(doc)) return set_last_error(doc, kErrEditBatch);
  edit_give_up_batch(doc);
  return 0;
}

}  // extern "C"
