// An edit of a chain that loops, or whose last link leads out of the file,
// ends the chain where the walk ended it: a loop left in place would lead a
// reader back to a directory the edit took out of the chain (a deleted page,
// the old copy of a changed one) and show pages the edit did not leave, and
// a link past the end would lead into whatever a later edit appends there.
// Deletes and moves always do so. A change or an insert of a page does so
// where the index already holds the whole chain: it costs the chain up to
// its page and no more, and past its page only a walk to the end could tell
// where the chain ends.
#include <algorithm>

#include "document/commit.h"
#include "document/edit_steps.h"
#include "document/index.h"
#include "frame/position.h"
#include "frame/tiff_doc.h"
#include "support/byte_order.h"
#include "support/tags.h"
#include "support/tiff_vocabulary.h"

namespace {

// The last page's link: whose it is, where it lies and what it holds.
// `placed` is false when the document has no page, or a count read as
// negative places the link nowhere the index can name.
struct LastLink {
  bool placed = false;
  uint32_t ifd = 0, position = 0, value = 0;
};

// The link as a reader finds it: bytes past the end of the file read as zeros.
int32_t read_link(TiffDoc *doc, uint32_t position, uint32_t *value) {
  *value = 0;
  if (position >= doc->fileEnd) return 0;
  uint8_t field[tiff::kLinkSize] = {};
  if (int32_t rc = doc_seek(doc, position); rc != 0) return rc;
  if (int32_t rc = ReadExact(doc, field, std::min(tiff::kLinkSize, doc->fileEnd - position)); rc != 0) return rc;
  *value = load32(field, doc->bigEndian != 0);
  return 0;
}

// What the last page's link holds, read only where it may not be 0: the
// index remembers the link that ended the chain. A last page other than the
// one whose link that was has become the last by an edit of this handle (an
// append, a delete or move of the last pages, a last page replaced), and
// each of those writes its link with 0. A link once found open is read
// again, since an edit may have closed it since.
int32_t last_link(TiffDoc *doc, LastLink *out) {
  *out = LastLink{};
  if (doc->chainEnded == 0) {
    if (int32_t rc = index_walk_all(doc); rc != 0) return rc;
  }
  const int32_t last = index_page_count(doc);
  if (last < 1 || !link_is_placeable(doc, static_cast<uint32_t>(last))) return 0;
  out->placed = true;
  out->ifd = tag_value(doc->ifdOffsets, static_cast<uint32_t>(last));
  out->position = index_link_position(doc, last);
  uint32_t endIfd = 0, endLink = 0;
  if (!index_chain_end(doc, &endIfd, &endLink) || endIfd != out->ifd || endLink == 0) return 0;
  return read_link(doc, out->position, &out->value);
}

}  // namespace

int32_t index_chain_ends_open(TiffDoc *doc, bool *open) {
  *open = false;
  if (doc->chainEnded == 0) return 0;
  LastLink link;
  const int32_t rc = last_link(doc, &link);
  *open = rc == 0 && link.value != 0;
  return rc;
}

int32_t index_end_chain_at_last_link(TiffDoc *doc, bool *named) {
  LastLink link;
  *named = false;
  if (int32_t rc = last_link(doc, &link); rc != 0) return rc;
  if (!link.placed || link.value == 0) return 0;
  *named = true;
  return edit_link(doc, link.ifd, link.position, 0, link.value);
}
