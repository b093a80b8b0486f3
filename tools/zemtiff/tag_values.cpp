/*
 * Renders a tag's values as text for display. The type, count and flags pick the path: data still
 * in the file, text, or numbers, which are formatted one by one and followed by the name of a
 * known code. Text and numbers are cut at fixed limits with a note of how much was left out, and a
 * failed read of them gives a fixed word instead of an error.
 */
#include "tools/zemtiff/tag_values.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/text.h"
#include "support/tags.h"
#include "support/tiff_vocabulary.h"
#include "tools/zemtiff/code_names.h"

namespace zemtiff {
namespace {

// A count of 100 with 64 shown gives " ... (36 more)"; nothing is added when the whole was shown.
std::string more(uint32_t count, uint32_t shown) {
  if (count <= shown) return {};
  return " ... (" + std::to_string(count - shown) + " more)";
}

std::string quoted(const std::string &text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7F) {
      // A newline becomes \x0A, so the text stays on one line; bytes of 0x80 and up pass
      // unchanged. The four characters and their NUL fit in esc.
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\x%02X", c);
      out += esc;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// ASCII: the bytes as they stand (a NUL between strings shows as \x00); the
// terminating NUL is not shown.
std::string describe_ascii(ZemtTag *tag, uint32_t count) {
  uint32_t shown = count < kMaxTextShown ? count : kMaxTextShown;
  std::string text(shown, '\0');
  if (shown > 0 && ZemtTagGetValues(tag, 0, ZEMT_TYPE_ASCII, shown, text.data()) != 0) return "(unreadable)";
  uint32_t total = count;
  // The last byte read is the end of the text only if nothing was cut. Both counts drop together:
  // for "abcd" and its NUL, 5 becomes 4 in each and no remainder is noted.
  if (shown == count && !text.empty() && text.back() == '\0') {
    text.pop_back();
    --total;
    --shown;
  }
  return quoted(text) + more(total, shown);
}

// Takes the same course as describe_ascii in 16-bit units: the limit and the remainder count
// units, not converted bytes.
std::string describe_utf16(ZemtTag *tag, uint32_t count) {
  uint32_t shown = count < kMaxTextShown ? count : kMaxTextShown;
  std::u16string units(shown, u'\0');
  if (shown > 0 && ZemtTagGetValues(tag, 0, ZEMT_TYPE_UTF16, shown, units.data()) != 0) return "(unreadable)";
  uint32_t total = count;
  if (shown == count && !units.empty() && units.back() == u'\0') {
    units.pop_back();
    --total;
    --shown;
  }
  return quoted(platform::utf16_to_ansi(units)) + more(total, shown);
}

// " (0.5)": a fraction also as the number it stands for; nothing for 0/0.
std::string decimal_text(uint32_t type, uint32_t a, uint32_t b) {
  // Any zero denominator goes without a decimal, so 5/0 prints as it stands.
  if (b == 0) return {};
  char out[40];
  std::snprintf(out, sizeof out, " (%.10g)", rational_value(type, a, b));
  return out;
}

// Expects the type that read_type chose, which is why the narrow integer types have no case of
// their own.
std::string format_value(uint32_t type, const uint8_t *v) {
  char out[64];
  uint32_t a = 0, b = 0;
  switch (type) {
    case ZEMT_TYPE_RATIONAL:
    case ZEMT_TYPE_SRATIONAL:
      // Copied out because v points into a byte buffer, where a wider value must not be read
      // through a cast pointer.
      std::memcpy(&a, v, 4);
      std::memcpy(&b, v + 4, 4);
      if (type == ZEMT_TYPE_RATIONAL) {
        std::snprintf(out, sizeof out, "%u/%u", a, b);
      } else {
        std::snprintf(out, sizeof out, "%d/%d", static_cast<int32_t>(a), static_cast<int32_t>(b));
      }
      return out + decimal_text(type, a, b);
    case ZEMT_TYPE_FLOAT: {
      float f;
      std::memcpy(&f, v, 4);
      std::snprintf(out, sizeof out, "%g", static_cast<double>(f));
      return out;
    }
    case ZEMT_TYPE_DOUBLE: {
      double d;
      std::memcpy(&d, v, 8);
      std::snprintf(out, sizeof out, "%g", d);
      return out;
    }
    case ZEMT_TYPE_SLONG: {
      int32_t s;
      std::memcpy(&s, v, 4);
      return std::to_string(s);
    }
    case ZEMT_TYPE_LONG: std::memcpy(&a, v, 4); return std::to_string(a);
    default: std::snprintf(out, sizeof out, "0x%02X", v[0]); return out;
  }
}

// The type the values are asked in: integers widen to 32 bits (signed ones
// to SLONG), the rest come as stored.
uint32_t read_type(uint32_t type) {
  switch (type) {
    case ZEMT_TYPE_BYTE:
    case ZEMT_TYPE_SHORT:
    case ZEMT_TYPE_LONG:
    case ZEMT_TYPE_IFD: return ZEMT_TYPE_LONG;
    case ZEMT_TYPE_SBYTE:
    case ZEMT_TYPE_SSHORT:
    case ZEMT_TYPE_SLONG: return ZEMT_TYPE_SLONG;
    default: return type;
  }
}

// " (LZW)" after a value that is a known code of its tag.
std::string code_text(uint32_t id, uint32_t type, const uint8_t *v) {
  // Unsigned integers have been widened to LONG by now, so this lets them through and keeps signed
  // values and fractions out.
  if (type != ZEMT_TYPE_LONG) return {};
  uint32_t value = 0;
  std::memcpy(&value, v, 4);
  const char *name = code_name(id, value);
  return name ? std::string(" (") + name + ")" : std::string();
}

std::string describe_numbers(ZemtTag *tag, uint32_t type, uint32_t count) {
  uint32_t shown = count < kMaxValuesShown ? count : kMaxValuesShown;
  uint32_t asked = read_type(type);
  // The size is that of the type asked for, not the stored one: 3 SHORT values are read as LONG
  // and take 12 bytes.
  uint32_t size = ZemtTypeSize(asked);
  std::vector<uint8_t> values(static_cast<size_t>(shown) * size);
  // Type 0 asks for the values as stored, for the types without a conversion.
  uint32_t request = asked == type && asked != ZEMT_TYPE_LONG && asked != ZEMT_TYPE_SLONG ? 0 : asked;
  if (shown > 0 && ZemtTagGetValues(tag, 0, request, shown, values.data()) != 0) return "(unreadable)";
  std::string out;
  for (uint32_t i = 0; i < shown; ++i) {
    if (i > 0) out += ' ';
    uint8_t *v = values.data() + static_cast<size_t>(i) * size;
    // Converted inside the buffer, so that the value and the code name below both use the TIFF
    // numbering.
    if (tag_id(tag) == tiff::kTagOrientation && asked == ZEMT_TYPE_LONG) {
      uint32_t orientation = 0;
      std::memcpy(&orientation, v, 4);
      orientation = orientation_from_list(orientation);
      std::memcpy(v, &orientation, 4);
    }
    out += format_value(asked, v) + code_text(tag_id(tag), asked, v);
  }
  return out + more(count, shown);
}

std::string describe_in_file(ZemtTag *tag, uint32_t type) {
  uint32_t count = 0, field = 0;
  ZemtTagGetCount(tag, &count);
  ZemtTagGetValues(tag, 0, ZEMT_TYPE_LONG, 1, &field);
  // Computed in 64 bits, since a size times a 32-bit count can exceed 32 bits. Two SHORT values
  // make 4 bytes and sit in the field; three make 6 and lie at an offset.
  uint64_t bytes = static_cast<uint64_t>(ZemtTypeSize(type)) * count;
  char out[96];
  // Data of up to 4 bytes sit in the entry itself: the field is the value.
  if (bytes <= 4) {
    std::snprintf(out, sizeof out, "in the entry's value field 0x%08X", field);
  } else {
    std::snprintf(out, sizeof out, "in file at offset %u", field);
  }
  return out;
}

}  // namespace

double rational_value(uint32_t type, uint32_t numerator, uint32_t denominator) {
  // 0 stands in for an undefined quotient; a caller that must tell it from a true 0 looks at the
  // denominator, as decimal_text does.
  if (denominator == 0) return 0;
  if (type == ZEMT_TYPE_SRATIONAL) {
    // Both words are reread as signed: 0xFFFFFFFF over 2 gives -0.5.
    return static_cast<double>(static_cast<int32_t>(numerator)) / static_cast<int32_t>(denominator);
  }
  return static_cast<double>(numerator) / denominator;
}

std::string describe_values(ZemtTag *tag) {
  uint32_t type = 0, count = 0, flags = 0;
  ZemtTagGetType(tag, &type);
  ZemtTagGetCount(tag, &count);
  ZemtTagGetFlags(tag, &flags);
  // Tested before count and type, since for such a tag the entry's field is described instead of
  // loaded values.
  if (flags & ZEMT_FLAG_IN_FILE) return describe_in_file(tag, type);
  if (count == 0) return "(no values)";
  if (type == ZEMT_TYPE_ASCII) return describe_ascii(tag, count);
  if (type == ZEMT_TYPE_UTF16 || (flags & ZEMT_FLAG_UTF16)) return describe_utf16(tag, count);
  return describe_numbers(tag, type, count);
}

}  // namespace zemtiff
