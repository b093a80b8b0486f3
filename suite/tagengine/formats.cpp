// The format services: a driver's format table read for its host. The table
// comes from another library, so every count and every name is checked
// against the room its record has before it is used.
#include <cstring>
#include <string>
#include <string_view>

#include <utf8.h>

#include "tag.h"

using zemt::guarded;

namespace {

constexpr uintptr_t kIndexMask = 0xFF;
constexpr uintptr_t kChoiceMask = 0xFFFFFF;

// Positions in the table's arrays, not the format's own id or codes.
struct Choice {
  uint32_t format, imageType, compression;
};

// Unpacks one byte per index, the format lowest: 0x020103 is format 3, image type 1, compression
// 2. A word with bits above the third byte is refused rather than cut.
bool decode_choice(uintptr_t word, Choice &out) {
  if ((word & ~kChoiceMask) != 0) return false;
  out = {uint32_t(word & kIndexMask), uint32_t((word >> 8) & kIndexMask), uint32_t((word >> 16) & kIndexMask)};
  return true;
}

// Must pass before reach is called: it guarantees a positive count, which reach converts to
// unsigned.
int32_t check_table(int32_t entries, const ZemtFormatEntry *table) {
  if (table == nullptr) return ZEMT_E_NULL;
  if (entries < 1 || entries > ZEMT_FORMAT_MAX_ENTRIES) return ZEMT_E_ARG;
  return ZEMT_OK;
}

// The items a choice reaches, each checked down to the depth asked for.
struct Reached {
  // These point into the caller's table and own nothing. Those below the depth asked for stay
  // null.
  const ZemtFormatEntry *format = nullptr;
  const ZemtImageTypeEntry *imageType = nullptr;
  const ZemtCompressionEntry *compression = nullptr;
};

enum class Depth { Format, ImageType, Compression };

// Walks from format to image type to compression and stops at `depth`, so indices below that depth
// are not checked. An index past its count gives ZEMT_E_RANGE; a count larger than the record's
// limit gives ZEMT_E_ARG, and is tested first because the index is measured against it.
int32_t reach(int32_t entries, const ZemtFormatEntry *table, const Choice &c, Depth depth, Reached &out) {
  if (c.format >= uint32_t(entries)) return ZEMT_E_RANGE;
  out.format = &table[c.format];
  if (depth == Depth::Format) return ZEMT_OK;
  if (out.format->imageTypeCount > ZEMT_FORMAT_MAX_IMAGE_TYPES) return ZEMT_E_ARG;
  if (c.imageType >= out.format->imageTypeCount) return ZEMT_E_RANGE;
  out.imageType = &out.format->imageTypes[c.imageType];
  if (depth == Depth::ImageType) return ZEMT_OK;
  if (out.imageType->compressionCount > ZEMT_FORMAT_MAX_COMPRESSIONS) return ZEMT_E_ARG;
  if (c.compression >= out.imageType->compressionCount) return ZEMT_E_RANGE;
  out.compression = &out.imageType->compressions[c.compression];
  return ZEMT_OK;
}

// String `index` of a format's name block; false when the block does not
// hold it with its terminator inside the block's stated length.
bool name_block_string(const ZemtFormatEntry &format, int index, std::string_view &out) {
  // The strings lie one after another, each with its terminator: in "AB\0CD\0", index 0 is "AB"
  // and index 1 is "CD". Index 2 starts at the block's end, finds no terminator and fails.
  if (format.nameBlock == nullptr) return false;
  std::string_view block(format.nameBlock, format.nameBlockLength);
  size_t start = 0;
  for (int i = 0;; ++i) {
    size_t end = block.find('\0', start);
    if (end == std::string_view::npos) return false;
    if (i == index) {
      out = block.substr(start, end - start);
      return true;
    }
    start = end + 1;
  }
}

// The entries answer lengths as int32_t, so a length that does not fit becomes an error instead of
// wrapping.
int32_t length_result(size_t length) { return length > size_t(INT32_MAX) ? ZEMT_E_ARG : int32_t(length); }

// Returns the full length even when the copy is cut, so a caller can tell: 10 characters into a
// size of 4 copies 3 and a terminator, and returns 10. A null buffer or a size of 0 only measures.
int32_t copy_narrow(std::string_view text, void *buffer, uintptr_t size) {
  if (buffer != nullptr && size > 0) {
    size_t n = text.size() < size - 1 ? text.size() : size_t(size - 1);
    std::memcpy(buffer, text.data(), n);
    static_cast<char *>(buffer)[n] = '\0';
  }
  return length_result(text.size());
}

// Table names are ANSI text, which is UTF-8 on this platform; bytes that are
// not UTF-8 come out as replacement characters.
int32_t copy_wide(std::string_view text, void *buffer, uintptr_t size) {
  // The replacement has to come first, because utf8to16 throws on malformed input.
  std::string valid = utf8::replace_invalid(std::string(text));
  std::u16string wide = utf8::utf8to16(valid);
  if (buffer != nullptr && size > 0) {
    // Here `size` counts UTF-16 units, terminator included, and so does the result.
    size_t n = wide.size() < size - 1 ? wide.size() : size_t(size - 1);
    auto *units = static_cast<char16_t *>(buffer);
    std::memcpy(units, wide.data(), n * sizeof(char16_t));
    units[n] = u'\0';
  }
  return length_result(wide.size());
}

// The callback fills a local descriptor, which reaches the caller's buffer only after its count is
// checked; on failure the buffer is untouched. Here `size` is in bytes, for wide callers too.
int32_t describe_choice(const Choice &c, const Reached &r, void *buffer, uintptr_t size,
                        ZemtFormatDescribeFn describe) {
  if (describe == nullptr || buffer == nullptr) return ZEMT_E_NULL;
  if (size < sizeof(ZemtFormatDescriptor)) return ZEMT_E_ARG;
  ZemtFormatSelection selection{c.format,        c.imageType,       c.compression,      r.format->formatId,
                                r.format->flags, r.imageType->code, r.compression->code};
  ZemtFormatDescriptor descriptor{};
  int32_t rc = describe(&selection, 0, &descriptor);
  // A negative answer goes back to the caller unchanged; other answers are dropped in favour of
  // the pair count.
  if (rc < 0) return rc;
  if (descriptor.count > sizeof(descriptor.pairs) / sizeof(descriptor.pairs[0])) return ZEMT_E_ARG;
  std::memcpy(buffer, &descriptor, sizeof(descriptor));
  return int32_t(descriptor.count);
}

int32_t format_item(uintptr_t what, uintptr_t choice, void *buffer, uintptr_t size, uint32_t *code, int32_t entries,
                    const ZemtFormatEntry *table, ZemtFormatDescribeFn describe, bool wide) {
  if (int32_t rc = check_table(entries, table); rc != ZEMT_OK) return rc;
  Choice c{};
  if (!decode_choice(choice, c)) return ZEMT_E_ARG;
  if (what > ZEMT_FORMAT_DESCRIPTOR) return ZEMT_E_ARG;
  // Only as much of the table is checked as the item needs, so a format's name can be read with
  // meaningless image type and compression indices.
  Depth depth = what <= ZEMT_FORMAT_PATTERN           ? Depth::Format
                : what == ZEMT_FORMAT_IMAGE_TYPE_NAME ? Depth::ImageType
                                                      : Depth::Compression;
  Reached r;
  if (int32_t rc = reach(entries, table, c, depth, r); rc != ZEMT_OK) return rc;

  std::string_view text;
  uint32_t itemCode = 0;
  switch (what) {
    case ZEMT_FORMAT_NAME:
    case ZEMT_FORMAT_PATTERN:
      // The item's value doubles as the string's index in the name block, so the constants and the
      // order of the strings must agree.
      if (!name_block_string(*r.format, int(what), text)) return ZEMT_E_ARG;
      itemCode = r.format->formatId;
      break;
    case ZEMT_FORMAT_IMAGE_TYPE_NAME:
      if (r.imageType->name == nullptr) return ZEMT_E_ARG;
      text = r.imageType->name;
      itemCode = r.imageType->code;
      break;
    case ZEMT_FORMAT_COMPRESSION_NAME:
      if (r.compression->name == nullptr) return ZEMT_E_ARG;
      text = r.compression->name;
      itemCode = r.compression->code;
      break;
    // The descriptor is binary, so it skips the text copy below and `wide` has no effect on it.
    // The code is stored only when the description succeeded.
    default: {
      int32_t rc = describe_choice(c, r, buffer, size, describe);
      if (rc >= 0 && code != nullptr) *code = r.compression->code;
      return rc;
    }
  }
  if (code != nullptr) *code = itemCode;
  // The wide copy builds strings and can throw, so it runs under guarded. The code has been stored
  // by then, whatever the copy returns.
  return guarded([&] { return wide ? copy_wide(text, buffer, size) : copy_narrow(text, buffer, size); });
}

}  // namespace

