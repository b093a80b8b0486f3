// The page directory index: IFD offsets (property 0x902) and entry counts
// (property 0x903) by page number from 1, entry 0 a placeholder 0.
#pragma once

#include <cstdint>

struct TiffDoc;

// Extends the index up to page n (0xFFFFFFFF: the whole chain). 0 when pages
// up to n are indexed; kErrNoSuchPage when the chain ends before page n
// (chainEnded set); another negative code when reading fails.
int32_t WalkIfdChain(TiffDoc *doc, uint32_t n);

// Forgets what the index knows and starts it again from the file: the
// header's first-IFD offset and the size of the file, as document open
// learned them. For a document that another writer changed, or whose edit
// was cut off where the file's state is not known. 0, or the code of the
// read that failed (the index then holds no page and is reset again at its
// next use).
int32_t index_reset(TiffDoc *doc);

// How many pages a file of fileEnd bytes can hold: each page's IFD lies at
// an offset of its own between the header and the end of the file.
uint32_t index_capacity(const TiffDoc *doc);
// True when an index array of `count` values (entry 0 included) holds more
// pages than that.
bool index_exceeds_capacity(const TiffDoc *doc, uint32_t count);

// Indexes the whole chain: 0 once it is walked to its end (or was before),
// else the code of the failed read.
int32_t index_walk_all(TiffDoc *doc);

// True when a directory could start at `offset`: past the header and inside
// the file. Offsets are compared as signed 32-bit numbers, as a reader of
// the file would take them.
bool index_ifd_offset_possible(const TiffDoc *doc, uint32_t offset);

// True when a link holding `value` ends the chain for the walk: 0, an
// offset where no directory can start, or a directory the index holds or
// has held (a loop).
bool index_link_ends_chain(TiffDoc *doc, uint32_t value);

// Where the walk (or page open) last found the chain to end: the directory
// whose link ended it and what that link held. False when the chain has
// not been found to end.
bool index_chain_end(TiffDoc *doc, uint32_t *ifd, uint32_t *link);

// The link of the last page, when it holds anything but 0: the chain leads
// back into itself there, or to no place a directory can lie. An edit that
// changes the chain names it with 0 (edit_link), so that the chain it
// leaves ends where the walk ended it, whatever the edit took out of the
// chain or gave a fresh copy; its commit makes that link and the edit's own
// one write. Walks the whole chain first; call it once the index holds the
// chain as the edit leaves it. *named says whether a link was named. 0, or
// the code of the walk or of the read of the link.
int32_t index_end_chain_at_last_link(TiffDoc *doc, bool *named);
// Whether the last page's link holds anything but 0, as the file has it
// now, where the index already holds the whole chain; false where it does
// not, without walking: a change of page k costs the chain up to page k,
// whatever follows it. 0, or the code of the read.
int32_t index_chain_ends_open(TiffDoc *doc, bool *open);

// Number of pages the index knows: values of the offset array minus 1.
int32_t index_page_count(TiffDoc *doc);

// File offset of the link (next-IFD field) of page k >= 1; 4 for page 0.
uint32_t index_link_position(TiffDoc *doc, int32_t k);

// Page open learned the next IFD of page k from its directory: stores it as
// entry k + 1 unless it is below 8, at or past the end of the file, or an IFD
// the index already holds; in those cases the chain has ended (chainEnded).
// An entry k + 1 the index already has is kept.
void index_note_next_ifd(TiffDoc *doc, int32_t k, uint32_t offset);

// Every store of an IFD offset into the offset array other than the walk's
// own (document open, page close, the copies of a page move) tells the loop
// guard of it, so that a chain leading back to that directory ends the walk,
// with the directory's entry count when it is known (kEntriesUnknown: the
// walk reads it later). A delete stores no new offset.
inline constexpr int32_t kEntriesUnknown = -1;
void index_stored(TiffDoc *doc, uint32_t offset, int32_t entries);

// An edit about to replace or remove entries `first` to `first` + n - 1 of
// the index arrays (n may reach past their end) tells the index first, so
// that the blocks of those directories stay known to
// index_block_meets_directory after the arrays forget them.
void index_blocks_changing(TiffDoc *doc, uint32_t first, uint32_t n);

// A link read across the end of the file reads as zeros beyond it, and so
// do the entries of a directory the end of the file cuts short: the walk
// and page open note where the link ends (TiffDoc::cutLinkEnd), and every
// edit that appends first writes those zeros (index_seal_cut_link; a move
// places its copies past them instead), so that what it appends cannot
// change where the link leads, nor become entries of that directory (an
// entry the end of the file cuts in two becomes whole, its missing bytes
// zeros: the bytes before the end are never written). 0, or the code of
// the failed write.
void index_note_cut_link(TiffDoc *doc, uint64_t linkEnd);
int32_t index_seal_cut_link(TiffDoc *doc);

// True when bytes `start` to `end` (exclusive) meet the block of a directory
// the index holds or has held, other than the one at `own`, or when that
// cannot be told. A hostile file can lay one page's directory inside
// another's: a rewrite of the one in its old place would overwrite the other.
bool index_block_meets_directory(TiffDoc *doc, uint64_t start, uint64_t end, uint32_t own);

// The lowest IFD offset the offset array holds above `offset`, 0 when it
// holds none; O(log n) in the pages of the index (ifd_order.cpp).
uint32_t index_ifd_above(TiffDoc *doc, uint32_t offset);

// Every change to the offset array other than an append at its end reports
// itself, once the array holds its new values, so that the order of offsets
// behind index_ifd_above stays in step: `n` entries from entry `first`
// replaced (`before`, `after`: their old and new values); one entry inserted
// at `at`; `n` entries removed from `first` (`values`: their old values).
// Anything else (a rollback, a change that failed half-way) is reported as
// rearranged: the order is rebuilt at its next use.
void index_ifds_replaced(TiffDoc *doc, uint32_t first, const uint32_t *before, const uint32_t *after, uint32_t n);
void index_ifd_inserted(TiffDoc *doc, uint32_t at, uint32_t offset);
void index_ifds_removed(TiffDoc *doc, uint32_t first, const uint32_t *values, uint32_t n);
void index_ifds_rearranged(TiffDoc *doc);

// Where the directory that was at `ifdAtOpen` lies now: the offset of the
// copy a page move put in its place (moves one after another followed to the
// last), or `ifdAtOpen` itself when no move copied it. A read page looks its
// directory up in the offset array by this offset at close.
uint32_t index_current_ifd(TiffDoc *doc, uint32_t ifdAtOpen);
