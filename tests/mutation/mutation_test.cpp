// Damaged copies of sound documents (tools/tiffbuild's and libtiff's test
// files) through every command of the zemtiff host, each run under limits
// of its own: no crash, no sanitizer report, no run past a few seconds of
// CPU or a few hundred MB, and no failed edit that changed what a reader of
// the file sees. Seeds are fixed: a failure names the source, the seed and
// the changes that made the mutant, and keeps it for a rerun.
// ZEM_MUTANTS=N runs N mutants of each source instead of the default few.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "mutation/limited_run.h"
#include "mutation/mutants.h"
#include "mutation/raw_chain.h"
#include "oracle/oracle.h"
#include "support/tiff_vocabulary.h"
#include "tools/tiffbuild/tiff_builder.h"

namespace {

namespace fs = std::filesystem;
using namespace fixtures;

constexpr int kDefaultMutants = 4;
// The libtiff files larger than this are left out: a mutant of them costs
// more than it finds.
constexpr uintmax_t kMaxSourceBytes = 256 * 1024;

int MutantsPerSource() {
  const char *asked = std::getenv("ZEM_MUTANTS");
  const int n = asked != nullptr ? std::atoi(asked) : 0;
  return n > 0 ? n : kDefaultMutants;
}

// What one run may cost. The sanitizers slow a run down several times and
// add their own memory.
mutation::Limits RunLimits() {
  return mutation::Sanitized() ? mutation::Limits{20, 1024, 60} : mutation::Limits{5, 1024, 30};
}
double CpuBudget() { return mutation::Sanitized() ? 15 : 3; }
uint64_t MemoryBudgetMb() { return mutation::Sanitized() ? 800 : 300; }

std::vector<uint8_t> ReadBytes(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const fs::path &path, const std::vector<uint8_t> &bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// ---- sources ---------------------------------------------------------------

struct Source {
  std::string name;
  std::function<std::vector<uint8_t>()> bytes;
};

std::vector<uint8_t> StripPages(ByteOrder order) {
  TiffBuilder b(order);
  for (uint32_t p = 0; p < 3; ++p) {
    std::vector<Entry> tags = BasicImageTags(16, 4, 8, 1, 2);
    tags.push_back(Ascii(tiff::kTagImageDescription, "page " + std::to_string(p + 1) + " of three"));
    tags.push_back(Rational(tiff::kTagXResolution, {300, 1}));
    tags.push_back(Short(tiff::kTagGrayResponseCurve, std::vector<uint32_t>(16, p)));
    b.AddStripPage({std::vector<uint8_t>(32, static_cast<uint8_t>(p)), std::vector<uint8_t>(32, 0x80)}, tags);
  }
  return b.Build();
}

std::vector<uint8_t> TilesAndStrips() {
  TiffBuilder b(ByteOrder::Big);
  b.AddTilePage({std::vector<uint8_t>(256, 3), std::vector<uint8_t>(256, 4)},
                {Short(tiff::kTagImageWidth, {32}), Short(tiff::kTagImageLength, {16}),
                 Short(tiff::kTagTileWidth, {16}), Short(tiff::kTagTileLength, {16}),
                 Short(tiff::kTagBitsPerSample, {8})});
  b.AddStripPage({std::vector<uint8_t>(48, 9)}, BasicImageTags(8, 6, 8, 1, 6));
  return b.Build();
}

std::vector<uint8_t> SubDirectories() {
  TiffBuilder b;
  const size_t exif = b.AddSubIfd({Rational(33434, {1, 60}), Ascii(36867, "2024:01:01 00:00:00")});
  std::vector<Entry> tags = BasicImageTags(8, 2, 8, 1, 2);
  tags.push_back(Long(tiff::kTagExifIfd, {0}));
  const size_t page = b.AddStripPage({std::vector<uint8_t>(16, 5)}, tags);
  b.Ifd(page).ifdValues[tiff::kTagExifIfd] = {exif};
  b.AddStripPage({std::vector<uint8_t>(16, 6)}, BasicImageTags(8, 2, 8, 1, 2));
  return b.Build();
}

// An old-style JPEG page's tags around bytes that are no JPEG stream: what
// the driver does with the tags is what the mutants probe.
std::vector<uint8_t> OldStyleJpeg() {
  TiffBuilder b;
  const uint32_t stream = b.AddBlob(std::vector<uint8_t>(40, 0xFF));
  std::vector<Entry> tags = BasicImageTags(16, 16, 8, 6, 8);
  tags.push_back(Short(tiff::kTagSamplesPerPixel, {3}));
  tags.push_back(Long(tiff::kTagJpegInterchangeFormat, {stream}));
  tags.push_back(Long(tiff::kTagJpegInterchangeFormatLength, {40}));
  tags.push_back(Short(tiff::kTagYCbCrSubSampling, {2, 2}));
  b.AddStripPage({std::vector<uint8_t>(30, 1), std::vector<uint8_t>(30, 2)}, tags);
  return b.Build();
}

std::vector<Source> Sources() {
  std::vector<Source> out = {
      {"built_strips_intel", [] { return StripPages(ByteOrder::Little); }},
      {"built_strips_motorola", [] { return StripPages(ByteOrder::Big); }},
      {"built_tiles_and_strips", TilesAndStrips},
      {"built_sub_directories", SubDirectories},
      {"built_old_style_jpeg", OldStyleJpeg},
  };
  std::error_code ec;
  std::vector<fs::path> files;
  for (const auto &e : fs::directory_iterator(ZEM_LIBTIFF_FIXTURES, ec)) {
    const std::string ext = e.path().extension().string();
    if ((ext == ".tif" || ext == ".tiff") && e.file_size(ec) <= kMaxSourceBytes) files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  for (const fs::path &f : files) {
    std::string name = "libtiff_" + f.stem().string();
    std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
    out.push_back({name, [f] { return ReadBytes(f); }});
  }
  return out;
}

// ---- commands ----------------------------------------------------------------

// What a command does to the files it is given, for the judge.
enum class Effect {
  Reads,         // changes nothing
  EditsInPlace,  // changes {e} in place, or not at all when it fails
  Writes,        // makes {out} (or the split's parts), or nothing when it fails
};

struct Command {
  std::vector<std::string> args;  // {m} the mutant, {e} a copy of it to edit, {s} a copy of a sound document
  Effect effect;
  bool damagedFlag = false;  // takes --damaged
};

// What libtiff finds wrong when it reads `path` whole: every directory and
// the raw bytes of every strip or tile. The pieces of one page it reads at
// most this many of.
constexpr uint32_t kPiecesRead = 256;
std::vector<std::string> LibtiffErrors(const fs::path &path) {
  oracle::LibtiffFile file(path.string());
  if (!file.ok()) return file.errors().empty() ? std::vector<std::string>{"libtiff does not open it"} : file.errors();
  const int pages = file.DirectoryCount();
  for (int p = 0; p < pages; ++p) {
    if (!file.SetDirectory(p)) break;
    const oracle::DirectoryInfo info = file.Info();
    // libtiff hands out no old-style JPEG piece raw.
    if (info.compression == 6) continue;
    for (uint32_t k = 0; k < info.offsets.size() && k < kPiecesRead; ++k) file.RawPiece(k);
  }
  return file.errors();
}

const std::vector<Command> &Commands() {
  static const std::vector<Command> commands = {
      {{"info", "{m}"}, Effect::Reads},
      {{"info", "{m}", "--json"}, Effect::Reads},
      {{"tags", "{m}"}, Effect::Reads},
      {{"tags", "{m}", "--json"}, Effect::Reads},
      {{"tags", "{m}", "--raw", "--json"}, Effect::Reads},
      {{"strips", "{m}", "1", "--json"}, Effect::Reads},
      {{"strips", "{m}", "2"}, Effect::Reads},
      {{"check", "{m}", "--json"}, Effect::Reads},
      {{"layout", "{m}"}, Effect::Reads},
      {{"layout", "{m}", "--svg", "{out}"}, Effect::Reads},
      {{"pages", "{m}", "--list"}, Effect::Reads},
      {{"pages", "{m}", "--list", "--raw"}, Effect::Reads},
      {{"dump", "{m}", "1", "{out}"}, Effect::Writes, true},
      {{"set", "{e}", "1", "ImageDescription", "a mutant"}, Effect::EditsInPlace},
      {{"set", "{e}", "all", "Artist", "someone"}, Effect::EditsInPlace},
      {{"unset", "{e}", "1", "ImageDescription"}, Effect::EditsInPlace},
      {{"move", "{e}", "1", "3"}, Effect::EditsInPlace},
      {{"delete", "{e}", "1"}, Effect::EditsInPlace},
      {{"delete", "{e}", "2", "--compact"}, Effect::EditsInPlace, true},
      {{"insert", "{e}", "1", "{sound}"}, Effect::EditsInPlace, true},
      {{"compact", "{e}"}, Effect::EditsInPlace, true},
      {{"wipe", "{e}"}, Effect::EditsInPlace},
      {{"insert", "{s}", "2", "{m}"}, Effect::EditsInPlace, true},
      {{"extract", "{m}", "1", "{out}"}, Effect::Writes, true},
      {{"split", "{m}", "{prefix}"}, Effect::Writes, true},
      {{"concat", "{out}", "{sound}", "{m}"}, Effect::Writes, true},
  };
  return commands;
}

std::string Joined(const std::vector<std::string> &words) {
  std::string out;
  for (const std::string &w : words) out += (out.empty() ? "" : " ") + w;
  return out;
}

// Texts that only a crash, a sanitizer or an exception that escaped the
// tool's own handling put on standard error.
constexpr const char *kForbiddenTexts[] = {"runtime error", "AddressSanitizer", "LeakSanitizer", "bad_alloc",
                                           "length_error", "out_of_range", "std::", "terminate called"};

class MutationRun : public ::testing::TestWithParam<Source> {
 protected:
  void SetUp() override {
    const std::string name = GetParam().name + "_" + std::to_string(getpid());
    scratch_ = fs::path(::testing::TempDir()) / ("zemtiff_mutation_" + name);
    fs::remove_all(scratch_);
    fs::create_directories(scratch_);
    kept_ = fs::path(::testing::TempDir()) / "zemtiff_mutation_failures";
    TiffBuilder sound;
    sound.AddStripPage({std::vector<uint8_t>(16, 1)}, BasicImageTags(8, 2, 8, 1, 2));
    sound.AddStripPage({std::vector<uint8_t>(16, 2)}, BasicImageTags(8, 2, 8, 1, 2));
    soundBytes_ = sound.Build();
    WriteBytes(Path("sound.tif"), soundBytes_);
  }
  void TearDown() override { fs::remove_all(scratch_); }

  fs::path Path(const std::string &name) const { return scratch_ / name; }

  std::vector<std::string> Expand(const Command &c, bool damaged) const {
    std::vector<std::string> args;
    for (const std::string &a : c.args) {
      if (a == "{m}") args.push_back(Path("mutant.tif").string());
      else if (a == "{e}") args.push_back(Path("edit.tif").string());
      else if (a == "{s}") args.push_back(Path("target.tif").string());
      else if (a == "{sound}") args.push_back(Path("sound.tif").string());
      else if (a == "{out}") args.push_back(Path("out.bin").string());
      else if (a == "{prefix}") args.push_back(Path("part").string());
      else args.push_back(a);
    }
    if (c.damagedFlag && damaged) args.push_back("--damaged");
    return args;
  }

  // Outputs of a command that writes, besides the scratch files of the runs.
  std::vector<fs::path> Outputs() const {
    std::vector<fs::path> out;
    for (const auto &e : fs::directory_iterator(scratch_)) {
      const std::string name = e.path().filename().string();
      if (name == "out.bin" || name.rfind("part", 0) == 0) out.push_back(e.path());
    }
    return out;
  }

  // Every finding of one command on one mutant; empty when it behaved.
  std::vector<std::string> Judge(const Command &c, const std::vector<std::string> &args, const std::vector<uint8_t> &mutant) {
    for (const fs::path &p : Outputs()) fs::remove(p);
    WriteBytes(Path("edit.tif"), mutant);
    WriteBytes(Path("target.tif"), soundBytes_);
    const fs::path edited = args.size() > 1 && args[1] == Path("target.tif").string() ? Path("target.tif") : Path("edit.tif");
    const std::string before = mutation::ReaderView(ReadBytes(edited));
    const mutation::RunResult run =
        mutation::RunLimited(ZEM_BUILD_DIR "/zemtiff", args, scratch_, RunLimits());
    std::vector<std::string> found;
    if (run.timedOut) found.push_back("ran past the wall-clock limit");
    if (run.signal != 0) found.push_back("ended by signal " + std::to_string(run.signal));
    if (!run.timedOut && run.signal == 0 && (run.exitCode < 0 || run.exitCode > 2))
      found.push_back("exit status " + std::to_string(run.exitCode));
    for (const char *text : kForbiddenTexts) {
      if (run.err.find(text) != std::string::npos) found.push_back(std::string("\"") + text + "\" on standard error");
    }
    if (run.cpuSeconds > CpuBudget()) found.push_back("took " + std::to_string(run.cpuSeconds) + " s of CPU");
    if (run.maxRssMb > MemoryBudgetMb()) found.push_back("grew to " + std::to_string(run.maxRssMb) + " MB");
    // Every file here is far from 2 GB, and an edit of one writes what the
    // file holds at most: the 2 GB limit is never the reason.
    if (run.err.find("error -15003") != std::string::npos) found.push_back("blamed the 2 GB limit");
    if (run.exitCode != 0 && c.effect == Effect::EditsInPlace && mutation::ReaderView(ReadBytes(edited)) != before)
      found.push_back("failed, and changed what a reader of the file sees");
    if (run.exitCode != 0 && c.effect == Effect::Writes && !Outputs().empty())
      found.push_back("failed, and left an output behind");
    // A copy writes only values readers take. Asked for what a damaged file
    // holds, it may hold strips shorter than a reader reckons them.
    const bool asked = std::find(args.begin(), args.end(), "--damaged") != args.end();
    if (run.exitCode == 0 && c.effect == Effect::Writes && args[0] != "dump" && !asked) {
      for (const fs::path &copy : Outputs()) {
        for (const std::string &e : LibtiffErrors(copy)) {
          // A strip shorter than the rows a reader reckons is the source's
          // data as they are, not a value of the copy's.
          if (e.find("Read error") == std::string::npos) found.push_back("libtiff refuses the copy: " + e);
        }
      }
    }
    if (!found.empty()) found.push_back("stderr: " + run.err.substr(0, 2000));
    return found;
  }

  void Keep(const std::vector<uint8_t> &mutant, uint32_t seed) {
    std::error_code ec;
    fs::create_directories(kept_, ec);
    WriteBytes(kept_ / (GetParam().name + "_" + std::to_string(seed) + ".tif"), mutant);
  }

  fs::path scratch_, kept_;
  std::vector<uint8_t> soundBytes_;
};

TEST_P(MutationRun, EveryCommandStaysWithinItsLimits) {
  const std::vector<uint8_t> source = GetParam().bytes();
  ASSERT_FALSE(source.empty()) << GetParam().name;
  const uint32_t base = static_cast<uint32_t>(std::hash<std::string>{}(GetParam().name));
  for (int k = 0; k < MutantsPerSource(); ++k) {
    const uint32_t seed = base + static_cast<uint32_t>(k) * 7919u;
    const mutation::Mutant mutant = mutation::Mutate(source, seed);
    WriteBytes(Path("mutant.tif"), mutant.bytes);
    // Half the mutants ask the copies for what the file holds.
    const bool damaged = seed % 2 == 0;
    bool failed = false;
    for (const Command &c : Commands()) {
      const std::vector<std::string> args = Expand(c, damaged);
      const std::vector<std::string> found = Judge(c, args, mutant.bytes);
      if (found.empty()) continue;
      failed = true;
      ADD_FAILURE() << GetParam().name << ", seed " << seed << " (" << mutant.how << "): zemtiff " << Joined(args)
                    << "\n  " << Joined(found);
    }
    if (failed) Keep(mutant.bytes, seed);
  }
}

INSTANTIATE_TEST_SUITE_P(Sources, MutationRun, ::testing::ValuesIn(Sources()),
                         [](const ::testing::TestParamInfo<Source> &info) { return info.param.name; });

}  // namespace
