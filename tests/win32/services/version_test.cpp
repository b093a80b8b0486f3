// The version-info service on Windows and the engine version check over it:
// stand-in engine DLLs that each carry one VERSIONINFO resource, read
// through the catalogue's entry points as the loaded engine, and blocks that
// must be refused before the version library walks them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "catalogue/engine_version.h"
#include "catalogue/engines/version_cases.h"
#include "fixtures/stand_in_engine.h"
#include "platform/modules.h"
#include "platform/version_info.h"
#include "scratch.h"
#include "zemiftif.h"

namespace {

using fixtures::ShownBoxes;
using fixtures::StandInEngine;
using fixtures::VersionCase;

class VersionCheck : public ::testing::TestWithParam<VersionCase> {};

TEST_P(VersionCheck, CatalogueCallsGoOnOrAreRefusedWithAWarning) {
  const VersionCase &c = GetParam();
  StandInEngine engine(c.engine);
  ASSERT_TRUE(engine.loaded());
  // Declared before the first catalogue call, because the refused rows count the boxes of both
  // calls.
  ShownBoxes shown;
  const int32_t formats = ZemTiffGetFormatCount(ZEMT_FORMAT_COUNT_FORMATS, 0, nullptr);
  EXPECT_EQ(catalogue::engine_version().major, c.major);
  EXPECT_EQ(catalogue::engine_version().minor, c.minor);
  // With all-zero arguments the call may fail for reasons of its own, so a passing row only rules
  // out kErrEngineTooOld.
  const int32_t named = ZemTiffGetFormatName(0, 0, 0, 0, 0);
  if (c.passes) {
    EXPECT_EQ(formats, 2);
    EXPECT_NE(named, kErrEngineTooOld);
    EXPECT_TRUE(shown.boxes.empty());
    return;
  }
  EXPECT_EQ(formats, 0);
  EXPECT_EQ(named, kErrEngineTooOld);
  // One box for each of the two refused calls: the warning is repeated, not shown once per engine.
  ASSERT_EQ(shown.boxes.size(), 2u);
  for (const platform::ShownBox &box : shown.boxes) {
    EXPECT_EQ(box.caption, "Can't load file driver");
    EXPECT_EQ(box.message, fixtures::version_warning(c));
    EXPECT_EQ(box.style, 0x30u);
  }
}

// The test name is the engine name without its first nine characters. A new row therefore needs a
// longer name than that, or substr leaves nothing or throws, and the rest must be unique and hold
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Engines, VersionCheck, ::testing::ValuesIn(fixtures::kVersions),
                         [](const auto &info) { return std::string(info.param.engine).substr(9); });

// The checks are EXPECTs rather than ASSERTs, so a failure still reaches the closing reset.
TEST(VersionCheckRealEngine, TheEngineThisProgramImportsPasses) {
  catalogue::reset_engine_version_for_tests("");
  ShownBoxes shown;
  EXPECT_EQ(ZemTiffGetFormatCount(0, 0, nullptr), 2);
  EXPECT_EQ(catalogue::engine_version().major, 51);
  EXPECT_EQ(catalogue::engine_version().minor, 180);
  EXPECT_TRUE(shown.boxes.empty());
  catalogue::reset_engine_version_for_tests("");
}

// The block of the real engine, as the service reads it.
std::vector<uint8_t> engine_block() {
  platform::Module *engine = platform::module_find_loaded("ZEMTIFFN.DLL");
  // The path is held in a string of its own before the module reference is given back.
  const std::string path = platform::module_file_path(engine);
  platform::module_free(engine);
  std::vector<uint8_t> block(platform::version_info_size(path));
  // An empty vector stands for both a missing block and a failed read; callers assert on it before
  // querying.
  if (block.empty() || !platform::version_info_read(path, block.data(), uint32_t(block.size()))) block.clear();
  return block;
}

// The table name is the translation pair in hexadecimal, 0409 then 04b0, the same two words the
// next test reads from the block.
constexpr const char *kFileVersion = "\\StringFileInfo\\040904b0\\FileVersion";

