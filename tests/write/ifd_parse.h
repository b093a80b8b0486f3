// Reads a directory back from a document's bytes, independently of the
// driver, so tests can look at entries exactly as written.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/tiffbuild/tiff_builder.h"

struct ParsedEntry {
  uint16_t tag = 0, type = 0;
  uint32_t count = 0;
  uint32_t field = 0;          // the value field as a number in the file's order
  std::vector<uint8_t> bytes;  // the value bytes as stored (inline or out of line)
};

struct ParsedIfd {
  std::vector<ParsedEntry> entries;
  uint32_t next = 0;
  const ParsedEntry *find(uint16_t tag) const {
    for (const ParsedEntry &e : entries)
      if (e.tag == tag) return &e;
    return nullptr;
  }
};

inline ParsedIfd ParseIfd(const std::vector<uint8_t> &file, uint32_t at, bool big) {
  fixtures::TiffBuilder order(big ? fixtures::ByteOrder::Big : fixtures::ByteOrder::Little);
  ParsedIfd ifd;
  if (uint64_t{at} + 2 > file.size()) return ifd;
  const uint16_t n = order.Get16(file, at);
  if (uint64_t{at} + 6 + 12ull * n > file.size()) return ifd;
  for (uint32_t k = 0; k < n; ++k) {
    const uint32_t e = at + 2 + 12 * k;
    ParsedEntry p;
    p.tag = order.Get16(file, e);
    p.type = order.Get16(file, e + 2);
    p.count = order.Get32(file, e + 4);
    p.field = order.Get32(file, e + 8);
    uint32_t unit = fixtures::TypeSize(p.type);
    const uint64_t size = uint64_t{unit == 0 ? 1 : unit} * p.count;
    if (size <= 4) {
      p.bytes.assign(file.begin() + e + 8, file.begin() + e + 8 + static_cast<long>(size));
    } else if (uint64_t{p.field} + size <= file.size()) {
      p.bytes.assign(file.begin() + p.field, file.begin() + p.field + static_cast<long>(size));
    }
    ifd.entries.push_back(std::move(p));
  }
  ifd.next = order.Get32(file, at + 2 + 12 * n);
  return ifd;
}
