/*
 * Turns tag values from the engine's layout into Python objects and back. Reading goes through
 * tag_value, which picks text, bytes or numbers by the tag's type. Writing goes through
 * encode_tag_value, which sorts the value into a Kind, settles on a type that can hold it and lays
 * out the bytes in host order. Both directions handle Python objects and so need the interpreter
 * lock. The two halves mirror each other: a type or mapping changed in one has to change in the
 * other.
 */
#include "tag_values.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "host_error.h"
#include "support/tiff_vocabulary.h"
#include "tools/zemtiff/code_names.h"
#include "tools/zemtiff/tag_names.h"

namespace zempy {
namespace {

// fractions.Fraction, looked up once and kept for the life of the process
// (never released: the interpreter may be gone when statics die).
py::handle fraction_class() {
  // The pointer is kept static, not the object, so no destructor runs at exit.
  static py::object *cls = new py::object(py::module_::import("fractions").attr("Fraction"));
  return *cls;
}

// Copies because a string's buffer need not be aligned for T. `index` counts values, not bytes:
// index 3 of a uint16_t reads bytes 6 and 7. There is no bounds check, so the caller must stay
// within the tag's count.
template <typename T>
T load(const std::string &bytes, size_t index) {
  T v;
  std::memcpy(&v, bytes.data() + index * sizeof(T), sizeof(T));
  return v;
}

// The reverse of load: appends the value in host order, as the engine keeps it.
template <typename T>
void store(std::string &bytes, T v) {
  bytes.append(reinterpret_cast<const char *>(&v), sizeof(T));
}

// BYTE is left out on purpose: its values read as Python bytes, and the encoding functions give it
// a branch of its own.
bool is_integer_type(uint32_t type) {
  switch (type) {
    case ZEMT_TYPE_SHORT:
    case ZEMT_TYPE_LONG:
    case ZEMT_TYPE_SBYTE:
    case ZEMT_TYPE_SSHORT:
    case ZEMT_TYPE_SLONG:
    case ZEMT_TYPE_IFD: return true;
    default: return false;
  }
}

// The load type decides the sign: the bytes FF FF are 65535 as SHORT and -1 as SSHORT. LONG and
// IFD take the default, and int64_t holds the results of all the cases.
int64_t integer_at(const RawTag &tag, size_t k) {
  switch (tag.type) {
    case ZEMT_TYPE_SHORT: return load<uint16_t>(tag.bytes, k);
    case ZEMT_TYPE_SSHORT: return load<int16_t>(tag.bytes, k);
    case ZEMT_TYPE_SBYTE: return load<int8_t>(tag.bytes, k);
    case ZEMT_TYPE_SLONG: return load<int32_t>(tag.bytes, k);
    default: return load<uint32_t>(tag.bytes, k);
  }
}

py::object rational_at(const RawTag &tag, size_t k) {
  const bool sign = tag.type == ZEMT_TYPE_SRATIONAL;
  // A rational is two 32-bit words, so value 1 is made of words 2 and 3. Both are loaded unsigned
  // and given their sign afterwards.
  const uint32_t n = load<uint32_t>(tag.bytes, 2 * k), d = load<uint32_t>(tag.bytes, 2 * k + 1);
  const int64_t num = sign ? int64_t{static_cast<int32_t>(n)} : int64_t{n};
  const int64_t den = sign ? int64_t{static_cast<int32_t>(d)} : int64_t{d};
  // No Fraction has a denominator 0: such a value reads as the float it
  // would divide to.
  if (den == 0) {
    // 0/0 reads as NaN, 5/0 as infinity and -5/0 as minus infinity.
    return py::float_(num == 0 ? std::nan("") : num > 0 ? HUGE_VAL : -HUGE_VAL);
  }
  // Fraction reduces to lowest terms: 720000/10000 reads as 72 and would be written back as 72/1.
  return fraction_class()(num, den);
}

py::object number_at(const RawTag &tag, size_t k) {
  switch (tag.type) {
    case ZEMT_TYPE_RATIONAL:
    case ZEMT_TYPE_SRATIONAL: return rational_at(tag, k);
    case ZEMT_TYPE_FLOAT: return py::float_(static_cast<double>(load<float>(tag.bytes, k)));
    case ZEMT_TYPE_DOUBLE: return py::float_(load<double>(tag.bytes, k));
    default: break;
  }
  int64_t v = integer_at(tag, k);
  // The tag list numbers orientations in its own way. encode_elements maps them back when writing,
  // so the two calls must stay a pair.
  if (tag.id == tiff::kTagOrientation) v = zemtiff::orientation_from_list(static_cast<uint32_t>(v));
  return py::int_(v);
}

// The text of a tag without its terminating NUL; NULs within it stay.
py::object text_value(const RawTag &tag, bool utf16) {
  if (utf16) {
    std::u16string units(tag.bytes.size() / 2, u'\0');
    std::memcpy(units.data(), tag.bytes.data(), units.size() * 2);
    // One NUL is taken off, no more, so a text stored with two keeps one of them.
    if (!units.empty() && units.back() == u'\0') units.pop_back();
    // Naming the byte order outright makes Python keep a leading byte order mark as a character
    // instead of acting on it.
    int order = std::endian::native == std::endian::little ? -1 : 1;
    PyObject *s = PyUnicode_DecodeUTF16(reinterpret_cast<const char *>(units.data()),
                                        static_cast<Py_ssize_t>(units.size() * 2), "surrogatepass", &order);
    if (s == nullptr) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(s);
  }
  std::string text = tag.bytes;
  if (!text.empty() && text.back() == '\0') text.pop_back();
  // ASCII by the letter; UTF-8 in practice; any other byte as Latin-1.
  PyObject *s = PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), nullptr);
  if (s == nullptr) {
    // The failed decoding has left a Python error set, which must go before the next call. Latin-1
    // has a character for each byte, so a lone E9 reads as "é".
    PyErr_Clear();
    s = PyUnicode_DecodeLatin1(text.data(), static_cast<Py_ssize_t>(text.size()), nullptr);
  }
  if (s == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::object>(s);
}

// ---- encoding -------------------------------------------------------------------

enum class Kind { Text, Bytes, Integer, Fraction, Float, Other };

// The Python type alone decides, not the value: 2.0 is a Float. A bool counts as Integer, since it
// is a subclass of int.
Kind kind_of(const py::handle &v) {
  if (py::isinstance<py::str>(v)) return Kind::Text;
  if (py::isinstance<py::bytes>(v) || py::isinstance<py::bytearray>(v) || py::isinstance<py::memoryview>(v)) {
    return Kind::Bytes;
  }
  if (py::isinstance<py::int_>(v)) return Kind::Integer;
  if (py::isinstance<py::float_>(v)) return Kind::Float;
  if (py::isinstance(v, fraction_class())) return Kind::Fraction;
  return Kind::Other;
}

std::string type_words(uint32_t type) {
  const char *name = zemtiff::value_type_name(type);
  return name != nullptr ? name : "type " + std::to_string(type);
}

[[noreturn]] void does_not_fit(const std::string &what, uint32_t type) {
  throw BadValue(what + " does not fit a tag of type " + type_words(type));
}

// Integers beyond 64 bits set `overflow`, so that is tested along with the range. The error
// carries the overflow mark and becomes OverflowError, not TypeError.
int64_t integer_of(const py::handle &v, int64_t low, int64_t high, uint32_t type) {
  int overflow = 0;
  const long long n = PyLong_AsLongLongAndOverflow(v.ptr(), &overflow);
  if (overflow != 0 || n < low || n > high) {
    throw BadValue(py::str(v).cast<std::string>() + " is out of the range of type " + type_words(type), true);
  }
  return n;
}

struct Range {
  int64_t low, high;
};

// For the rational types this is the range of one half: store_rational checks the numerator
// against both ends and takes `high` as the largest denominator.
Range range_of(uint32_t type) {
  switch (type) {
    case ZEMT_TYPE_BYTE: return {0, 0xFF};
    case ZEMT_TYPE_SHORT: return {0, 0xFFFF};
    case ZEMT_TYPE_SBYTE: return {-0x80, 0x7F};
    case ZEMT_TYPE_SSHORT: return {-0x8000, 0x7FFF};
    case ZEMT_TYPE_SLONG:
    // Without the LL suffix the literal would be unsigned in 32 bits, and its negation would come
    // out positive.
    case ZEMT_TYPE_SRATIONAL: return {-0x80000000LL, 0x7FFFFFFF};
    default: return {0, 0xFFFFFFFFLL};
  }
}

// Expects a value already within range_of, since the casts cut higher bits off silently. Negative
// numbers keep their two's complement bits: -2 as SSHORT is stored as FFFE, which integer_at reads
// as -2 again.
void store_integer(std::string &out, uint32_t type, int64_t v) {
  switch (type) {
    case ZEMT_TYPE_BYTE:
    case ZEMT_TYPE_SBYTE: store(out, static_cast<uint8_t>(v)); return;
    case ZEMT_TYPE_SHORT:
    case ZEMT_TYPE_SSHORT: store(out, static_cast<uint16_t>(v)); return;
    default: store(out, static_cast<uint32_t>(v)); return;
  }
}

// A number as numerator and denominator within the type's range; a float
// or a fraction too fine for 32 bits takes the closest that fits.
void store_rational(std::string &out, uint32_t type, const py::handle &v) {
  const Range r = range_of(type);
  py::object f = fraction_class()(v);
  // The float 0.1 is exactly a fraction over 2 to the power of 55; limited to 32 bits it becomes
  // 1/10.
  if (py::int_(f.attr("denominator")).cast<int64_t>() > r.high) f = f.attr("limit_denominator")(r.high);
  // A Fraction carries its sign in the numerator, so -1/2 fails here for RATIONAL, whose range
  // starts at 0.
  const int64_t num = integer_of(f.attr("numerator"), r.low, r.high, type);
  const int64_t den = py::int_(f.attr("denominator")).cast<int64_t>();
  store(out, static_cast<uint32_t>(num));
  store(out, static_cast<uint32_t>(den));
}

double as_double(const py::handle &v) {
  const double d = PyFloat_AsDouble(v.ptr());
  // -1.0 is both a proper value and the mark of a failure, so Python must be asked which it is.
  if (d == -1.0 && PyErr_Occurred()) throw py::error_already_set();
  return d;
}

std::string bytes_of(const py::handle &v) {
  // Copies the content of a bytearray or memoryview too, and returns a new reference, which is why
  // it is stolen and not borrowed.
  auto bytes = py::reinterpret_steal<py::object>(PyBytes_FromObject(v.ptr()));
  if (!bytes) throw py::error_already_set();
  return bytes.cast<std::string>();
}

// Judges the kind of value alone; ranges are checked while encoding. Integers may go into rational
// and floating types, but a float is refused for an integer type even when it is whole, so nothing
// is rounded unasked.
bool fits(uint32_t type, Kind kind) {
  switch (type) {
    case ZEMT_TYPE_ASCII:
    case ZEMT_TYPE_UTF16: return kind == Kind::Text;
    case ZEMT_TYPE_BYTE: return kind == Kind::Bytes || kind == Kind::Integer;
    case ZEMT_TYPE_RATIONAL:
    case ZEMT_TYPE_SRATIONAL:
    case ZEMT_TYPE_FLOAT:
    case ZEMT_TYPE_DOUBLE: return kind == Kind::Integer || kind == Kind::Fraction || kind == Kind::Float;
    default:
      if (is_integer_type(type)) return kind == Kind::Integer;
      return kind == Kind::Bytes;  // a type the engine does not know holds bytes
  }
}

// Gives borrowed handles, so `value` must outlive the result. Tuples and lists are spread; another
// iterable stays one element, whose kind is then refused.
std::vector<py::handle> elements_of(const py::handle &value) {
  std::vector<py::handle> out;
  if (py::isinstance<py::tuple>(value) || py::isinstance<py::list>(value)) {
    for (py::handle v : value) out.push_back(v);
  } else {
    out.push_back(value);
  }
  return out;
}

// Every element of one kind that `fits` can judge: integers mixed with
// fractions or floats count as the wider of them.
std::optional<Kind> common_kind(const std::vector<py::handle> &elements) {
  // Stays empty both for no elements and for kinds that do not mix, so the caller has to test for
  // an empty list itself.
  std::optional<Kind> kind;
  for (py::handle v : elements) {
    Kind k = kind_of(v);
    if (!kind || *kind == k) {
      kind = k;
      continue;
    }
    const bool numbers = (k == Kind::Integer || k == Kind::Fraction || k == Kind::Float) &&
                         (*kind == Kind::Integer || *kind == Kind::Fraction || *kind == Kind::Float);
    if (!numbers) return std::nullopt;
    // Float wins over Fraction and Fraction over Integer: (1, Fraction(1, 2)) counts as Fraction,
    // and adding 0.5 makes it Float.
    if (k == Kind::Float || *kind == Kind::Float) {
      kind = Kind::Float;
    } else {
      kind = Kind::Fraction;
    }
  }
  return kind;
}

bool any_negative(const std::vector<py::handle> &elements) {
  for (py::handle v : elements) {
    if (py::bool_(v < py::int_(0))) return true;
  }
  return false;
}

// Picks the smallest of SHORT, LONG, SSHORT and SLONG by sign and size: 40000 gives SHORT, 70000
// gives LONG, -1 gives SSHORT, and (-1, 40000) gives SLONG. BYTE is not considered. 5000000000
// also gives LONG here and is refused later by integer_of.
uint32_t integer_type_for(const std::vector<py::handle> &elements) {
  bool negative = false;
  bool wide = false;
  for (py::handle v : elements) {
    int overflow = 0;
    const long long n = PyLong_AsLongLongAndOverflow(v.ptr(), &overflow);
    if (overflow != 0) throw BadValue(py::str(v).cast<std::string>() + " is out of the range of any tag type", true);
    negative = negative || n < 0;
    // This is the limit of SSHORT, so it matters just when some value is negative; without one,
    // the loop below tests against 65535.
    wide = wide || n > 0x7FFF || n < -0x8000;
  }
  if (negative) return wide ? ZEMT_TYPE_SLONG : ZEMT_TYPE_SSHORT;
  for (py::handle v : elements) {
    if (py::bool_(v > py::int_(0xFFFF))) return ZEMT_TYPE_LONG;
  }
  return ZEMT_TYPE_SHORT;
}

// Text and bytes do not look at the elements, so the caller may pass none for them. Floats become
// DOUBLE, which holds a Python float exactly.
uint32_t type_for(Kind kind, const std::vector<py::handle> &elements) {
  switch (kind) {
    case Kind::Text: return ZEMT_TYPE_ASCII;
    case Kind::Bytes: return ZEMT_TYPE_BYTE;
    case Kind::Float: return ZEMT_TYPE_DOUBLE;
    case Kind::Fraction: return any_negative(elements) ? ZEMT_TYPE_SRATIONAL : ZEMT_TYPE_RATIONAL;
    case Kind::Integer: return integer_type_for(elements);
    case Kind::Other: break;
  }
  throw BadValue("a tag holds str, bytes, int, float or fractions.Fraction values, or a tuple of them");
}

EncodedValues encode_text(uint32_t type, const py::handle &value) {
  EncodedValues out{type, 0, {}};
  if (type == ZEMT_TYPE_UTF16) {
    // Encoded in a fixed byte order, which adds no byte order mark, and then put together unit by
    // unit, so the result is in host order on any machine.
    const std::string le = value.attr("encode")("utf-16-le", "surrogatepass").cast<std::string>();
    std::u16string units(le.size() / 2, u'\0');
    for (size_t k = 0; k < units.size(); ++k) {
      units[k] = static_cast<char16_t>(static_cast<uint8_t>(le[2 * k]) | static_cast<uint8_t>(le[2 * k + 1]) << 8);
    }
    units.push_back(u'\0');
    out.bytes.assign(reinterpret_cast<const char *>(units.data()), units.size() * 2);
    // Counts units with the NUL: "A" gives count 2 and 4 bytes.
    out.count = static_cast<uint32_t>(units.size());
    return out;
  }
  out.bytes = value.attr("encode")("utf-8", "surrogateescape").cast<std::string>();
  out.bytes.push_back('\0');
  // Counts bytes, not characters: "é" is C3 A9 and the NUL, so 3. An empty str still has count 1.
  out.count = static_cast<uint32_t>(out.bytes.size());
  return out;
}

EncodedValues encode_elements(uint32_t id, uint32_t type, const std::vector<py::handle> &elements) {
  // The count is of values, not words: two rationals have count 2 and take 16 bytes.
  EncodedValues out{type, static_cast<uint32_t>(elements.size()), {}};
  const Range r = range_of(type);
  for (py::handle v : elements) {
    switch (type) {
      case ZEMT_TYPE_RATIONAL:
      case ZEMT_TYPE_SRATIONAL: store_rational(out.bytes, type, v); break;
      case ZEMT_TYPE_FLOAT: store(out.bytes, static_cast<float>(as_double(v))); break;
      case ZEMT_TYPE_DOUBLE: store(out.bytes, as_double(v)); break;
      default: {
        int64_t n = integer_of(v, r.low, r.high, type);
        if (id == tiff::kTagOrientation) n = zemtiff::orientation_for_list(static_cast<uint32_t>(n));
        store_integer(out.bytes, type, n);
      }
    }
  }
  return out;
}

EncodedValues encode_numbers(uint32_t id, uint32_t chosen, const std::vector<py::handle> &elements) {
  // BYTE values are stored one byte each and must lie within 0 to 255; 256 throws as out of range.
  if (chosen == ZEMT_TYPE_BYTE || (!is_integer_type(chosen) && !fits(chosen, Kind::Float))) {
    // BYTE values given as integers, and unknown types' bytes.
    EncodedValues out{chosen, static_cast<uint32_t>(elements.size()), {}};
    for (py::handle v : elements) store(out.bytes, static_cast<uint8_t>(integer_of(v, 0, 0xFF, chosen)));
    return out;
  }
  return encode_elements(id, chosen, elements);
}

}  // namespace

