// Page move. Rewriting links of the old chain in place would cut pages out
// of it between one write and the next, whatever their order. Instead every
// page whose place in the chain changes gets a fresh copy of its directory
// block past the end of the file, the copies linked in the new order, and
// the one link before them is written last: until then the document is as
// it was, from then on as it should be after. The old blocks become dead
// space; values out of line stay where they are, and the copies point at
// them as the old blocks did.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "document/commit.h"
#include "document/edit_steps.h"
#include "document/ifd_moves.h"
#include "document/index.h"
#include "document/span_copies.h"
#include "frame/position.h"
#include "frame/tiff_doc.h"
#include "support/byte_order.h"
#include "support/tags.h"
#include "support/tiff_vocabulary.h"

namespace {

// The pages from `lo` to `hi`, whose place in the chain changes: the old
// page number at each of their new places, and the new place of each.
struct Span {
  uint32_t lo = 0;
  uint32_t hi = 0;
  std::vector<uint32_t> order;
  std::vector<uint32_t> placeOf;  // by old page number - lo
  uint32_t size() const { return hi - lo + 1; }
};

// The span's pages as the index knows them, by old page number - lo.
struct SpanPages {
  std::vector<uint32_t> ifds;
  std::vector<uint16_t> entryCounts;
};

// The copies as they go into the file: `start` is where the write begins,
// then come zeros up to an even offset and the blocks in the new order.
struct Copies {
  uint32_t start = 0;
  std::vector<uint8_t> bytes;
  std::vector<uint32_t> offsets;  // of each copy, in the new order
  uint32_t slot(uint32_t place) const { return offsets[place] - start; }
};

void append_pages(Span &span, uint32_t from, uint32_t to) {
  for (uint32_t page = from; page <= to; ++page) span.order.push_back(page);
}

Span span_of(uint32_t first, uint32_t last, uint32_t dest) {
  Span span;
  span.lo = std::min(first, dest);
  span.hi = std::max(last, dest - 1);
  span.order.reserve(span.size());
  if (dest < first) {
    append_pages(span, first, last);
    append_pages(span, dest, first - 1);
  } else {
    append_pages(span, last + 1, dest - 1);
    append_pages(span, first, last);
  }
  span.placeOf.resize(span.size());
  for (uint32_t place = 0; place < span.size(); ++place) span.placeOf[span.order[place] - span.lo] = place;
  return span;
}

// A count read as negative has no block the index can place its link in.
int32_t load_span(TiffDoc *doc, const Span &span, SpanPages *pages) {
  pages->ifds.resize(span.size());
  pages->entryCounts.resize(span.size());
  if (ZemtTagGetValues(doc->ifdOffsets, span.lo, ZEMT_TYPE_LONG, span.size(), pages->ifds.data()) != 0 ||
      ZemtTagGetValues(doc->ifdEntryCounts, span.lo, ZEMT_TYPE_SHORT, span.size(), pages->entryCounts.data()) != 0)
    return kErrNoSuchPage;
  for (uint16_t count : pages->entryCounts)
    if (static_cast<int16_t>(count) < 0) return kErrNoSuchPage;
  return 0;
}

uint32_t entries_of(const Span &span, const SpanPages &pages, uint32_t place) {
  return pages.entryCounts[span.order[place] - span.lo];
}

// The copies go past the end of the file, and past any link whose last bytes
// lie beyond that end: the link before the span, so that writing it cannot
// touch them, and a link the index read across the end, whose missing bytes
// read as zeros and must stay so. Each block is an even number of bytes, so
// an even first copy puts every copy on an even offset.
int32_t lay_out(TiffDoc *doc, const Span &span, const SpanPages &pages, uint32_t linkBefore, Copies *copies) {
  const uint64_t start =
      std::max<uint64_t>({doc->fileEnd, uint64_t{doc->cutLinkEnd}, uint64_t{linkBefore} + tiff::kLinkSize});
  uint64_t next = start + (start & 1);
  copies->offsets.resize(span.size());
  for (uint32_t place = 0; place < span.size(); ++place) {
    if (next > tiff::kMaxFileOffset) return kErr2GBLimit;
    const uint32_t entries = entries_of(span, pages, place);
    next = link_safe_place(static_cast<uint32_t>(next), entries);
    copies->offsets[place] = static_cast<uint32_t>(next);
    next += tiff::directory_size(entries);
  }
  if (next > tiff::kMaxFileOffset) return kErr2GBLimit;
  copies->start = static_cast<uint32_t>(start);
  copies->bytes.resize(next - start);
  return 0;
}

// In the old page order: directories that lie one after another in the file
// need no seek between them.
int32_t read_blocks(TiffDoc *doc, const Span &span, const SpanPages &pages, Copies *copies) {
  for (uint32_t index = 0; index < span.size(); ++index) {
    const uint32_t place = span.placeOf[index];
    const auto size = static_cast<uint32_t>(tiff::directory_size(pages.entryCounts[index]));
    if (int32_t rc = doc_seek(doc, pages.ifds[index]); rc != 0) return rc;
    if (int32_t rc = ReadExact(doc, copies->bytes.data() + copies->slot(place), size); rc != 0) return rc;
  }
  return 0;
}

// Each copy leads to the next; the last to the page that follows the span,
// whose directory stays where it is (0 when the span ends the document).
void link_copies(TiffDoc *doc, const Span &span, const SpanPages &pages, uint32_t following, Copies *copies) {
  for (uint32_t place = 0; place < span.size(); ++place) {
    const auto link = static_cast<uint32_t>(copies->slot(place) + tiff::directory_size(entries_of(span, pages, place)) -
                                            tiff::kLinkSize);
    const uint32_t next = place + 1 < span.size() ? copies->offsets[place + 1] : following;
    store32(copies->bytes.data() + link, next, doc->bigEndian != 0);
  }
}

int32_t store_in_index(TiffDoc *doc, const Span &span, const SpanPages &pages, const Copies &copies) {
  std::vector<uint16_t> counts(span.size());
  for (uint32_t place = 0; place < span.size(); ++place)
    counts[place] = static_cast<uint16_t>(entries_of(span, pages, place));
  if (int32_t rc = ZemtTagSetValues(doc->ifdOffsets, span.lo, ZEMT_TYPE_LONG, span.size(), copies.offsets.data()))
    return rc;
  return ZemtTagSetValues(doc->ifdEntryCounts, span.lo, ZEMT_TYPE_SHORT, span.size(), counts.data());
}

IfdCopies copies_by_old_offset(const Span &span, const SpanPages &pages, const Copies &copies) {
  IfdCopies staged;
  staged.reserve(span.size());
  for (uint32_t index = 0; index < span.size(); ++index)
    staged[pages.ifds[index]] = copies.offsets[span.placeOf[index]];
  return staged;
}

// The link before the span: where it lies, whose it is (0: the header's),
// and the first page of the span it leads to now.
struct LinkBefore {
  uint32_t position = 0;
  uint32_t ifd = 0;
  uint32_t expected = 0;
};

// Index first, under its saved copy, then the file: the copies, then the
// link, made visible by the commit. Whatever fails before the link is
// written leaves the file as it was (the copies lie beyond everything the
// chain reaches) and the index is restored with it; after the link nothing
// is left that can fail. Without a link, the copies wait for a caller that
// makes them visible.
int32_t make_visible(TiffDoc *doc, const Span &span, const SpanPages &pages, const Copies &copies,
                     const LinkBefore *before, EditScope *edit) {
  index_blocks_changing(doc, span.lo, span.size());
  IndexSnapshot snapshot(doc);
  if (snapshot.result() != 0) return snapshot.result();
  if (int32_t rc = store_in_index(doc, span, pages, copies); rc != 0) return rc;
  IfdCopies staged = copies_by_old_offset(span, pages, copies);
  reserve_ifd_moves(doc, staged.size());

  if (int32_t rc = doc_seek(doc, copies.start); rc != 0) return rc;
  if (int32_t rc = doc_write(doc, copies.bytes.data(), static_cast<uint32_t>(copies.bytes.size())); rc < 0) return rc;
  for (uint32_t offset : copies.offsets) edit_wrote_directory(doc, offset);
  bool endedChain = false;
  if (before != nullptr) {
    if (int32_t rc = edit_link(doc, before->ifd, before->position, copies.offsets.front(), before->expected); rc != 0)
      return rc;
    if (int32_t rc = index_end_chain_at_last_link(doc, &endedChain); rc != 0) return rc;
    if (int32_t rc = edit->commit(); rc != 0) return rc;
  }

  snapshot.commit();
  index_ifds_replaced(doc, span.lo, pages.ifds.data(), copies.offsets.data(), span.size());
  adopt_ifd_moves(doc, staged);
  for (uint32_t place = 0; place < span.size(); ++place)
    index_stored(doc, copies.offsets[place], static_cast<int32_t>(entries_of(span, pages, place)));
  // The commit gave the pages up to the one that ended the chain fresh copies.
  if (endedChain) index_ifds_rearranged(doc);
  return 0;
}

// The copies of the span's directories, laid out, read and linked, the
// last leading to `following`.
int32_t make_copies(TiffDoc *doc, const Span &span, const SpanPages &pages, uint32_t following, Copies *copies) {
  const uint32_t linkBefore = index_link_position(doc, static_cast<int32_t>(span.lo - 1));
  if (int32_t rc = lay_out(doc, span, pages, linkBefore, copies); rc != 0) return rc;
  if (int32_t rc = read_blocks(doc, span, pages, copies); rc != 0) return rc;
  link_copies(doc, span, pages, following, copies);
  return 0;
}

int32_t move_span(TiffDoc *doc, const Span &span, EditScope &edit) {
  SpanPages pages;
  if (int32_t rc = load_span(doc, span, &pages); rc != 0) return rc;
  if (!link_is_placeable(doc, span.lo - 1)) return kErrNoSuchPage;
  LinkBefore before;
  before.position = index_link_position(doc, static_cast<int32_t>(span.lo - 1));
  before.ifd = span.lo > 1 ? tag_value(doc->ifdOffsets, span.lo - 1, 0) : 0;
  before.expected = pages.ifds.front();
  Copies copies;
  if (int32_t rc = make_copies(doc, span, pages, tag_value(doc->ifdOffsets, span.hi + 1, 0), &copies); rc != 0)
    return rc;
  return make_visible(doc, span, pages, copies, &before, &edit);
}

int32_t move_pages(TiffDoc *doc, int32_t first, int32_t last, int32_t dest) {
  if (first < 1 || last < first || dest < 1 || (first <= dest && dest <= last)) return kErrNoSuchPage;
  EditScope edit(doc);
  if (edit.result() != 0) return edit.result();
  const auto a = static_cast<uint32_t>(first);
  const auto b = static_cast<uint32_t>(last);
  const auto d = static_cast<uint32_t>(dest);
  const int32_t walked = WalkIfdChain(doc, std::max(d, b + 1));
  if (walked != 0 && walked != kErrNoSuchPage) return walked;
  const auto pages = static_cast<uint32_t>(index_page_count(doc));
  if (b > pages || d > pages + 1) return kErrNoSuchPage;
  if (d == b + 1) return 0;
  return move_span(doc, span_of(a, b, d), edit);
}

}  // namespace

int32_t copy_directories_in_order(TiffDoc *doc, uint32_t first, uint32_t last, uint32_t following) {
  try {
    Span span;
    span.lo = first;
    span.hi = last;
    append_pages(span, first, last);
    span.placeOf.resize(span.size());
    for (uint32_t place = 0; place < span.size(); ++place) span.placeOf[place] = place;
    SpanPages pages;
    if (int32_t rc = load_span(doc, span, &pages); rc != 0) return rc;
    Copies copies;
    if (int32_t rc = make_copies(doc, span, pages, following, &copies); rc != 0) return rc;
    return make_visible(doc, span, pages, copies, nullptr, nullptr);
  } catch (const std::exception &) {
    return kErrNoMemory;
  }
}

extern "C" {

ZEM_API int32_t ZemTiffDocPageMove(TiffDoc *doc, int32_t first, int32_t last, int32_t dest) {
  return run_edit(doc, [&] { return move_pages(doc, first, last, dest); });
}

}  // extern "C"
