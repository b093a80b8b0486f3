// The one way every change reaches a document. An edit (a page close that
// writes, a move, a delete, and the host's edit batch of several) runs as a
// transaction of this protocol:
//
// 1. It holds the document's writer lock from before it reads what it will
//    change until after its last write, and the document must still be as
//    the handle last left it (no other writer has written it since):
//    otherwise nothing is written, the edit fails with kErrDocumentChanged
//    and the index is built anew.
// 2. It writes everything new (directories, values, data, copies of
//    directories that change place) into room that nothing the chain
//    reaches uses. Directories it writes itself may be written again and
//    again meanwhile: nobody can reach them.
// 3. It names what makes it visible: the link of one directory the chain
//    reaches (or the header's first-IFD field), or, outside a batch, one
//    directory block written over its old self. Nothing is written there
//    until the commit.
// 4. The commit checks that the bytes it is about to replace are still the
//    ones the handle knows, flushes what was written (the barrier, at the
//    Sync level 1 or 2), makes the one visible write, which never crosses a
//    sector boundary where the writer chooses its place, and flushes again
//    at level 2.
//
// A batch of several edits names several links; its commit gives fresh
// copies to the directories between the first of them and the last, so
// that one link still makes the whole batch visible. Given up, or cut off
// anywhere before its visible write, a transaction leaves the document as it
// was.
#pragma once

#include <cstdint>
#include <vector>

struct TiffDoc;

// Bytes of a disk sector, the unit a power cut may leave old or new.
inline constexpr uint32_t kSectorSize = 512;

// The writer lock, counted per handle: the first hold takes it (waiting up
// to the handle's LockWait) and checks that nobody wrote the document since
// this handle last did; the last release records what the file looks like
// and lets it go. 0, or kErrDocumentBusy, kErrDocumentChanged (the index is
// reset), kErrWriteFailed (the file can only be read) or another code, and
// then nothing is held. A page opened for writing holds it until its close.
int32_t edit_hold(TiffDoc *doc);
void edit_release(TiffDoc *doc);

// Called by document open before it reads the file: what the file looks
// like now, so that the first edit can tell whether someone else wrote it
// since. `amidEdit`: another handle held the writer lock all the while
// open waited, and a write of its edit may show in the stamp before its
// bytes show to the reads that follow; the first edit then finds the
// document changed.
void edit_note_opened(TiffDoc *doc, bool amidEdit = false);

// One edit. Constructed first, before the edit reads anything: it joins
// the host's open batch, or holds the lock and begins a transaction of
// this edit alone. Whatever way the scope ends without commit(), a
// transaction of its own is given up.
class EditScope {
 public:
  explicit EditScope(TiffDoc *doc);
  ~EditScope();
  EditScope(const EditScope &) = delete;
  EditScope &operator=(const EditScope &) = delete;

  // 0 when the edit may go on; else the code it fails with.
  int32_t result() const { return result_; }
  // Makes the edit visible: a transaction of its own commits now (0, or the
  // code, with the document as it was unless the visible write itself was
  // cut off, after which the index is built anew); within a batch the
  // host's commit does it later, and this answers 0.
  int32_t commit();

 private:
  TiffDoc *doc_;
  int32_t result_ = 0;
  bool owner_ = false;
  bool joined_ = false;
  bool committed_ = false;
};

// The link at `position`, of the directory at `ifd` (0 for the header's
// first-IFD field), must lead to `value`; the handle believes it holds
// `expected` now. A directory the open transaction wrote itself is written
// at once; any other waits for the commit. 0 or the code of the write.
int32_t edit_link(TiffDoc *doc, uint32_t ifd, uint32_t position, uint32_t value, uint32_t expected);

// Whether a directory block of `size` bytes may go over the old one at
// `offset` in one write: never over a directory of the chain within a host
// batch (only the batch's one link may make it visible); only where no
// other handle can read the document (its share mode keeps readers out),
// unless InPlace (kPropInPlace) asks for it anyway; and at Sync 1 or 2 only
// where the block lies within one sector, which a power cut leaves old or
// new whole. A directory the transaction wrote itself always may.
bool edit_may_write_in_place(TiffDoc *doc, uint32_t offset, uint32_t size);
// The block goes over the directory at `offset` at the commit, once the
// old one is found still there: `oldEntries` entries, its link holding
// `oldLink`. A directory the transaction wrote itself is written at once.
int32_t edit_block_in_place(TiffDoc *doc, uint32_t offset, const uint8_t *block, uint32_t size, uint32_t oldEntries,
                            uint32_t oldLink);

// The transaction wrote a directory at `ifd` into fresh room.
void edit_wrote_directory(TiffDoc *doc, uint32_t ifd);
// True when the host's edit batch is open on the document.
bool edit_in_batch(TiffDoc *doc);
// Counts what open transactions have changed: an edit of a host batch
// that fails after changing it leaves the batch unable to commit.
uint64_t edit_changes(TiffDoc *doc);
void edit_failed(TiffDoc *doc, int32_t code, uint64_t changesBefore);
// A delete of the host's batch asked for a wipe: the pages at `ifds` are
// wiped once the batch has committed. 0, or kErrNoMemory.
int32_t edit_wipe_after_commit(TiffDoc *doc, const std::vector<uint32_t> &ifds);
// A page opened for writing appends its data before its close makes it
// part of the document: a close that fails cuts the file back to `end`, its
// length at the page's open, unless another edit of the handle has been made
// visible since (`commitsBefore`, from edit_commits) or a batch is open.
uint64_t edit_commits(TiffDoc *doc);
void edit_cut_back(TiffDoc *doc, uint32_t end, uint64_t commitsBefore);

// What an entry point answers for an edit that succeeded: 0, or
// kErrNotFlushed when its commit could not flush it after its visible
// write (the mark is cleared).
int32_t edit_made(TiffDoc *doc);
// Document close: a batch the host did not commit is given up.
void edit_give_up_batch(TiffDoc *doc);

// The handle's Sync level: property kPropSync when present, else the
// setting.
int32_t edit_sync_level(TiffDoc *doc);
// Milliseconds the handle waits for another's writer lock: property
// kPropLockWait when present, else the setting.
uint32_t edit_lock_wait(TiffDoc *doc);

// Where a directory of `entries` entries goes at `offset` or just after,
// so that its link, the field a later edit makes visible, lies within one
// sector: `offset` or `offset` + 2.
uint32_t link_safe_place(uint32_t offset, uint32_t entries);

// Test seam: the multi-link commit's copies count directories copied.
uint64_t edit_directories_copied_for_tests();
