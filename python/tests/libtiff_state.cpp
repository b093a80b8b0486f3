// zem_libtiff_state FILE...: what libtiff reads of each document, as one JSON
// object per line: whether it opened, its warnings and errors, and each
// page's tags (values as the oracle writes them, offsets left out), pieces
// (hex), decoded old-style JPEG pixels and sub-directories. The Python tests
// compare these objects; two documents libtiff reads alike give equal lines.
#include <cstdio>
#include <string>

#include <nlohmann/json.hpp>

#include "oracle/oracle.h"

namespace {

using nlohmann::json;

std::string hex(const std::vector<uint8_t> &bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (uint8_t b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

json tags_json(const std::map<uint32_t, std::string> &tags) {
  json out = json::object();
  for (const auto &[id, text] : tags) out[std::to_string(id)] = text;
  return out;
}

json pieces_json(const std::vector<std::vector<uint8_t>> &pieces) {
  json out = json::array();
  for (const auto &piece : pieces) out.push_back(hex(piece));
  return out;
}

json state_json(const oracle::DocumentState &state) {
  json pages = json::array();
  for (const oracle::PageState &page : state.pages) {
    json subs = json::object();
    for (const auto &[path, sub] : page.subDirectories) {
      subs[path] = {{"tags", tags_json(sub.tags)}, {"pieces", pieces_json(sub.pieces)}};
    }
    pages.push_back({{"tags", tags_json(page.tags)},
                     {"pieces", pieces_json(page.pieces)},
                     {"pixels", page.pixels},
                     {"sub_directories", subs}});
  }
  return {{"opened", state.opened}, {"messages", state.messages}, {"pages", pages}};
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: zem_libtiff_state FILE...\n");
    return 2;
  }
  for (int i = 1; i < argc; ++i) {
    oracle::DocumentState state = oracle::ReadDocumentState(argv[i]);
    oracle::TakeUnreadablePiecesFromTheFile(argv[i], &state);
    std::printf("%s\n", state_json(state).dump().c_str());
  }
  return 0;
}
