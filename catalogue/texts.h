// Localised texts of the catalogue, from the suite's localisation library,
// and the fixed-size buffers the warning is composed in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace catalogue {

constexpr const char *kDriverNameKey = "TIFF (*.TIF)";

// The driver's display name in the user's language (LocTextLength, LocTextGet).
std::string localised_driver_name();

// The text for `key` (LocTextFind, LocTextFetch); the key itself when there is
// no localised text.
std::string text_for(const char *key);

using FormatArgument = std::variant<int32_t, std::string>;

// `format` with each %d, %i, %u or %s replaced, in order, by the next argument
// written as what it is, and %% by "%". The format comes from a translator,
// so a placeholder of another kind than its argument still shows the
// argument, and one without an argument stays as written.
std::string format_text(const std::string &format, const std::vector<FormatArgument> &arguments);

// Copies `text` into `buffer` of `capacity` bytes with its terminator, cut at
// a character boundary when it does not fit.
void copy_cut(const std::string &text, char *buffer, size_t capacity);

}  // namespace catalogue
