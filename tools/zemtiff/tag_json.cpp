/*
 * Converts a tag to a JSON object: its identity first, then a "values" member whose form depends
 * on flags and type. Data still in the file is tested for first, then text, then fractions, and
 * the rest is read as numbers. A failed read of loaded values gives empty values rather than an
 * error, so the caller still gets the tag's identity.
 */
#include "tools/zemtiff/tag_json.h"

#include <string>
#include <vector>

#include "platform/text.h"
#include "support/tags.h"
#include "support/tiff_vocabulary.h"
#include "tools/zemtiff/code_names.h"
#include "tools/zemtiff/tag_names.h"
#include "tools/zemtiff/tag_values.h"

namespace zemtiff {
namespace {

using nlohmann::json;

// `count` values asked as `type`, each `per` elements of T wide.
template <typename T>
std::vector<T> values_as(ZemtTag *tag, uint32_t type, uint32_t count, uint32_t per = 1) {
  // The engine writes whole values, so 3 rationals with per 2 need 6 words. A failed read empties
  // the buffer: the result has either the full length or none.
  std::vector<T> out(static_cast<size_t>(count) * per);
  if (count > 0 && ZemtTagGetValues(tag, 0, type, count, out.data()) != 0) out.clear();
  return out;
}

// The text without the terminating NULs the file stores.
std::string without_terminator(std::string text) {
  while (!text.empty() && text.back() == '\0') text.pop_back();
  return text;
}

void add_rationals(json &out, ZemtTag *tag, uint32_t type, uint32_t count) {
  std::vector<uint32_t> words = values_as<uint32_t>(tag, type, count, 2);
  json pairs = json::array(), decimals = json::array();
  // Words come as numerator, then denominator: 1 and 2 give [1, 2] in the pairs and 0.5 at the
  // same position in the decimals. For the signed type the same bits are reread, so 0xFFFFFFFF is
  // -1.
  for (size_t i = 0; i + 1 < words.size(); i += 2) {
    if (type == ZEMT_TYPE_SRATIONAL) {
      pairs.push_back({static_cast<int32_t>(words[i]), static_cast<int32_t>(words[i + 1])});
    } else {
      pairs.push_back({words[i], words[i + 1]});
    }
    decimals.push_back(rational_value(type, words[i], words[i + 1]));
  }
  out["values"] = pairs;
  out["decimals"] = decimals;
}

void add_numbers(json &out, ZemtTag *tag, uint32_t id, uint32_t type, uint32_t count) {
  switch (type) {
    case ZEMT_TYPE_FLOAT: out["values"] = values_as<float>(tag, 0, count); return;
    case ZEMT_TYPE_DOUBLE: out["values"] = values_as<double>(tag, 0, count); return;
    case ZEMT_TYPE_SBYTE:
    case ZEMT_TYPE_SSHORT:
    case ZEMT_TYPE_SLONG: out["values"] = values_as<int32_t>(tag, ZEMT_TYPE_SLONG, count); return;
    default: break;
  }
  std::vector<uint32_t> values = values_as<uint32_t>(tag, ZEMT_TYPE_LONG, count);
  if (id == tiff::kTagOrientation) {
    // Done before the names are looked up, so that values and names both use the TIFF numbering.
    for (uint32_t &v : values) v = orientation_from_list(v);
  }
  out["values"] = values;
  json names = json::array();
  bool named = false;
  for (uint32_t v : values) {
    const char *name = code_name(id, v);
    named = named || name != nullptr;
    names.push_back(name ? json(name) : json(nullptr));
  }
  // The names run parallel to the values, with null where a code has none, and are left out when
  // no value is named.
  if (named) out["names"] = names;
}

}  // namespace

json tag_json(ZemtTag *tag) {
  const uint32_t id = tag_id(tag), type = tag_type(tag), count = tag_count(tag), flags = tag_flags(tag);
  const char *name = tiff_tag_name(id);
  const char *typeName = value_type_name(type);
  json out = {{"id", id},
              {"name", name ? json(name) : json(nullptr)},
              {"type", typeName ? json(typeName) : json(type)},
              {"count", count}};
  // Tested before the types, since value 0 is reported here as a place in the file, not as data.
  if (flags & ZEMT_FLAG_IN_FILE) {
    out["values"] = nullptr;
    out["in_file_offset"] = tag_value(tag, 0);
  } else if (type == ZEMT_TYPE_ASCII) {
    std::string text(count, '\0');
    if (count > 0 && ZemtTagGetValues(tag, 0, ZEMT_TYPE_ASCII, count, text.data()) != 0) text.clear();
    out["values"] = without_terminator(text);
  } else if (type == ZEMT_TYPE_UTF16 || (flags & ZEMT_FLAG_UTF16)) {
    std::u16string units(count, u'\0');
    if (count > 0 && ZemtTagGetValues(tag, 0, ZEMT_TYPE_UTF16, count, units.data()) != 0) units.clear();
    out["values"] = without_terminator(platform::utf16_to_ansi(units));
  } else if (type == ZEMT_TYPE_RATIONAL || type == ZEMT_TYPE_SRATIONAL) {
    add_rationals(out, tag, type, count);
  } else {
    add_numbers(out, tag, id, type, count);
  }
  return out;
}

}  // namespace zemtiff
