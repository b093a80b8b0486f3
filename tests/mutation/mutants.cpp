/*
 * Builds a damaged copy of a TIFF from a source and a seed. The source's directories and entries
 * are located once, then one to three randomly picked changes overwrite or cut the bytes, each
 * change adding its description to one text. The locations stay those of the source, even after an
 * earlier change has altered or cut the bytes there. One generator feeds every choice, so adding,
 * dropping or reordering a draw gives existing seeds other mutants.
 */
#include "mutation/mutants.h"

#include <random>

#include "mutation/raw_chain.h"
#include "support/tiff_vocabulary.h"

namespace mutation {
namespace {

// Counts a hostile file declares: each larger than any file holds, or just so.
constexpr uint32_t kHugeCounts[] = {0xFFFFFFFFu, 0x7FFFFFFFu, 2130706433u, 0x40000000u, 0x10000u};
constexpr uint16_t kOddTypes[] = {0, 7, 13, 14, 99, 0xFFFF};
constexpr uint32_t kMaxChanges = 3;

class Mutator {
 public:
  Mutator(const std::vector<uint8_t> &source, uint32_t seed) : bytes_(source), random_(seed) {
    chain_ = ReadChain(bytes_);
    // One flat list over all pages, so a page with many entries is hit more often.
    for (const RawDirectory &d : chain_.pages)
      for (const RawEntry &e : d.entries) entries_.push_back(e);
  }

  Mutant run() {
    const uint32_t changes = 1 + pick(kMaxChanges);
    for (uint32_t i = 0; i < changes; ++i) change();
    return {bytes_, how_};
  }

 private:
  // An empty range gives 0 without a draw, which avoids a division by zero but is no valid index:
  // callers check for emptiness themselves.
  uint32_t pick(uint64_t n) { return n == 0 ? 0 : static_cast<uint32_t>(random_() % n); }
  bool big() const { return chain_.big; }
  void note(const std::string &what) { how_ += (how_.empty() ? "" : "; ") + what; }
  const RawEntry *entry() { return entries_.empty() ? nullptr : &entries_[pick(entries_.size())]; }
  const RawDirectory *page() { return chain_.pages.empty() ? nullptr : &chain_.pages[pick(chain_.pages.size())]; }
  uint32_t size() const { return static_cast<uint32_t>(bytes_.size()); }

  // A place a hostile offset may point to: past the end, at the very end,
  // at a directory, at another entry's values, into the header.
  uint32_t target() {
    // With 1000 bytes the first two cases give 1000 to 1063 and 996 to 999.
    switch (pick(6)) {
      case 0: return size() + pick(64);
      case 1: return size() > 4 ? size() - 1 - pick(4) : 0;
      case 2: return 0xFFFFFFF0u + pick(16);
      // The check and the use draw separately and may pick different pages. That is harmless, as
      // null depends only on the list being empty.
      case 3: return page() != nullptr ? page()->offset : 8;
      case 4: return entry() != nullptr ? entry()->field : 8;
      default: return pick(8);
    }
  }

  void change() {
    switch (pick(11)) {
      case 0: flip_bytes(); break;
      case 1: huge_count(); break;
      case 2: count_past_end(); break;
      case 3: offset_elsewhere(); break;
      case 4: loop(); break;
      case 5: link_elsewhere(); break;
      case 6: truncate(); break;
      case 7: odd_type(); break;
      case 8: lying_entry_count(); break;
      case 9: repeat_entry(); break;
      default: flip_in_directories(); break;
    }
  }

  void flip_bytes() {
    const uint32_t n = 1 + pick(8);
    // The XOR value is 1 to 255, never 0, so each step changes the byte it hits.
    for (uint32_t i = 0; i < n && !bytes_.empty(); ++i) bytes_[pick(bytes_.size())] ^= static_cast<uint8_t>(1 + pick(255));
    note("flipped " + std::to_string(n) + " bytes");
  }

  void flip_in_directories() {
    const RawDirectory *d = page();
    if (d == nullptr) return flip_bytes();
    // Two bytes of count, twelve for each entry read and four of link: ten entries span 126 bytes.
    const uint32_t span = 2 + 12 * static_cast<uint32_t>(d->entries.size()) + 4;
    const uint32_t at = d->offset + pick(span);
    // An earlier cut may have removed this place.
    if (at < bytes_.size()) bytes_[at] = static_cast<uint8_t>(random_());
    note("byte " + std::to_string(at) + " of the directory at " + std::to_string(d->offset));
  }

  void huge_count() {
    const RawEntry *e = entry();
    if (e == nullptr) return flip_bytes();
    const uint32_t count = kHugeCounts[pick(std::size(kHugeCounts))];
    Put32(bytes_, e->at + 4, count, big());
    note("tag " + std::to_string(e->tag) + " counts " + std::to_string(count));
  }

