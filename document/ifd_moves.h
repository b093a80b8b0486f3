// Where page moves copied directories to: old offset -> the copy that took
// its place in the chain. A page opened before a move still knows only the
// old offset.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>

struct TiffDoc;

using IfdCopies = std::unordered_map<uint32_t, uint32_t>;

struct IfdMoves {
  IfdCopies copyOf;
};

// Makes room in the document's record for `more` copies, so that taking them
// in after the link that makes them visible cannot fail. Throws bad_alloc.
void reserve_ifd_moves(TiffDoc *doc, size_t more);

// Takes in the copies of one move, made with reserve_ifd_moves first; moves
// the nodes of `staged` over, allocating nothing.
void adopt_ifd_moves(TiffDoc *doc, IfdCopies &staged) noexcept;