// Counts the items on one level beneath the choice. The index on the counted level and those below
// it are ignored, though the word must still decode.
ZEMT_API int32_t ZemtFormatCount(uintptr_t level, uintptr_t choice, uint16_t *preferred, int32_t entries,
                                 const ZemtFormatEntry *table) {
  if (int32_t rc = check_table(entries, table); rc != ZEMT_OK) return rc;
  Choice c{};
  if (!decode_choice(choice, c) || level > ZEMT_FORMAT_COUNT_COMPRESSIONS) return ZEMT_E_ARG;
  uint16_t first = 0;
  int32_t count = entries;
  Reached r;
  if (level == ZEMT_FORMAT_COUNT_IMAGE_TYPES) {
    if (int32_t rc = reach(entries, table, c, Depth::Format, r); rc != ZEMT_OK) return rc;
    // At Depth::Format reach stops before it looks at this count, so it is checked here, ahead of
    // the loop that depends on it.
    if (r.format->imageTypeCount > ZEMT_FORMAT_MAX_IMAGE_TYPES) return ZEMT_E_ARG;
    count = int32_t(r.format->imageTypeCount);
    for (int32_t i = 0; i < count; ++i) {
      // The first image type marked 1 wins; with none marked, the preferred index stays 0.
      if (r.format->imageTypes[i].first == 1) {
        first = uint16_t(i);
        break;
      }
    }
  } else if (level == ZEMT_FORMAT_COUNT_COMPRESSIONS) {
    if (int32_t rc = reach(entries, table, c, Depth::ImageType, r); rc != ZEMT_OK) return rc;
    // As above, reach has not checked the count one level below its depth.
    if (r.imageType->compressionCount > ZEMT_FORMAT_MAX_COMPRESSIONS) return ZEMT_E_ARG;
    count = int32_t(r.imageType->compressionCount);
  }
  // Written only on success; for formats and compressions it is 0.
  if (preferred != nullptr) *preferred = first;
  return count;
}

ZEMT_API int32_t ZemtFormatName(uintptr_t what, uintptr_t choice, void *buffer, uintptr_t size, uint32_t *code,
                                int32_t entries, const ZemtFormatEntry *table, ZemtFormatDescribeFn describe) {
  return format_item(what, choice, buffer, size, code, entries, table, describe, false);
}

ZEMT_API int32_t GetFormatNameProcExW(uintptr_t what, uintptr_t choice, void *buffer, uintptr_t size, uint32_t *code,
                                      int32_t entries, const ZemtFormatEntry *table, ZemtFormatDescribeFn describe,
                                      uint32_t wide) {
  // Values other than 0 and 1 are refused before the table is looked at.
  if (wide > 1) return ZEMT_E_ARG;
  return format_item(what, choice, buffer, size, code, entries, table, describe, wide == 1);
}
