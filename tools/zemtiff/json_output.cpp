/*
 * Builds the whole JSON text in memory first, then writes it out with the closing newline.
 */
#include "tools/zemtiff/json_output.h"

#include <cstdio>
#include <string>

namespace zemtiff {

void print_json(const nlohmann::json &document) {
  const std::string text = document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
}

}  // namespace zemtiff
