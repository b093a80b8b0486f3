/*
 * Shows directories as they stand in the file, as text or as one JSON array. run_raw_tags picks
 * them by page number and hands each to print_directory or directory_json. Both get their values
 * from entry_values, which reads a bounded part of an entry's bytes and has value_at decode them
 * in the file's byte order. Its null result means the values lie outside the file: JSON keeps the
 * null, text prints a remark.
 */
#include "tools/zemtiff/raw_tags.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "support/tiff_vocabulary.h"
#include "tools/zemtiff/code_names.h"
#include "tools/zemtiff/json_output.h"
#include "tools/zemtiff/tag_names.h"
#include "tools/zemtiff/tag_values.h"

namespace zemtiff {
namespace {

using nlohmann::json;

// Values shown per entry; the JSON output carries this many at most too, so
// that a lying count cannot make the output as large as the file.
constexpr uint64_t kMaxJsonValues = 1u << 16;

// The value whose bytes start at `p`, in the file's byte order.
json value_at(FileBytes &f, uint16_t type, const uint8_t *p) {
  switch (type) {
    case tiff::kTypeSByte: return static_cast<int8_t>(p[0]);
    case tiff::kTypeShort: return f.u16(p);
    case tiff::kTypeSShort: return static_cast<int16_t>(f.u16(p));
    case tiff::kTypeLong:
    case tiff::kTypeIfd: return f.u32(p);
    case tiff::kTypeSLong: return static_cast<int32_t>(f.u32(p));
    // A rational stays a pair of numerator and denominator, so a zero denominator can still be
    // shown.
    case tiff::kTypeRational: return json::array({f.u32(p), f.u32(p + 4)});
    case tiff::kTypeSRational: return json::array({static_cast<int32_t>(f.u32(p)), static_cast<int32_t>(f.u32(p + 4))});
    case tiff::kTypeFloat: {
      const uint32_t bits = f.u32(p);
      float v;
      std::memcpy(&v, &bits, 4);
      return v;
    }
    case tiff::kTypeDouble: {
      // u32 settles the byte order within each half, so only the order of the halves is left to
      // choose. In a big-endian file 1.0 is stored as 3F F0 and six zero bytes: the high half is
      // 0x3FF00000, the low half 0.
      const uint64_t bits = uint64_t{f.u32(f.big_endian() ? p : p + 4)} << 32 | f.u32(f.big_endian() ? p + 4 : p);
      double v;
      std::memcpy(&v, &bits, 8);
      return v;
    }
    default: return p[0];
  }
}

json entry_values(FileBytes &f, const RawEntry &e, uint64_t limit) {
  // A block that does not fit gives null rather than a shortened list. The sum is made in 64 bits:
  // offset 0xFFFFFFF0 with 32 bytes gives 0x100000010, where 32 bits would wrap to 16 and pass.
  if (!e.inlineValue() && uint64_t{e.field} + e.size > f.size()) return nullptr;
  const uint32_t size = tiff::type_size(e.type);
  // The limit counts values but the read counts bytes: 65536 rationals of 8 bytes make 524288.
  std::vector<uint8_t> bytes = entry_bytes(f, e, limit * size);
  if (e.type == tiff::kTypeAscii) {
    // Only trailing NULs are dropped; those inside stay, since one ASCII tag may hold several
    // strings.
    std::string text(bytes.begin(), bytes.end());
    while (!text.empty() && text.back() == '\0') text.pop_back();
    return text;
  }
  json out = json::array();
  // The bound keeps value_at from reading past the buffer; a last fragment shorter than one value
  // is left out.
  for (size_t i = 0; i + size <= bytes.size(); i += size) out.push_back(value_at(f, e.type, bytes.data() + i));
  return out;
}

std::string value_text(const json &v, uint16_t tag, uint16_t type) {
  if (v.is_array() && v.size() == 2 && (type == tiff::kTypeRational || type == tiff::kTypeSRational)) {
    const int64_t a = v[0], b = v[1];
    char out[64];
    std::snprintf(out, sizeof out, "%" PRId64 "/%" PRId64, a, b);
    // Without a quotient to give, only the pair is shown; 3000000/10000 would get " (300)" after
    // it.
    if (b == 0) return out;
    char dec[40];
    std::snprintf(dec, sizeof dec, " (%.10g)", static_cast<double>(a) / static_cast<double>(b));
    return std::string(out) + dec;
  }
  // Signed types come from value_at as signed numbers, so they skip the lookup of code names and
  // print bare.
  if (v.is_number_unsigned()) {
    const char *name = code_name(tag, v.get<uint32_t>());
    return v.dump() + (name ? std::string(" (") + name + ")" : std::string());
  }
  return v.dump();
}

std::string values_text(FileBytes &f, const RawEntry &e) {
  const bool text = e.type == tiff::kTypeAscii;
  json v = entry_values(f, e, text ? kMaxTextShown : kMaxValuesShown);
  if (v.is_null()) return "(outside the file)";
  if (text) {
    // By default dump throws on bytes that are not UTF-8, which a file's text may well hold;
    // replace puts a substitute character there instead.
    std::string out = v.dump(-1, ' ', false, json::error_handler_t::replace);
    if (e.count > kMaxTextShown) out += " ... (" + std::to_string(e.count - kMaxTextShown) + " more)";
    return out;
  }
  std::string out;
  for (const json &x : v) {
    if (!out.empty()) out += ' ';
    out += value_text(x, e.tag, e.type);
  }
  // v holds only what was read, so the rest is counted from the entry: a count of 100 with 10
  // values read gives "(90 more)".
  if (e.count > v.size()) out += " ... (" + std::to_string(e.count - v.size()) + " more)";
  return out;
}

std::string type_text(uint16_t type) {
  const char *name = stored_type_name(type);
  return name ? name : "type " + std::to_string(type);
}

void print_directory(FileBytes &f, const RawDirectory &d) {
  std::printf("page %d: directory at %u, %u entries, next %u%s\n", d.page, d.offset, d.declared, d.next,
              d.cut ? " (cut short by the end of the file)" : "");
  for (const RawEntry &e : d.entries) {
    const char *name = tiff_tag_name(e.tag);
    std::string where = e.inlineValue() ? std::string() : "[at " + std::to_string(e.field) + "] ";
    std::printf("%6u  %-28s %-9s %8u  %s%s%s\n", e.tag, name ? name : "-", type_text(e.type).c_str(), e.count,
                where.c_str(), values_text(f, e).c_str(), e.repeated ? "  (repeated: readers take the first)" : "");
  }
}

json directory_json(FileBytes &f, const RawDirectory &d) {
  json tags = json::array();
  for (const RawEntry &e : d.entries) {
    const char *name = tiff_tag_name(e.tag);
    const char *type = stored_type_name(e.type);
    tags.push_back({{"id", e.tag},
                    {"name", name ? json(name) : json(nullptr)},
                    {"type", type ? json(type) : json(nullptr)},
                    {"type_code", e.type},
                    {"count", e.count},
                    {"entry_offset", e.at},
                    {"value_offset", e.inlineValue() ? json(nullptr) : json(e.field)},
                    {"values", entry_values(f, e, kMaxJsonValues)},
                    {"repeated", e.repeated}});
  }
  return {{"page", d.page},     {"ifd_offset", d.offset}, {"entry_count", d.declared},
          {"next_ifd", d.next}, {"cut_short", d.cut},     {"tags", tags}};
}

}  // namespace

int run_raw_tags(OpenedFile &file, const std::vector<PageRange> &ranges, bool asJson) {
  const std::vector<RawDirectory> &dirs = file.raw().pages;
  const std::vector<int32_t> pages = expand_pages(ranges, static_cast<int32_t>(dirs.size()), file.path());
  json out = json::array();
  for (int32_t p : pages) {
    // Page numbers start at 1 and the vector at 0. expand_pages has already thrown for a page past
    // the end.
    const RawDirectory &d = dirs[static_cast<size_t>(p) - 1];
    if (asJson) {
      out.push_back(directory_json(file.bytes(), d));
    } else {
      print_directory(file.bytes(), d);
    }
  }
  if (asJson) print_json(out);
  return 0;
}

}  // namespace zemtiff
