#include "tools/zemtiff/value_parse.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "tools/zemtiff/tag_names.h"
#include "tools/zemtiff/tool_error.h"
#include "zemtiffn.h"

namespace zemtiff {
namespace {

// A decimal keeps this many digits after the point as a fraction.
constexpr int kMaxDecimals = 9;

// Both ends are allowed values. 64 bits hold the unsigned 32-bit maximum and the negative minimums
// alike.
struct Limits {
  int64_t low;
  int64_t high;
};

[[noreturn]] void bad(const std::string &word, uint32_t type, const std::string &command) {
  throw UsageError{"\"" + word + "\" is no " + value_type_label(type) + " value", command};
}

// T alone decides how many bytes are written, so callers cast to the stored width first.
template <typename T>
void append(std::vector<uint8_t> &bytes, T value) {
  uint8_t raw[sizeof(T)];
  std::memcpy(raw, &value, sizeof(T));
  bytes.insert(bytes.end(), raw, raw + sizeof(T));
}

// The whole word must be used up: "12x" and "0x10" stop early and fail, as do a leading space or
// "+".
bool whole_number(const std::string &text, int64_t *out) {
  const char *end = text.data() + text.size();
  auto [at, ec] = std::from_chars(text.data(), end, *out);
  return ec == std::errc() && at == end && !text.empty();
}

// from_chars also reads "inf" and "nan", which the isfinite() test turns away.
bool decimal(const std::string &text, double *out) {
  const char *end = text.data() + text.size();
  auto [at, ec] = std::from_chars(text.data(), end, *out);
  return ec == std::errc() && at == end && !text.empty() && std::isfinite(*out);
}

Limits integer_limits(uint32_t type) {
  switch (type) {
    case ZEMT_TYPE_BYTE: return {0, std::numeric_limits<uint8_t>::max()};
    case ZEMT_TYPE_SBYTE: return {std::numeric_limits<int8_t>::min(), std::numeric_limits<int8_t>::max()};
    case ZEMT_TYPE_SHORT: return {0, std::numeric_limits<uint16_t>::max()};
    case ZEMT_TYPE_SSHORT: return {std::numeric_limits<int16_t>::min(), std::numeric_limits<int16_t>::max()};
    case ZEMT_TYPE_SLONG: return {std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()};
    default: return {0, std::numeric_limits<uint32_t>::max()};
  }
}

// The caller has checked the range, so the cast loses nothing: an SSHORT of -1 becomes 0xFFFF, its
// two's complement form.
void append_integer(std::vector<uint8_t> &bytes, uint32_t type, int64_t n) {
  switch (ZemtTypeSize(type)) {
    case 1: append(bytes, static_cast<uint8_t>(n)); break;
    case 2: append(bytes, static_cast<uint16_t>(n)); break;
    default: append(bytes, static_cast<uint32_t>(n)); break;
  }
}

// N/D, or a decimal made a fraction over a power of ten.
bool fraction(const std::string &word, bool isSigned, int64_t *numerator, int64_t *denominator) {
  // N/D is kept as written, so 600/2 is not reduced. A sign may stand only on the numerator, whose
  // range append_rational() checks.
  const size_t slash = word.find('/');
  if (slash != std::string::npos) {
    return whole_number(word.substr(0, slash), numerator) && whole_number(word.substr(slash + 1), denominator) &&
           *denominator > 0;
  }
  double value = 0;
  if (!decimal(word, &value)) return false;
  const size_t point = word.find('.');
  int decimals = point == std::string::npos ? 0 : static_cast<int>(word.size() - point - 1);
  if (decimals > kMaxDecimals) decimals = kMaxDecimals;
  *denominator = 1;
  // With at most nine decimals this stops at 1000000000, which fits a signed 32-bit denominator
  // too.
  for (int i = 0; i < decimals; ++i) *denominator *= 10;
  *numerator = std::llround(value * static_cast<double>(*denominator));
  // Drops trailing zeros: "72.50" gives 7250/100, then 725/10. A zero value ends as 0/1.
  while (*denominator > 1 && *numerator % 10 == 0) {
    *numerator /= 10;
    *denominator /= 10;
  }
  return isSigned || *numerator >= 0;
}

void append_rational(std::vector<uint8_t> &bytes, uint32_t type, const std::string &word, const std::string &command) {
  const bool isSigned = type == ZEMT_TYPE_SRATIONAL;
  int64_t numerator = 0, denominator = 1;
  const Limits limits = integer_limits(isSigned ? ZEMT_TYPE_SLONG : ZEMT_TYPE_LONG);
  if (!fraction(word, isSigned, &numerator, &denominator) || numerator < limits.low || numerator > limits.high ||
      denominator > limits.high) {
    bad(word, type, command);
  }
  // The numerator goes first, four bytes each; a negative one keeps its bit pattern.
  append(bytes, static_cast<uint32_t>(numerator));
  append(bytes, static_cast<uint32_t>(denominator));
}

}  // namespace

ParsedValues parse_values(uint32_t type, const std::vector<std::string> &words, const std::string &command) {
  ParsedValues out;
  // A field type of no known width (a damaged entry's, or another format's)
  // has no values a word could stand for.
  if (value_type_name(type) == nullptr) {
    throw UsageError{"values of " + value_type_label(type) + " cannot be given: name a type with --type", command};
  }
  if (type == ZEMT_TYPE_ASCII) {
    std::string text;
    for (const std::string &w : words) text += (text.empty() ? "" : " ") + w;
    out.bytes.assign(text.begin(), text.end());
    out.bytes.push_back(0);
    return out;
  }
  for (const std::string &word : words) {
    if (type == ZEMT_TYPE_RATIONAL || type == ZEMT_TYPE_SRATIONAL) {
      append_rational(out.bytes, type, word, command);
    } else if (type == ZEMT_TYPE_FLOAT || type == ZEMT_TYPE_DOUBLE) {
      double value = 0;
      if (!decimal(word, &value)) bad(word, type, command);
      if (type == ZEMT_TYPE_FLOAT) append(out.bytes, static_cast<float>(value));
      if (type == ZEMT_TYPE_DOUBLE) append(out.bytes, value);
    } else if (type == ZEMT_TYPE_UTF16 || type == ZEMT_TYPE_IFD) {
      throw UsageError{"values of type " + value_type_label(type) + " cannot be set", command};
    } else {
      int64_t n = 0;
      const Limits limits = integer_limits(type);
      if (!whole_number(word, &n) || n < limits.low || n > limits.high) bad(word, type, command);
      append_integer(out.bytes, type, n);
    }
    ++out.count;
  }
  return out;
}

}  // namespace zemtiff
