#include "tools/zemtiff/copyable_values.h"

#include <algorithm>
#include <vector>

#include "support/tiff_vocabulary.h"
#include "tools/zemtiff/tag_names.h"

namespace zemtiff {
namespace {

uint32_t count_of(ZemtTag *tag) {
  uint32_t n = 0;
  ZemtTagGetCount(tag, &n);
  return n;
}

// Readers size every row of a YCbCr page by its subsampling, which TIFF
// allows as 1, 2 or 4 across and down: any other value leaves them no rows.
std::string subsampling_fault(ZemtTag *tag) {
  const uint32_t n = count_of(tag);
  std::vector<uint32_t> values(n);
  if (n != 0 && ZemtTagGetValues(tag, 0, ZEMT_TYPE_LONG, n, values.data()) != 0) values.clear();
  const auto allowed = [](uint32_t v) { return v == 1 || v == 2 || v == 4; };
  if (values.size() == 2 && std::all_of(values.begin(), values.end(), allowed)) return {};
  std::string shown;
  for (uint32_t v : values) {
    if (!shown.empty()) shown += ' ';
    shown += std::to_string(v);
  }
  return " holds " + (shown.empty() ? std::string("no values") : shown) +
         ", where readers take two values of 1, 2 or 4";
}

// A reader takes an ASCII value as a text that ends in a NUL.
std::string text_fault(const Page &page, ZemtTag *tag) {
  const uint32_t n = count_of(tag);
  if (n == 0) return " holds no text, not even its closing NUL";
  uint32_t flags = 0;
  ZemtTagGetFlags(tag, &flags);
  std::vector<uint8_t> bytes;
  if ((flags & ZEMT_FLAG_IN_FILE) != 0) {
    // Only the last byte of data the driver left in the file.
    bytes.resize(1);
    const DriverTable &driver = page.document().driver();
    if (driver.pageGetData(page.handle(), tag, n - 1, ZEMT_TYPE_ASCII, 1, bytes.data()) != 0) bytes.assign(1, 1);
  } else {
    bytes.resize(n);
    if (ZemtTagGetValues(tag, 0, ZEMT_TYPE_ASCII, n, bytes.data()) != 0) bytes.assign(1, 1);
  }
  if (bytes.back() != 0) return " does not end in a NUL: its text is cut";
  if (bytes.size() > 1 && std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; }))
    return " holds " + std::to_string(n) + " NULs and no text";
  return {};
}

// Tags of one value each: a reader refuses the page whose directory gives
// one of them more values, or none.
constexpr uint32_t kSingleValued[] = {tiff::kTagImageWidth,      tiff::kTagImageLength,  tiff::kTagCompression,
                                      tiff::kTagSamplesPerPixel, tiff::kTagRowsPerStrip, tiff::kTagPlanarConfig,
                                      tiff::kTagTileWidth,       tiff::kTagTileLength};

// Field types a reader of classic TIFF knows: those of TIFF 6.0 and IFD,
// and BigTIFF's three, which it takes too.
bool type_readers_know(uint32_t type) { return (type >= 1 && type <= 13) || (type >= 16 && type <= 18); }

std::vector<uint32_t> values_of(ZemtTag *tag) {
  std::vector<uint32_t> values(count_of(tag));
  if (!values.empty() &&
      ZemtTagGetValues(tag, 0, ZEMT_TYPE_LONG, static_cast<uint32_t>(values.size()), values.data()) != 0)
    values.clear();
  return values;
}

// The page as a whole: where its data are, its size, its samples. Readers
// size every row and strip from these, and give up on a page where one of
// them is 0 or says two things.
std::string layout_fault(ZemtTagList *tags) {
  auto find = [tags](uint32_t id) { return ZemtTagListFind(tags, id); };
  const bool tiled = find(tiff::kTagTileOffsets) != nullptr;
  ZemtTag *offsets = find(tiled ? tiff::kTagTileOffsets : tiff::kTagStripOffsets);
  if (offsets == nullptr || count_of(offsets) == 0) return "the page has no strips or tiles";
  // Without their counts a copy has no bytes to take, and a reader guesses them.
  const uint32_t counts = tiled ? tiff::kTagTileByteCounts : tiff::kTagStripByteCounts;
  if (find(counts) == nullptr || count_of(find(counts)) == 0) return "the page has no " + tag_text(counts);
  for (uint32_t id : kSingleValued) {
    ZemtTag *tag = find(id);
    if (tag != nullptr && count_of(tag) != 1)
      return tag_text(id) + " holds " + std::to_string(count_of(tag)) + " values, where readers take one";
  }
  std::vector<uint32_t> sizes = {tiff::kTagImageWidth, tiff::kTagImageLength};
  if (tiled) sizes.insert(sizes.end(), {tiff::kTagTileWidth, tiff::kTagTileLength});
  for (uint32_t id : sizes) {
    ZemtTag *tag = find(id);
    if (tag == nullptr) return "the page has no " + tag_text(id);
    if (values_of(tag) == std::vector<uint32_t>{0}) return tag_text(id) + " is 0";
  }
  for (uint32_t id : {tiff::kTagSamplesPerPixel, tiff::kTagRowsPerStrip, tiff::kTagTileWidth, tiff::kTagTileLength}) {
    if (ZemtTag *tag = find(id); tag != nullptr && values_of(tag) == std::vector<uint32_t>{0})
      return tag_text(id) + " is 0";
  }
  if (ZemtTag *planar = find(tiff::kTagPlanarConfig)) {
    const std::vector<uint32_t> v = values_of(planar);
    if (v.size() == 1 && v[0] != tiff::kPlanarContiguous && v[0] != tiff::kPlanarSeparate)
      return tag_text(tiff::kTagPlanarConfig) + " is " + std::to_string(v[0]) + ", neither 1 nor 2";
  }
  return {};
}