  void count_past_end() {
    const RawEntry *e = entry();
    const uint32_t unit = e == nullptr ? 1 : tiff::type_size(e->type);
    // Values of four bytes or fewer sit inside the entry and cannot run past the end, so such an
    // entry gets a huge count instead, on a fresh draw.
    if (e == nullptr || e->size() <= 4 || e->field >= size()) return huge_count();
    // One more value than fits, at least: with 1000 bytes, values at 900 and a unit of 2, 50 fit
    // and the count is 51 to 66.
    const uint32_t count = (size() - e->field) / unit + 1 + pick(16);
    Put32(bytes_, e->at + 4, count, big());
    note("the values of tag " + std::to_string(e->tag) + " run past the end");
  }

  void offset_elsewhere() {
    const RawEntry *e = entry();
    if (e == nullptr) return flip_bytes();
    const uint32_t to = target();
    // Where the values sit inside the entry, this replaces the value itself, not an offset.
    Put32(bytes_, e->at + 8, to, big());
    note("tag " + std::to_string(e->tag) + " points at " + std::to_string(to));
  }

  void loop() {
    if (chain_.pages.empty()) return link_elsewhere();
    // The two draws are independent: the same page twice links a directory to itself, while a
    // later page as target skips pages or leaves the link as it was.
    const RawDirectory &from = chain_.pages[pick(chain_.pages.size())];
    const RawDirectory &to = chain_.pages[pick(chain_.pages.size())];
    Put32(bytes_, from.linkAt, to.offset, big());
    note("the link at " + std::to_string(from.linkAt) + " leads back to " + std::to_string(to.offset));
  }

  void link_elsewhere() {
    const uint32_t to = target();
    const RawDirectory *d = page();
    // Without a page, or one time in four, the header's link to the first directory is changed
    // instead.
    const uint64_t at = d == nullptr || pick(4) == 0 ? tiff::kFirstIfdField : d->linkAt;
    Put32(bytes_, at, to, big());
    note("the link at " + std::to_string(at) + " leads to " + std::to_string(to));
  }

  void truncate() {
    if (bytes_.size() <= tiff::kHeaderSize) return;
    // Keeps the header whole and drops at least one byte: with an 8-byte header, 1000 bytes become
    // 8 to 999.
    const size_t to = tiff::kHeaderSize + pick(bytes_.size() - tiff::kHeaderSize);
    bytes_.resize(to);
    note("cut at " + std::to_string(to));
  }

  void odd_type() {
    const RawEntry *e = entry();
    if (e == nullptr) return flip_bytes();
    const uint16_t type = kOddTypes[pick(std::size(kOddTypes))];
    Put16(bytes_, e->at + 2, type, big());
    note("tag " + std::to_string(e->tag) + " of type " + std::to_string(type));
  }

  void lying_entry_count() {
    const RawDirectory *d = page();
    if (d == nullptr) return flip_bytes();
    // Half the time too many, otherwise at most the declared number: 10 becomes 11 to 1010, or 0
    // to 10, which may be the true count.
    const uint16_t count = pick(2) == 0 ? static_cast<uint16_t>(d->declared + 1 + pick(1000)) : static_cast<uint16_t>(pick(d->declared + 1u));
    Put16(bytes_, d->offset, count, big());
    note("the directory at " + std::to_string(d->offset) + " declares " + std::to_string(count) + " entries");
  }

  void repeat_entry() {
    const RawDirectory *d = page();
    if (d == nullptr || d->entries.size() < 2) return flip_bytes();
    // Both may be the same entry, which leaves the bytes alone but is still noted.
    const size_t from = pick(d->entries.size()), to = pick(d->entries.size());
    for (uint32_t k = 0; k < 12; ++k) {
      // Checked byte by byte, because an earlier truncation may have cut through either entry.
      if (d->entries[to].at + k < bytes_.size() && d->entries[from].at + k < bytes_.size())
        bytes_[d->entries[to].at + k] = bytes_[d->entries[from].at + k];
    }
    note("entry " + std::to_string(to) + " repeats entry " + std::to_string(from) + " of the directory at " +
         std::to_string(d->offset));
  }

  std::vector<uint8_t> bytes_;
  // The C++ standard fixes this generator's sequence, and pick() takes a plain remainder of it, so
  // a seed's draws do not depend on the standard library in use.
  std::mt19937 random_;
  RawChain chain_;
  std::vector<RawEntry> entries_;
  std::string how_;
};

}  // namespace

// Each call has its own generator, so the order of calls does not matter.
Mutant Mutate(const std::vector<uint8_t> &source, uint32_t seed) { return Mutator(source, seed).run(); }

}  // namespace mutation
