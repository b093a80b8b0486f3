/*
 * Builds small TIFF documents in memory, lists the command lines to run on them with the exit
 * status due from each, and runs that list, keeping what each run prints under a numbered name.
 * MakeBuiltInputs has to fill the folder before RunSteps starts, because Steps refers to those
 * files only by name. The steps share state through that folder: files written by one step are
 * read or edited by later ones. A step's position also goes into its output names, so two folders
 * can be compared only if they come from the same list.
 */
#include "tool_script.h"

#include <cstdio>

#include "run_program.h"
#include "tools/tiffbuild/tiff_builder.h"

namespace toolruns {
namespace {

namespace fs = std::filesystem;
using fixtures::TiffBuilder;

// Bytes that count up from `first`, wrapping to 0 after 255. Counting(16, 24) gives 24 to 39, so a
// different start makes a strip's content recognisable.
std::vector<uint8_t> Counting(size_t n, uint8_t first) {
  std::vector<uint8_t> bytes(n);
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(first + i);
  return bytes;
}

// A document check finds fault with: page 2's entries out of order and its
// strip running past the end of the file.
std::vector<uint8_t> Damaged() {
  TiffBuilder b;
  b.AddStripPage({Counting(64, 1)}, fixtures::BasicImageTags(8, 8, 8, 1, 8));
  const size_t page = b.AddStripPage({Counting(64, 9)}, fixtures::BasicImageTags(8, 8, 8, 1, 8));
  // The reference reaches the builder's own entries, so the swap and the new count below end up in
  // what Build returns.
  std::vector<fixtures::Entry> &entries = b.Ifd(page).entries;
  std::swap(entries[0], entries[1]);
  for (fixtures::Entry &e : entries) {
    // The strip really holds 64 bytes; only the count that describes it becomes 4000.
    if (e.tag == tiff::kTagStripByteCounts) e.values = {4000};
  }
  return b.Build();
}

// Page 2 carries a reduced image as a sub-directory, which copies carry along.
std::vector<uint8_t> WithSubDirectory(fixtures::ByteOrder order) {
  TiffBuilder b(order);
  b.AddStripPage({Counting(64, 3)}, fixtures::BasicImageTags(8, 8, 8, 1, 8));
  std::vector<fixtures::Entry> tags = fixtures::BasicImageTags(8, 8, 8, 1, 8);
  // The 0 only holds the place of the value: the sub-directory does not exist yet, and ifdValues
  // below ties the entry to it by its index in the builder.
  fixtures::Entry subIfds = fixtures::Long(tiff::kTagSubIfds, {0});
  subIfds.type = fixtures::kIfdType;
  tags.push_back(subIfds);
  const size_t page = b.AddStripPage({Counting(64, 5)}, tags);
  const size_t reduced = b.AddSubIfd(fixtures::BasicImageTags(4, 4));
  b.Ifd(page).ifdValues = {{tiff::kTagSubIfds, {reduced}}};
  return b.Build();
}

// Four pages with text worth setting, tiles among them.
std::vector<uint8_t> Pages(fixtures::ByteOrder order) {
  TiffBuilder b(order);
  // Page i has two strips of 16 bytes, starting at 16 * i and 16 * i + 8. Page 1 holds 16 to 31
  // and 24 to 39, page 4 holds 64 to 79 and 72 to 87, so no start value leaves the range of a
  // byte.
  for (uint8_t i = 1; i <= 4; ++i) {
    std::vector<fixtures::Entry> tags = fixtures::BasicImageTags(16, 2, 8, 1, 1);
    tags.push_back(fixtures::Ascii(tiff::kTagPageName, "page " + std::to_string(i)));
    b.AddStripPage({Counting(16, uint8_t(16 * i)), Counting(16, uint8_t(16 * i + 8))}, tags);
  }
  return b.Build();
}

// A run of the tool whose outputs must match in full; `status` is given only where the command is
// meant to end with something other than 0.
Step Tool(std::string name, std::vector<std::string> args, int status = 0) {
  return {std::move(name), false, std::move(args), status, false};
}

// A run that must end with 1 and whose error text is compared only up to the last ": " of each
// line, since systemWords is set.
Step SystemFailure(std::string name, std::vector<std::string> args) {
  return {std::move(name), false, std::move(args), 1, true};
}

}  // namespace

void MakeBuiltInputs(const fs::path &folder) {
  struct Input {
    const char *name;
    std::vector<uint8_t> bytes;
  };
  // Steps spells these names out again in its arguments, so a file renamed here must be renamed
  // there too.
  const Input inputs[] = {
      {"damaged.tif", Damaged()},
      {"sub_ii.tif", WithSubDirectory(fixtures::ByteOrder::Little)},
      {"sub_mm.tif", WithSubDirectory(fixtures::ByteOrder::Big)},
      {"pages_ii.tif", Pages(fixtures::ByteOrder::Little)},
      {"pages_mm.tif", Pages(fixtures::ByteOrder::Big)},
  };
  for (const Input &input : inputs) {
    // Binary mode matters on Windows: text mode would write each byte 10, which Counting produces,
    // as 13 and 10, and shift every offset after it.
    std::FILE *file = std::fopen((folder / input.name).string().c_str(), "wb");
    if (file == nullptr) continue;
    std::fwrite(input.bytes.data(), 1, input.bytes.size(), file);
    std::fclose(file);
  }
}

std::vector<Step> Steps(const std::string &slashFolder, const std::string &fixtures) {
  // Order matters here. The two sample runs come first because they make doc.tif and mm.tif, and
  // the copy steps must precede the edits of edit_ii.tif, edit_mm.tif, wipe_ii.tif and
  // compact_mm.tif. Page numbers in the edits count on the steps before them: move_mm can name
  // place 5 because edit_mm.tif still has four pages, 5 being just past the last.
  std::vector<Step> steps = {
      {"sample", true, {"doc.tif"}, 0, false},
      {"sample_mm", true, {"mm.tif", "--motorola"}, 0, false},
      // Reading.
      Tool("help", {"--help"}),
      Tool("help_dump", {"dump", "--help"}),
      Tool("formats", {"formats"}),
      Tool("info", {"info", "doc.tif"}),
      Tool("info_json", {"info", "doc.tif", "--json"}),
      Tool("info_mm", {"info", "mm.tif", "--json"}),
      Tool("info_slash", {"info", slashFolder + "/doc.tif"}),
      Tool("tags", {"tags", "doc.tif"}),
      Tool("tags_page_json", {"tags", "mm.tif", "2", "--json"}),
      Tool("tags_raw", {"tags", "doc.tif", "--raw"}),
      Tool("tags_raw_json", {"tags", "mm.tif", "1,3", "--raw", "--json"}),
      Tool("tags_sub", {"tags", "sub_mm.tif", "--raw"}),
      Tool("strips", {"strips", "doc.tif", "1"}),
      Tool("strips_tiles", {"strips", "mm.tif", "2", "--json"}),
      Tool("dump_file", {"dump", "doc.tif", "1", "page1.bin"}),
      Tool("dump_stdout", {"dump", "doc.tif", "1", "-"}),
      Tool("dump_tiles", {"dump", "mm.tif", "2"}),
      Tool("dump_slash", {"dump", slashFolder + "/mm.tif", "3", slashFolder + "/page3.bin"}),
      Tool("check", {"check", "doc.tif"}),
      Tool("check_json", {"check", "mm.tif", "--json"}),
      Tool("check_damaged", {"check", "damaged.tif"}, 1),
      Tool("check_damaged_json", {"check", "damaged.tif", "--json"}, 1),
      Tool("check_sub", {"check", "sub_ii.tif"}),
      Tool("layout", {"layout", "doc.tif"}),
      Tool("layout_damaged", {"layout", "damaged.tif"}),
      Tool("layout_svg", {"layout", "mm.tif", "--svg", "map.svg"}),
      Tool("pages", {"pages", "doc.tif"}),
      Tool("pages_list", {"pages", "mm.tif", "--list"}),
      Tool("pages_raw", {"pages", "doc.tif", "-l", "--raw"}),
      // New documents.
      Tool("extract", {"extract", "doc.tif", "3,1", "extract.tif"}),
      Tool("extract_mm", {"extract", "mm.tif", "2-3", "extract_mm.tif"}),
      Tool("extract_stdout", {"extract", "pages_mm.tif", "2", "-"}),
      Tool("extract_again", {"extract", "doc.tif", "2", "extract.tif"}),
      Tool("split", {"split", "mm.tif", "part_"}),
      Tool("concat", {"concat", "concat.tif", "doc.tif:2", "mm.tif", "pages_ii.tif:4,1"}),
      Tool("concat_stdout", {"concat", "-", "pages_mm.tif:1-2"}),
      Tool("concat_sub", {"concat", "concat_sub.tif", "sub_ii.tif", "sub_mm.tif"}),
      // Edits in place, on copies.
      Tool("copy", {"extract", "pages_ii.tif", "all", "edit_ii.tif"}),
      Tool("copy_mm", {"extract", "pages_mm.tif", "all", "edit_mm.tif"}),
      Tool("copy_wipe", {"extract", "pages_ii.tif", "all", "wipe_ii.tif"}),
      Tool("copy_compact", {"extract", "pages_mm.tif", "all", "compact_mm.tif"}),
      Tool("set", {"set", "edit_ii.tif", "1-2", "ImageDescription", "set", "by", "zemtiff"}),
      Tool("set_typed", {"set", "edit_mm.tif", "3", "0x131", "--type", "ASCII", "a", "tool"}),
      Tool("set_rational", {"set", "edit_mm.tif", "all", "XResolution", "300/1", "--wait", "1"}),
      Tool("set_refused", {"set", "edit_ii.tif", "1", "StripOffsets", "8"}, 2),
      Tool("unset", {"unset", "edit_ii.tif", "2", "PageName"}),
      Tool("move", {"move", "edit_ii.tif", "4", "1"}),
      Tool("move_mm", {"move", "edit_mm.tif", "1,2", "5"}),
      Tool("insert", {"insert", "edit_ii.tif", "2", "doc.tif:3"}),
      Tool("insert_mm", {"insert", "edit_mm.tif", "5", "mm.tif"}),
      Tool("delete", {"delete", "edit_ii.tif", "3"}),
      Tool("delete_wipe", {"delete", "wipe_ii.tif", "2-3", "--wipe"}),
      Tool("delete_compact", {"delete", "compact_mm.tif", "1", "--compact"}),
      Tool("delete_mm", {"delete", "edit_mm.tif", "2"}),
      Tool("layout_deleted", {"layout", "edit_mm.tif"}),
      Tool("wipe", {"wipe", "edit_mm.tif"}),
      Tool("compact", {"compact", "edit_ii.tif"}),
      Tool("compact_slash", {"compact", slashFolder + "/edit_mm.tif"}),
      Tool("tags_edited", {"tags", "edit_ii.tif", "--json"}),
      Tool("info_edited", {"info", "edit_mm.tif"}),
      // Refusals.
      Tool("missing", {"info", "missing.tif"}, 1),
      Tool("no_such_page", {"extract", "doc.tif", "9", "none.tif"}, 1),
      Tool("same_file", {"dump", "doc.tif", "1", "doc.tif"}, 1),
      Tool("unknown_command", {"squash", "doc.tif"}, 2),
      Tool("unknown_option", {"info", "doc.tif", "--fast"}, 2),
      Tool("missing_argument", {"strips", "doc.tif"}, 2),
      SystemFailure("no_folder_extract", {"extract", "doc.tif", "1", "no_folder/extract.tif"}),
      SystemFailure("no_folder_dump", {"dump", "doc.tif", "1", "no_folder/page.bin"}),
      SystemFailure("no_folder_concat", {"concat", "no_folder/concat.tif", "doc.tif"}),
  };
  // These steps go last, so that having the real files or not leaves the numbers of the steps
  // above unchanged.
  if (!fixtures.empty()) {
    const struct {
      const char *stem;
      const char *file;
    } kFixtures[] = {{"lzw", "quad-lzw-compat.tiff"},
                     {"jpeg_tiles", "quad-tile.jpg.tiff"},
                     {"ojpeg", "ojpeg_zackthecat_subsamp22_single_strip.tiff"}};
    for (const auto &fixture : kFixtures) {
      // The input is named by its full path, while the results take a bare name and land in the
      // run's folder: "lzw" gives the step fixture_lzw_dump, which writes fixture_lzw.bin.
      const std::string path = fixtures + "/" + fixture.file, stem = std::string("fixture_") + fixture.stem;
      steps.push_back(Tool(stem + "_info", {"info", path, "--json"}));
      steps.push_back(Tool(stem + "_tags", {"tags", path}));
      steps.push_back(Tool(stem + "_dump", {"dump", path, "1", stem + ".bin"}));
      steps.push_back(Tool(stem + "_extract", {"extract", path, "1", stem + ".tif"}));
    }
  }
  return steps;
}

std::string OutName(size_t index, const Step &step) {
  char number[8];
  // Numbers count from 1 with at least two digits: index 0 of "sample" gives 01_sample.out, and
  // index 99 would give a number of three digits.
  std::snprintf(number, sizeof number, "%02zu", index + 1);
  return std::string(number) + "_" + step.name + ".out";
}

std::string ErrName(size_t index, const Step &step) {
  std::string name = OutName(index, step);
  // Only the last four characters, the ".out" that OutName appends, are exchanged, so
  // 01_sample.out becomes 01_sample.err whatever the step's name contains.
  return name.replace(name.size() - 4, 4, ".err");
}

std::vector<int> RunSteps(const std::vector<Step> &steps, const Programs &programs, const fs::path &folder) {
  std::vector<int> statuses;
  // A status other than the expected one does not stop the loop. Every step adds exactly one
  // status, so statuses[i] belongs to steps[i], and the caller does the comparing.
  for (size_t i = 0; i < steps.size(); ++i) {
    const Step &step = steps[i];
    statuses.push_back(RunProgram(step.sample ? programs.sample : programs.tool, step.args, folder,
                                  folder / OutName(i, step), folder / ErrName(i, step)));
  }
  return statuses;
}

}  // namespace toolruns
