// The tool's own reader of the file's directories trusts no byte: a
// document cut at any length or with any byte of a directory changed gives
// an answer (status 0 or 1), never a crash, a hang or a read out of bounds
// (the sanitizer build runs the same cases).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/tiff_vocabulary.h"
#include "tool/run_tool.h"
#include "tools/tiffbuild/tiff_builder.h"

namespace {

namespace fs = std::filesystem;
using namespace fixtures;

constexpr size_t kCutStep = 11;
constexpr size_t kTailBytes = 200;  // the directories and their values, after the strips

std::vector<uint8_t> Sample() {
  TiffBuilder b(ByteOrder::Big);
  std::vector<Entry> tags = BasicImageTags(4, 4, 8, 1, 2);
  tags.push_back(Ascii(tiff::kTagImageDescription, "a caption"));
  b.AddStripPage({std::vector<uint8_t>(8, 1), std::vector<uint8_t>(8, 2)}, tags);
  b.AddTilePage({std::vector<uint8_t>(256, 3)}, {Short(tiff::kTagImageWidth, {16}), Short(tiff::kTagImageLength, {16}),
                                                 Short(tiff::kTagTileWidth, {16}), Short(tiff::kTagTileLength, {16})});
  return b.Build();
}

struct Variant {
  std::string name;
  std::vector<uint8_t> bytes;
};

std::vector<Variant> Variants() {
  const std::vector<uint8_t> sound = Sample();
  std::vector<Variant> out;
  for (size_t cut = tiff::kHeaderSize; cut < sound.size(); cut += kCutStep) {
    out.push_back({"cut at " + std::to_string(cut), std::vector<uint8_t>(sound.begin(), sound.begin() + cut)});
  }
  // Bytes of the directories set to the value that makes counts, types and
  // offsets lie most; at odd places the high byte of a Motorola field, at
  // even ones the low.
  for (size_t at = sound.size() - kTailBytes; at < sound.size(); at += 2) {
    std::vector<uint8_t> bytes = sound;
    bytes[at] = 0xFF;
    bytes[at + 1 < bytes.size() ? at + 1 : at] ^= 0x80;
    out.push_back({"bytes at " + std::to_string(at), bytes});
  }
  return out;
}

TEST(HostileBytes, EveryReadingCommandAnswersWithoutCrashing) {
  const fs::path scratch = tooltest::MakeScratch("zemtiff_hostile");
  const std::string path = (scratch / "hostile.tif").string();
  for (const Variant &v : Variants()) {
    SCOPED_TRACE(v.name);
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char *>(v.bytes.data()), static_cast<std::streamsize>(v.bytes.size()));
    tooltest::ToolRun run = tooltest::Zemtiff({"check", path}, scratch);
    EXPECT_TRUE(run.exitCode == 0 || run.exitCode == 1) << run.exitCode << "\n" << run.err;
    run = tooltest::Zemtiff({"tags", path, "all", "--raw", "--json"}, scratch);
    EXPECT_TRUE(run.exitCode == 0 || run.exitCode == 1) << run.exitCode << "\n" << run.err;
  }
  fs::remove_all(scratch);
}

}  // namespace
