/*
 * Converts arrays of values between field types. Each value is loaded into a Value, which keeps it
 * as an integer, a fraction or a double, and is then stored in the target type, so a new type
 * needs a case in load and store rather than one for each pair. Equal types and pairs of one-byte
 * types skip this and are copied as bytes.
 */
#include "value_types.h"

#include <cmath>
#include <cstring>

#include "zemtiffn.h"

namespace zemt {
namespace {

// One value on its way between two types.
struct Value {
  // Tells which members count: num alone for kInt, num and den for kRational, real for kReal.
  enum Kind { kInt, kRational, kReal } kind = kInt;
  int64_t num = 0;  // the integer, or the numerator
  int64_t den = 1;
  double real = 0;
};

template <typename T>
T load_as(const unsigned char *p) {
  T v;
  // Copied rather than read through a cast pointer, since a caller's buffer need not be aligned
  // for T.
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <typename T>
void store_as(unsigned char *p, T v) {
  std::memcpy(p, &v, sizeof v);
}

Value load(uint32_t type, const unsigned char *p) {
  Value v;
  switch (type) {
    case ZEMT_TYPE_SHORT:
    case ZEMT_TYPE_UTF16: v.num = load_as<uint16_t>(p); break;
    case ZEMT_TYPE_LONG:
    case ZEMT_TYPE_IFD: v.num = load_as<uint32_t>(p); break;
    case ZEMT_TYPE_SBYTE: v.num = load_as<int8_t>(p); break;
    case ZEMT_TYPE_SSHORT: v.num = load_as<int16_t>(p); break;
    case ZEMT_TYPE_SLONG: v.num = load_as<int32_t>(p); break;
    case ZEMT_TYPE_RATIONAL:
      v.kind = Value::kRational;
      v.num = load_as<uint32_t>(p);
      // A denominator of 0 is kept as it is; to_int and to_real test for it before they divide.
      v.den = load_as<uint32_t>(p + 4);
      break;
    case ZEMT_TYPE_SRATIONAL:
      v.kind = Value::kRational;
      v.num = load_as<int32_t>(p);
      v.den = load_as<int32_t>(p + 4);
      break;
    case ZEMT_TYPE_FLOAT:
      v.kind = Value::kReal;
      v.real = load_as<float>(p);
      break;
    case ZEMT_TYPE_DOUBLE:
      v.kind = Value::kReal;
      v.real = load_as<double>(p);
      break;
    // Types without a case of their own, unknown ones included, read as one unsigned byte.
    default: v.num = *p; break;
  }
  return v;
}

// A double outside the range of int64 is undefined to cast; clamp it first.
int64_t real_to_int(double r) {
  if (std::isnan(r)) return 0;
  if (r >= 9.2e18) return INT64_MAX;
  if (r <= -9.2e18) return INT64_MIN;
  return static_cast<int64_t>(r);
}

int64_t to_int(const Value &v) {
  switch (v.kind) {
    // Division drops the fraction toward zero, so -7/2 gives -3.
    case Value::kRational: return v.den == 0 ? 0 : v.num / v.den;
    case Value::kReal: return real_to_int(v.real);
    default: return v.num;
  }
}

double to_real(const Value &v) {
  switch (v.kind) {
    case Value::kRational: return v.den == 0 ? 0.0 : static_cast<double>(v.num) / static_cast<double>(v.den);
    case Value::kReal: return v.real;
    default: return static_cast<double>(v.num);
  }
}

// The nearest fraction with a power-of-ten denominator whose numerator still
// fits the 32-bit field (`limit` = largest numerator).
void real_to_rational(double r, double limit, int64_t &num, int64_t &den) {
  num = 0;
  den = 1;
  if (std::isnan(r)) return;
  // The lower bound is one further out because a signed field reaches -2147483648. Values at or
  // past either bound are clamped over denominator 1.
  if (r >= limit || r <= -limit - 1) {
    num = r > 0 ? static_cast<int64_t>(limit) : static_cast<int64_t>(-limit - 1);
    return;
  }
  // The denominator grows tenfold until the product is whole, the next step would pass the limit,
  // or it reaches 1000000000. 0.25 goes through 2.5 to 25 and gives 25/100; the fraction is not
  // reduced.
  int64_t d = 1;
  while (d < 1000000000 && std::fabs(r * d * 10) <= limit && r * d != std::floor(r * d)) d *= 10;
  num = static_cast<int64_t>(std::llround(r * static_cast<double>(d)));
  den = d;
}

void to_rational(const Value &v, bool is_signed, int64_t &num, int64_t &den) {
  switch (v.kind) {
    case Value::kRational:
      num = v.num;
      den = v.den;
      return;
    case Value::kReal:
      // An unsigned fraction has no negative values, so they become 0/1.
      if (!is_signed && v.real < 0) {
        num = 0;
        den = 1;
        return;
      }
      real_to_rational(v.real, is_signed ? 2147483647.0 : 4294967295.0, num, den);
      return;
    default:
      num = v.num;
      den = 1;
      return;
  }
}

void store(uint32_t type, const Value &v, unsigned char *p) {
  int64_t num = 0;
  int64_t den = 1;
  switch (type) {
    case ZEMT_TYPE_SHORT:
    case ZEMT_TYPE_UTF16:
    // Only the low 16 bits are kept: 70000 is stored as 4464. Signed and unsigned targets share
    // the cast because -1 and 65535 have the same bits.
    case ZEMT_TYPE_SSHORT: store_as(p, static_cast<uint16_t>(to_int(v))); break;
    case ZEMT_TYPE_LONG:
    case ZEMT_TYPE_IFD:
    case ZEMT_TYPE_SLONG: store_as(p, static_cast<uint32_t>(to_int(v))); break;
    case ZEMT_TYPE_RATIONAL:
    case ZEMT_TYPE_SRATIONAL:
      to_rational(v, type == ZEMT_TYPE_SRATIONAL, num, den);
      store_as(p, static_cast<uint32_t>(num));
      store_as(p + 4, static_cast<uint32_t>(den));
      break;
    case ZEMT_TYPE_FLOAT: store_as(p, static_cast<float>(to_real(v))); break;
    case ZEMT_TYPE_DOUBLE: store_as(p, to_real(v)); break;
    default: *p = static_cast<unsigned char>(to_int(v)); break;
  }
}

}  // namespace

size_t type_size(uint32_t type) { return ZemtTypeSize(type); }

uint32_t held_type(uint32_t type) { return type == ZEMT_TYPE_ASCII ? uint32_t{ZEMT_TYPE_UTF16} : type; }

void convert(uint32_t from, const void *src, uint32_t to, void *dst, size_t count) {
  const size_t from_size = type_size(from);
  const size_t to_size = type_size(to);
  // One-byte types share their bits whatever their sign.
  if (from == to || (from_size == 1 && to_size == 1)) {
    // Keeps every bit, such as a fraction's zero denominator. The two buffers must not overlap.
    std::memcpy(dst, src, count * to_size);
    return;
  }
  const auto *s = static_cast<const unsigned char *>(src);
  auto *d = static_cast<unsigned char *>(dst);
  for (size_t i = 0; i < count; ++i) store(to, load(from, s + i * from_size), d + i * to_size);
}

bool is_zero(uint32_t type, const void *p) {
  const Value v = load(type, static_cast<const unsigned char *>(p));
  switch (v.kind) {
    // Only the numerator counts: 0/0 is zero, while 5/0 is not, although to_int turns it into 0.
    case Value::kRational: return v.num == 0;
    // Negative zero counts as zero, NaN does not.
    case Value::kReal: return v.real == 0.0;
    default: return v.num == 0;
  }
}

}  // namespace zemt