py::object tag_value(const RawTag &tag) {
  // An empty tuple goes back through encode_tag_value as count 0 with the tag's existing type, so
  // such a tag survives reading and writing.
  if (tag.count == 0) return py::tuple();
  const bool utf16 = tag.type == ZEMT_TYPE_UTF16 || (tag.flags & ZEMT_FLAG_UTF16) != 0;
  if (utf16 || tag.type == ZEMT_TYPE_ASCII) return text_value(tag, utf16);
  const bool numbers = is_integer_type(tag.type) || tag.type == ZEMT_TYPE_RATIONAL ||
                       tag.type == ZEMT_TYPE_SRATIONAL || tag.type == ZEMT_TYPE_FLOAT || tag.type == ZEMT_TYPE_DOUBLE;
  if (!numbers) return py::bytes(tag.bytes);
  // One number comes out bare and several as a tuple; elements_of accepts both forms.
  if (tag.count == 1) return number_at(tag, 0);
  py::tuple out(tag.count);
  for (uint32_t k = 0; k < tag.count; ++k) out[k] = number_at(tag, k);
  return out;
}

EncodedValues encode_tag_value(uint32_t id, const py::handle &value, std::optional<uint32_t> type,
                               std::optional<uint32_t> existing) {
  const Kind whole = kind_of(value);
  if (whole == Kind::Text || whole == Kind::Bytes) {
    // The caller's type comes first, then the type the tag has if it can hold this kind, then the
    // default. A str for a tag that is SHORT therefore becomes ASCII.
    const uint32_t chosen = type                             ? *type
                            : existing && fits(*existing, whole) ? *existing
                                                                 : type_for(whole, {});
    // Can fail for a type the caller gave; the other two choices have been matched to the kind.
    if (!fits(chosen, whole)) does_not_fit(whole == Kind::Text ? "a str" : "bytes", chosen);
    if (whole == Kind::Text) return encode_text(chosen, value);
    const std::string bytes = bytes_of(value);
    return EncodedValues{chosen, static_cast<uint32_t>(bytes.size()), bytes};
  }
  const std::vector<py::handle> elements = elements_of(value);
  const std::optional<Kind> kind = common_kind(elements);
  // Tested before the kind, which is missing for an empty tuple too and would give a misleading
  // message.
  if (elements.empty()) {
    if (type || existing) return EncodedValues{type ? *type : *existing, 0, {}};
    throw BadValue("no values: a new tag without values needs its type");
  }
  if (!kind || *kind == Kind::Text || *kind == Kind::Bytes || *kind == Kind::Other) {
    throw BadValue("a tag's values are numbers of one kind, a str or bytes");
  }
  if (!type && existing && fits(*existing, *kind)) {
    // The tag's own type when every value lies in its range too.
    try {
      // An integer 72 for a RATIONAL tag stays RATIONAL as 72/1. With 70000 for a SHORT tag the
      // range check throws, the BadValue is dropped, and the choice below arrives at LONG.
      return encode_numbers(id, *existing, elements);
    } catch (const BadValue &) {
    }
  }
  // A type the caller gave is not exchanged for a wider one: a value outside its range ends in an
  // error.
  const uint32_t chosen = type ? *type : type_for(*kind, elements);
  if (!fits(chosen, *kind)) does_not_fit("the values", chosen);
  return encode_numbers(id, chosen, elements);
}

}  // namespace zempy
