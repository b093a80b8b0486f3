#include "judges.h"

#include <cstdio>
#include <sstream>

#include "support/tags.h"
#include "support/tiff_vocabulary.h"
#include "zemiftif.h"

namespace powercut {

namespace {

constexpr uint32_t kReadOnly = 0;
constexpr uint32_t kReadBuffer = 4096;
// A state whose counts lie may claim far more data than the file holds.
constexpr uint64_t kMostBytes = 1 << 22;

// The entry points of the driver linked into this program, which made the
// edit: a host's table of them, for the oracle's helpers.
const oracle::DriverTable &linked_driver() {
  static const oracle::DriverTable table = [] {
    oracle::DriverTable t;
    t.New = ZemTiffNew;
    t.Free = ZemTiffFree;
    t.Error = ZemTiffError;
    t.DocOpen = ZemTiffDocOpen;
    t.DocTags = ZemTiffDocTags;
    t.PageRead = ZemTiffPageRead;
    return t;
  }();
  return table;
}

// A tag as its type, count and values in hex; the values come as the tag
// engine converts them to the tag's own type.
std::string tag_text(ZemtTag *tag) {
  const uint32_t type = tag_type(tag);
  const uint32_t count = tag_count(tag);
  std::vector<uint8_t> values(static_cast<size_t>(count) * ZemtTypeSize(type));
  std::string text = "type " + std::to_string(type) + " count " + std::to_string(count) + ":";
  if (!values.empty() && ZemtTagGetValues(tag, 0, type, count, values.data()) != 0) return text + " unreadable";
  char hex[4];
  for (uint8_t byte : values) {
    std::snprintf(hex, sizeof hex, " %02x", byte);
    text += hex;
  }
  return text;
}

DriverPage read_page(TiffDoc *doc, int32_t number) {
  DriverPage result;
  TiffPage *page = nullptr;
  result.opened = ZemTiffPageOpen(doc, &page, number, kPageModeRaw);
  if (result.opened != 0) return result;
  ZemtTagList *tags = ZemTiffPageTags(page);
  for (int32_t k = 0, n = ZemtTagListCount(tags); k < n; ++k) {
    ZemtTag *tag = ZemtTagListGetAt(tags, k);
    const uint32_t id = tag_id(tag);
    if (id == tiff::kTagStripOffsets || id == tiff::kTagTileOffsets) continue;
    result.tags[id] = tag_text(tag);
  }
  oracle::PageData data = oracle::ReadPageData(linked_driver(), doc, page, kReadBuffer, kMostBytes);
  result.pieces = std::move(data.pieces);
  result.readEnd = data.overrun ? 1 : data.error;
  ZemTiffPageClose(page);
  return result;
}

}  // namespace

DriverState ReadWithDriver(const std::string &path) {
  DriverState state;
  TiffDoc *doc = nullptr;
  state.opened = oracle::OpenDocument(linked_driver(), path, kReadOnly, &doc);
  if (state.opened == 0) {
    state.pageCount = ZemTiffDocPageCount(doc);
    for (int32_t number = 1; number <= state.pageCount; ++number) state.pages.push_back(read_page(doc, number));
  }
  if (doc != nullptr) ZemTiffFree(doc);
  return state;
}

std::string DescribeDriverState(const DriverState &state) {
  std::ostringstream out;
  out << "open " << state.opened << ", " << state.pageCount << " pages";
  for (size_t p = 0; p < state.pages.size(); ++p) {
    const DriverPage &page = state.pages[p];
    out << "\n  page " << p + 1 << ": open " << page.opened << ", " << page.pieces.size() << " pieces, read ended by "
        << page.readEnd;
    for (const auto &[id, text] : page.tags) out << "\n    " << id << " " << text.substr(0, 90);
  }
  return out.str();
}

Judgement Judge(const std::string &path) { return {oracle::ReadDocumentState(path), ReadWithDriver(path)}; }

std::string DescribeJudgement(const Judgement &judgement) {
  return "libtiff: " + oracle::DescribeState(judgement.libtiff) + "\ndriver: " + DescribeDriverState(judgement.driver);
}

}  // namespace powercut