TEST(VersionInfo, TextAndBinaryValuesOfARealBlock) {
  std::vector<uint8_t> block = engine_block();
  ASSERT_FALSE(block.empty());
  platform::VersionValue value;
  ASSERT_TRUE(platform::version_info_query(block.data(), uint32_t(block.size()), kFileVersion, value));
  EXPECT_TRUE(value.text);
  EXPECT_EQ(platform::version_text(value), "51.180.0.0");
  // The length counts the terminating null: ten characters and one more, 11.
  EXPECT_EQ(value.length, sizeof "51.180.0.0");
  // The lower-case spelling shows that the lookup ignores case. The value is reused from the text
  // query, so its text flag has to be overwritten.
  ASSERT_TRUE(platform::version_info_query(block.data(), uint32_t(block.size()), "\\varfileinfo\\translation", value));
  EXPECT_FALSE(value.text);
  // An ASSERT, since the lines below read four bytes through the pointer.
  ASSERT_EQ(value.length, 4u);
  const auto *words = static_cast<const uint8_t *>(value.data);
  // Words are stored low byte first: 0x09 and 0x04 give 0x09 | 0x04 << 8 = 0x0409.
  EXPECT_EQ(words[0] | words[1] << 8, 0x0409);
  EXPECT_EQ(words[2] | words[3] << 8, 0x04b0);
  EXPECT_EQ(platform::version_text(value), "");
  EXPECT_FALSE(
      platform::version_info_query(block.data(), uint32_t(block.size()), "\\StringFileInfo\\040904b0\\Nope", value));
}

TEST(VersionInfo, AFileWithoutABlockHasNone) {
  const std::string path = std::string(ZEM_TEST_ENGINE_DIR) + "/zemtiffn_no_block.dll";
  EXPECT_EQ(platform::version_info_size(path), 0u);
  // A missing file gives the same 0 as a file without a block.
  EXPECT_EQ(platform::version_info_size(path + ".missing"), 0u);
  uint8_t block[64] = {};
  EXPECT_FALSE(platform::version_info_read(path, block, sizeof block));
}

// Each malformed block is refused before the version library sees it: it
// trusts the root's length, and writes its ANSI copies behind the tree.
struct Malformed {
  const char *name;
  // The size is passed by reference so that a row can misstate it while the vector keeps its real
  // length.
  void (*spoil)(std::vector<uint8_t> &block, uint32_t &size);
};

uint32_t root_length(const std::vector<uint8_t> &block) { return uint32_t(block[0] | block[1] << 8); }

// The root starts with three 16-bit words, its own length first, and its UTF-16 key follows at
// byte 6. A length of 10 thus leaves room for two key characters, a size of 4 ends inside the
// header, and writing to byte 6 changes the key's first letter.
const Malformed kMalformed[] = {
    {"RootLongerThanTheBlock", [](std::vector<uint8_t> &b, uint32_t &) { b[0] = b[1] = 0xFF; }},
    {"RootShorterThanItsKey", [](std::vector<uint8_t> &b, uint32_t &) { b[0] = 10, b[1] = 0; }},
    {"SizeCutInsideTheTree", [](std::vector<uint8_t> &b, uint32_t &size) { size = root_length(b) - 2; }},
    {"NoRoomBehindTheTree", [](std::vector<uint8_t> &b, uint32_t &size) { size = root_length(b) + 8; }},
    {"SizeBelowAHeader", [](std::vector<uint8_t> &, uint32_t &size) { size = 4; }},
    {"OtherRootKey", [](std::vector<uint8_t> &b, uint32_t &) { b[6] = 'W'; }},
};

class MalformedBlock : public ::testing::TestWithParam<Malformed> {};

TEST_P(MalformedBlock, IsRefused) {
  std::vector<uint8_t> block = engine_block();
  ASSERT_FALSE(block.empty());
  uint32_t size = uint32_t(block.size());
  GetParam().spoil(block, size);
  // Copied after the spoiling, so the last check proves that the refused queries wrote nothing
  // into the block.
  const std::vector<uint8_t> before = block;
  platform::VersionValue value;
  EXPECT_FALSE(platform::version_info_query(block.data(), size, kFileVersion, value));
  EXPECT_FALSE(platform::version_info_query(block.data(), size, "\\VarFileInfo\\Translation", value));
  EXPECT_EQ(block, before);
}

INSTANTIATE_TEST_SUITE_P(Blocks, MalformedBlock, ::testing::ValuesIn(kMalformed),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(VersionInfo, ANullBlockIsRefused) {
  // The size is plausible on purpose, so the refusal has to come from the null pointer.
  platform::VersionValue value;
  EXPECT_FALSE(platform::version_info_query(nullptr, 4096, kFileVersion, value));
}

}  // namespace
