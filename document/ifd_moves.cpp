// The record of directories a page move copied, and the question an open
// page asks of it at close.
#include "document/ifd_moves.h"

#include "document/index.h"
#include "frame/tiff_doc.h"

namespace {

void release_ifd_moves(IfdMoves *moves) { delete moves; }

}  // namespace

void reserve_ifd_moves(TiffDoc *doc, size_t more) {
  if (!doc->ifdMoves) doc->ifdMoves = {new IfdMoves, release_ifd_moves};
  IfdCopies &copies = doc->ifdMoves->copyOf;
  copies.reserve(copies.size() + more);
}

void adopt_ifd_moves(TiffDoc *doc, IfdCopies &staged) noexcept {
  IfdCopies &copies = doc->ifdMoves->copyOf;
  while (!staged.empty()) {
    auto node = staged.extract(staged.begin());
    auto known = copies.find(node.key());
    if (known != copies.end()) {
      known->second = node.mapped();
    } else {
      copies.insert(std::move(node));
    }
  }
}

// A copy always lands past the end of the file as it then was, beyond every
// offset the record names so far, so following copy after copy only climbs;
// the bound on the steps is there for a record that says otherwise anyway.
uint32_t index_current_ifd(TiffDoc *doc, uint32_t ifdAtOpen) {
  if (doc == nullptr || !doc->ifdMoves) return ifdAtOpen;
  const IfdCopies &copies = doc->ifdMoves->copyOf;
  uint32_t current = ifdAtOpen;
  for (size_t steps = 0; steps < copies.size(); ++steps) {
    auto copy = copies.find(current);
    if (copy == copies.end()) break;
    current = copy->second;
  }
  return current;
}
