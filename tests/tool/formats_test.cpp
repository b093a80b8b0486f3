// zemtiff formats run as a user runs it: every format, pixel type and
// compression of the catalogue, and the tags of each choice.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "fixtures/format_rows.h"
#include "tool/run_tool.h"

namespace {

namespace fs = std::filesystem;

// Runs the built zemtiff program with the formats command and compares its standard output with
// the rows of expected_formats(). One test walks the rows in order and grows the expected text
// line by line, a second pins two complete compression lines with their tags, and a third checks
// the refusal of an extra argument. The tests share only the scratch folder, made anew and removed
// around each.
class FormatsCommand : public ::testing::Test {
 protected:
  void SetUp() override { scratch_ = tooltest::MakeScratch("zemtiff_formats"); }
  void TearDown() override { fs::remove_all(scratch_); }
  fs::path scratch_;
};

// Lower-case digits without leading zeros, as the tool prints them: 1687 becomes 0x697.
std::string Hex(uint32_t v) {
  std::ostringstream s;
  s << "0x" << std::hex << v;
  return s.str();
}

TEST_F(FormatsCommand, PrintsEveryFormatPixelTypeAndCompression) {
  tooltest::ToolRun run = tooltest::Run(tooltest::BuiltProgram("zemtiff"), {"formats"}, scratch_);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(run.err.empty()) << run.err;

  std::string expected = "driver: TIFF (*.TIF)\n";
  for (const fixtures::FormatRow &f : fixtures::expected_formats()) {
    expected += "format " + f.name + ", " + f.pattern + ", id " + Hex(f.id) + "\n";
    for (const fixtures::PixelTypeRow &p : f.pixelTypes) {
      expected += "  " + p.name + " (" + Hex(p.code) + ")\n";
      for (const fixtures::CompressionRow &c : p.compressions) {
        expected += "    " + c.name + " (" + std::to_string(c.code) + "):";
        // The descriptor's tags follow; only the line's start is fixed here.
        size_t at = run.out.find(expected, 0);
        // The text so far must be a prefix of the output, so position 0 is the only right answer.
        // A wrong format or pixel type line also surfaces here, at the first compression after it.
        ASSERT_EQ(at, 0u) << "missing: " << expected.substr(expected.rfind('\n') + 1) << "\n" << run.out;
        size_t end = run.out.find('\n', expected.size());
        ASSERT_NE(end, std::string::npos);
        // Takes over the line just matched, tags included, from the output itself, so that the
        // next round again compares from the very start.
        expected = run.out.substr(0, end + 1);
      }
    }
  }
  // Full equality catches what the prefix checks cannot see: lines left over after the last
  // expected one.
  EXPECT_EQ(run.out, expected);
}

TEST_F(FormatsCommand, GivesTheTagsOfEachChoice) {
  tooltest::ToolRun run = tooltest::Run(tooltest::BuiltProgram("zemtiff"), {"formats"}, scratch_);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // The indent and the line break are part of the match, so neither a missing nor an additional
  // tag goes unnoticed.
  EXPECT_NE(run.out.find("    JPEG (RGB) (50018): Compression=7 0x697=1 0x698=1 0x695=1 SamplesPerPixel=3 "
                         "BitsPerSample=8 PhotometricInterpretation=2\n"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("    Enhanced JBIG (50011): Compression=34661 0x697=1 0x698=1 0x695=1 SamplesPerPixel=1 "
                         "BitsPerSample=1 PhotometricInterpretation=1 0x720=3 0x722=1\n"),
            std::string::npos)
      << run.out;
}

TEST_F(FormatsCommand, TakesNoArguments) {
  tooltest::ToolRun run = tooltest::Run(tooltest::BuiltProgram("zemtiff"), {"formats", "extra"}, scratch_);
  // A usage error has its own status, 2, with the usage line on standard error.
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_NE(run.err.find("usage: zemtiff formats"), std::string::npos) << run.err;
}

}  // namespace
