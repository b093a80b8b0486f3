// A page's data as a host collects them: the pieces between 0 results.
#include <vector>

#include "oracle/oracle.h"

namespace oracle {

PageData ReadPageData(const DriverTable &table, TiffDoc *doc, TiffPage *page, uint32_t bufferSize, uint64_t maxBytes) {
  PageData out;
  std::vector<uint8_t> buf(bufferSize == 0 ? 1 : bufferSize);
  std::vector<uint8_t> piece;
  uint64_t total = 0;
  int zeros = 0;
  for (;;) {
    int32_t r = table.PageRead(page, buf.data(), bufferSize);
    out.lastResult = r;
    if (r < 0) break;
    if (static_cast<uint32_t>(r) > bufferSize) {
      out.overrun = true;
      break;
    }
    if (r == 0) {
      // The first 0 closes a piece; a tiled page adds a second one.
      if (!piece.empty()) {
        out.pieces.push_back(std::move(piece));
        piece.clear();
        zeros = 0;
      }
      if (++zeros > 2) {
        out.overrun = true;
        break;
      }
      if (out.pieces.empty()) {
        ++out.leadingZeros;
      } else {
        out.boundaryZeros.resize(out.pieces.size());
        ++out.boundaryZeros.back();
      }
      continue;
    }
    zeros = 0;
    piece.insert(piece.end(), buf.begin(), buf.begin() + r);
    total += static_cast<uint32_t>(r);
    if (total > maxBytes) {
      out.overrun = true;
      break;
    }
  }
  if (!piece.empty()) out.pieces.push_back(std::move(piece));
  if (out.lastResult < 0) out.error = table.Error(doc);
  return out;
}

}  // namespace oracle
