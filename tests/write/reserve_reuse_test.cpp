// A read page whose directory sits in the room reserved in front of its data
// reuses the zeros of that room: its directory grows there in place and its
// new values go there, so the file does not grow. Bytes of that room that
// are neither zero nor one of the page's values may belong to anything: the
// rewrite leaves them as they are and goes to the end of the file instead.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "edit_fixture.h"
#include "ifd_parse.h"

namespace {

constexpr int32_t kReservedPage = 2;
const std::vector<uint8_t> kStranger = {0xA5, 0x5A, 0xA5, 0x5A};
const std::string kLonger = "page 2 of the source, described again and at greater length";

// Where the test puts bytes of unknown use into the page's reserve: none,
// right behind the page's values, right before the data, or every 32 bytes
// from the values on, so that no run of zeros holds the longer text.
enum class Stranger { None, BehindTheValues, BeforeTheData, Scattered };

using Texts = std::vector<std::pair<uint32_t, std::string>>;

const Texts kLongerText = {{tiff::kTagImageDescription, kLonger}};
const Texts kEntryAdded = {{tiff::kTagArtist, kLonger}};
// Eight entries of inline texts: the directory grows over all its old values.
const Texts kEntriesAdded = {{tiff::kTagDocumentName, "a"}, {tiff::kTagPageName, "b"}, {tiff::kTagMake, "c"},
                             {tiff::kTagModel, "d"},        {tiff::kTagArtist, "e"},   {tiff::kTagHostComputer, "f"},
                             {tiff::kTagDateTime, "g"},     {tiff::kTagCopyright, "h"}};

struct ReuseCase {
  const char *name;
  Stranger stranger;
  const Texts &texts;  // the tags the edit sets
  bool directoryStays, fileStays;
};

const ReuseCase kReuseCases[] = {
    {"text_longer", Stranger::None, kLongerText, true, true},
    {"entry_added", Stranger::None, kEntryAdded, true, true},
    {"entries_added", Stranger::None, kEntriesAdded, true, true},
    {"text_longer_stranger_behind_the_values", Stranger::BehindTheValues, kLongerText, true, true},
    {"text_longer_strangers_scattered", Stranger::Scattered, kLongerText, true, false},
    {"entries_added_stranger_behind_the_values", Stranger::BehindTheValues, kEntriesAdded, false, false},
    {"entries_added_stranger_before_the_data", Stranger::BeforeTheData, kEntriesAdded, true, true},
};

std::vector<uint32_t> StrangerPlaces(Stranger stranger, uint32_t valuesEnd, uint32_t dataStart) {
  const auto size = static_cast<uint32_t>(kStranger.size());
  switch (stranger) {
    case Stranger::None: return {};
    case Stranger::BehindTheValues: return {valuesEnd};
    case Stranger::BeforeTheData: return {dataStart - size};
    case Stranger::Scattered: {
      std::vector<uint32_t> places;
      for (uint32_t at = valuesEnd; at + size <= dataStart; at += 32) places.push_back(at);
      return places;
    }
  }
  return {};
}

// The end of the values that follow the page's directory in its reserve.
uint32_t EndOfValues(const std::vector<uint8_t> &bytes, uint32_t directory, bool big) {
  const ParsedIfd ifd = ParseIfd(bytes, directory, big);
  uint32_t end = directory + static_cast<uint32_t>(tiff::directory_size(ifd.entries.size()));
  for (const ParsedEntry &e : ifd.entries)
    if (e.bytes.size() > tiff::kInlineValueSize) end = std::max(end, e.field + static_cast<uint32_t>(e.bytes.size()));
  return end;
}

bool Overlaps(uint32_t start, size_t size, uint32_t otherStart, size_t otherSize) {
  return start < otherStart + otherSize && otherStart < start + size;
}

class ReserveReuse : public EditTest,
                     public ::testing::WithParamInterface<std::tuple<ReuseCase, fixtures::ByteOrder>> {};

TEST_P(ReserveReuse, ZerosAreReusedAndStrangersLeftAlone) {
  const auto &[c, order] = GetParam();
  const bool big = order == fixtures::ByteOrder::Big;
  ASSERT_NO_FATAL_FAILURE(MakeSource(big, Source{"reserve", true}));
  const uint32_t directory = ParseIfd(sourceBytes, fixtures::TiffBuilder(order).Get32(sourceBytes, 4), big).next;
  const uint32_t dataStart = directory + kDirectoryReserve;
  const uint32_t valuesEnd = EndOfValues(sourceBytes, directory, big);
  const std::vector<uint32_t> strangers = StrangerPlaces(c.stranger, valuesEnd + (valuesEnd & 1u), dataStart);
  for (uint32_t at : strangers) std::copy(kStranger.begin(), kStranger.end(), sourceBytes.begin() + at);
  ASSERT_NO_FATAL_FAILURE(OpenSource(true));
  TiffPage *page = OpenPage(kReservedPage, kPageModeRead);
  ASSERT_NE(page, nullptr);
  ASSERT_EQ(Offsets().at(kReservedPage), directory);
  for (const auto &[id, text] : c.texts) SetText(page, id, text);
  ASSERT_EQ(ZemTiffPageClose(page), 0) << doc->lastError;

  const std::vector<uint8_t> after = Bytes();
  EXPECT_EQ(Offsets().at(kReservedPage) == directory, c.directoryStays)
      << "directory at " << Offsets().at(kReservedPage);
  EXPECT_EQ(after.size() == sourceBytes.size(), c.fileStays) << after.size() << " bytes, were " << sourceBytes.size();
  const ParsedIfd now = ParseIfd(after, Offsets().at(kReservedPage), big);
  for (uint32_t at : strangers) {
    EXPECT_TRUE(std::equal(kStranger.begin(), kStranger.end(), after.begin() + at)) << "the stranger at " << at;
    for (const ParsedEntry &e : now.entries)
      if (e.bytes.size() > tiff::kInlineValueSize) {
        EXPECT_FALSE(Overlaps(e.field, e.bytes.size(), at, kStranger.size())) << "tag " << e.tag << " on " << at;
      }
  }
  oracle::DocumentState expected = StateOf(sourceBytes);
  for (const auto &[id, text] : c.texts) expected.pages.at(kReservedPage - 1).tags[id] = text;
  const oracle::DocumentState state = StateOf(after);
  EXPECT_TRUE(state.messages.empty()) << oracle::DescribeState(state);
  EXPECT_TRUE(state == expected) << oracle::DescribeState(state);
}

INSTANTIATE_TEST_SUITE_P(Close, ReserveReuse,
                         ::testing::Combine(::testing::ValuesIn(kReuseCases), fixtures::BothOrders()),
                         fixtures::ParamName());

}  // namespace
