// Writing one JSON document to standard output, as every --json command does.
#pragma once

#include <nlohmann/json.hpp>

namespace zemtiff {

// Indented, one document, a newline after it. Bytes of a file's text that
// are not UTF-8 are replaced (U+FFFD) rather than failing the whole output.
void print_json(const nlohmann::json &document);

}  // namespace zemtiff
