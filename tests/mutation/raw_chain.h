// The main chain of directories of a TIFF file as a reader walks it, for the
// mutation test: where each directory, entry and link lies, so that a
// mutant can aim at them, and what a reader of the file sees, so that a
// failed edit can be held to leaving it as it was. Trusts no byte.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mutation {

struct RawEntry {
  uint32_t at = 0;  // where its 12 bytes lie
  uint16_t tag = 0, type = 0;
  uint32_t count = 0, field = 0;
  uint64_t size() const;  // of its values
};

struct RawDirectory {
  uint32_t offset = 0;
  uint16_t declared = 0;
  std::vector<RawEntry> entries;  // those the file holds whole
  bool cut = false;               // the file ends inside the entries or the link
  uint32_t linkAt = 0, link = 0;
};

enum class ChainEnd { Zero, Loop, Outside, Cut, Bound };

struct RawChain {
  bool big = false;
  bool tiff = false;  // a classic TIFF header
  uint32_t firstIfd = 0;
  std::vector<RawDirectory> pages;
  ChainEnd end = ChainEnd::Zero;
};

uint16_t Get16(const std::vector<uint8_t> &file, uint64_t at, bool big);
uint32_t Get32(const std::vector<uint8_t> &file, uint64_t at, bool big);
void Put16(std::vector<uint8_t> &file, uint64_t at, uint16_t value, bool big);
void Put32(std::vector<uint8_t> &file, uint64_t at, uint32_t value, bool big);

RawChain ReadChain(const std::vector<uint8_t> &file);

// What a reader sees of the file: every directory of its chain byte for
// byte, the values its entries point at as far as the file holds them, and
// the strips or tiles of each page (the first entry of a tag counting), with
// how the chain ends. Two files a reader cannot tell apart give one view.
std::string ReaderView(const std::vector<uint8_t> &file);

}  // namespace mutation
