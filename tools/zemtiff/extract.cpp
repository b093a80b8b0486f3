// zemtiff extract, split and compact: new documents of a document's pages,
// made by the driver's page copy from the document opened once
// (rewritten_copy.h).
#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>

#include "tools/zemtiff/commands.h"
#include "tools/zemtiff/damaged_pages.h"
#include "tools/zemtiff/opened_file.h"
#include "tools/zemtiff/output_file.h"
#include "tools/zemtiff/page_set.h"
#include "tools/zemtiff/rewritten_copy.h"
#include "tools/zemtiff/source_state.h"
#include "tools/zemtiff/tool_error.h"

namespace zemtiff {
namespace {

namespace fs = std::filesystem;

std::string split_name(const std::string &prefix, int32_t page) {
  char number[16];
  std::snprintf(number, sizeof number, "%04d", page);
  return prefix + number + ".tif";
}

}  // namespace

int run_extract(const DriverTable &driver, const Invocation &inv) {
  const OutputPlace place = place_output(inv.out, inv.file);
  const std::vector<PageRange> ranges = parse_pages(inv.pages, inv.command);
  std::unique_ptr<DocumentOutput> out;
  {
    OpenedFile file(driver, inv.file, OpenedFile::Use::Driver, last_page_named(ranges));
    const PageChoice choice{file.pages(ranges), inv.damaged};
    refuse_repeated_pages(choice.pages, inv.command);
    out = std::make_unique<DocumentOutput>(place);
    Progress progress(inv.quiet, "extract " + inv.file, choice.pages.size());
    copy_pages_into(file.doc(), choice, *out, progress);
  }
  out->commit();
  return 0;
}

// Every part is made, under its temporary name, before the first is put in
// place: a failure or a kill while they are made leaves none of them.
int run_split(const DriverTable &driver, const Invocation &inv) {
  std::vector<std::unique_ptr<DocumentOutput>> parts;
  {
    OpenedFile file(driver, inv.file);
    const std::vector<int32_t> pages = file.pages(parse_pages("all", inv.command));
    std::vector<OutputPlace> places;
    for (int32_t page : pages) places.push_back(place_output(split_name(inv.out, page), inv.file));
    Progress progress(inv.quiet, "split " + inv.file, pages.size());
    OutputBatch names(split_name(inv.out, 0));
    for (size_t k = 0; k < pages.size(); ++k) {
      parts.push_back(std::make_unique<DocumentOutput>(places[k], &names));
      Progress quiet(true, "", 1);
      copy_pages_into(file.doc(), {{pages[k]}, inv.damaged}, *parts.back(), quiet);
      progress.advance("page " + std::to_string(pages[k]));
    }
  }
  // The parts appear all or none: those put in place already go again when
  // a later one cannot be.
  size_t placed = 0;
  try {
    DocumentOutput::commit_all(parts, &placed);
  } catch (...) {
    std::error_code ec;
    for (size_t k = 0; k < placed; ++k) fs::remove(parts[k]->place().path, ec);
    throw;
  }
  return 0;
}

int run_compact(const DriverTable &driver, const Invocation &inv) {
  uintmax_t before = 0;
  {
    const SourceState source = note_source(inv.file, inv.wait);
    OpenedFile file(driver, inv.file);
    before = file.bytes().size();
    const PageChoice choice{file.pages(parse_pages("all", inv.command)), inv.damaged, true};
    refuse_damaged_pages(file.doc(), choice.pages, inv.damaged);
    DocumentOutput out(place_of_rewrite(inv.file));
    out.replace_unchanged(source);
    {
      Progress progress(inv.quiet, "compact " + inv.file, choice.pages.size());
      copy_pages_into(file.doc(), choice, out, progress);
    }
    file.close();
    out.commit();
  }
  const uintmax_t after = fs::file_size(inv.file);
  std::printf("%s: %ju bytes before, %ju bytes after\n", inv.file.c_str(), before, after);
  return 0;
}

}  // namespace zemtiff