// The sample formats of TIFF: unsigned and signed integers, floating
// point, undefined, and the complex kinds of both.
constexpr uint32_t kLastSampleFormat = 6;

// Readers take one value for every sample, all alike.
std::string per_sample_fault(ZemtTagList *tags) {
  ZemtTag *samples = ZemtTagListFind(tags, tiff::kTagSamplesPerPixel);
  const std::vector<uint32_t> spp = samples != nullptr ? values_of(samples) : std::vector<uint32_t>{1};
  const uint32_t perPixel = spp.empty() ? 1 : spp[0];
  for (uint32_t id :
       {tiff::kTagBitsPerSample, tiff::kTagSampleFormat, tiff::kTagMinSampleValue, tiff::kTagMaxSampleValue}) {
    ZemtTag *tag = ZemtTagListFind(tags, id);
    if (tag == nullptr) continue;
    const std::vector<uint32_t> v = values_of(tag);
    if (v.empty()) return tag_text(id) + " holds no values";
    if (v.size() != 1 && v.size() < perPixel)
      return tag_text(id) + " holds " + std::to_string(v.size()) + " values for " + std::to_string(perPixel) +
             " samples";
    if (std::any_of(v.begin(), v.end(), [&](uint32_t x) { return x != v[0]; }))
      return tag_text(id) + " differs from sample to sample";
    if (id == tiff::kTagBitsPerSample && v[0] == 0) return tag_text(id) + " is 0";
    if (id == tiff::kTagSampleFormat && (v[0] == 0 || v[0] > kLastSampleFormat))
      return tag_text(id) + " is " + std::to_string(v[0]) + ", no sample format of TIFF";
  }
  return {};
}

// Readers size a row of YCbCr samples stored together by its three
// samples and their subsampling, and refuse the page of any other count.
std::string colour_fault(ZemtTagList *tags) {
  ZemtTag *photometric = ZemtTagListFind(tags, tiff::kTagPhotometric);
  if (photometric == nullptr || values_of(photometric) != std::vector<uint32_t>{tiff::kPhotometricYCbCr}) return {};
  ZemtTag *planar = ZemtTagListFind(tags, tiff::kTagPlanarConfig);
  if (planar != nullptr && values_of(planar) == std::vector<uint32_t>{tiff::kPlanarSeparate}) return {};
  ZemtTag *samples = ZemtTagListFind(tags, tiff::kTagSamplesPerPixel);
  const std::vector<uint32_t> spp = samples != nullptr ? values_of(samples) : std::vector<uint32_t>{1};
  const uint32_t perPixel = spp.empty() ? 1 : spp[0];
  if (perPixel == 3) return {};
  return tag_text(tiff::kTagPhotometric) + " is YCbCr for " + std::to_string(perPixel) + " sample" +
         (perPixel == 1 ? "" : "s") + ", where readers take 3";
}

}  // namespace

std::string value_readers_reject(const Page &page) {
  ZemtTagList *tags = page.tags();
  if (std::string fault = layout_fault(tags); !fault.empty()) return fault;
  if (std::string fault = per_sample_fault(tags); !fault.empty()) return fault;
  if (std::string fault = colour_fault(tags); !fault.empty()) return fault;
  for (int32_t k = 0, n = ZemtTagListCount(tags); k < n; ++k) {
    ZemtTag *tag = ZemtTagListGetAt(tags, k);
    uint32_t id = 0, type = 0, flags = 0;
    ZemtTagGetId(tag, &id);
    ZemtTagGetType(tag, &type);
    ZemtTagGetFlags(tag, &flags);
    // Tags the copy leaves out are no concern of its readers.
    if ((flags & ZEMT_FLAG_WRITE) == 0) continue;
    std::string fault;
    if (!type_readers_know(type)) fault = " is of field type " + std::to_string(type) + ", which readers do not know";
    if (fault.empty() && id == tiff::kTagYCbCrSubSampling) fault = subsampling_fault(tag);
    if (fault.empty() && type == ZEMT_TYPE_ASCII) fault = text_fault(page, tag);
    if (!fault.empty()) return tag_text(id) + fault;
  }
  return {};
}

}  // namespace zemtiff
