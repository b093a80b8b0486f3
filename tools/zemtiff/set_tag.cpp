// zemtiff set and unset: one tag of a page changed in place. The page is
// opened raw, with its tags as the file has them (no repairs, nothing
// derived), its tag changed, and the driver's close writes its directory
// anew; data and every other tag stay as the driver keeps them.
#include <cstring>

#include "support/tiff_vocabulary.h"
#include "tools/zemtiff/code_names.h"
#include "tools/zemtiff/commands.h"
#include "tools/zemtiff/document.h"
#include "tools/zemtiff/opened_file.h"
#include "tools/zemtiff/page_set.h"
#include "tools/zemtiff/tag_names.h"
#include "tools/zemtiff/tool_error.h"
#include "tools/zemtiff/value_parse.h"

namespace zemtiff {
namespace {

// The driver places a page's pieces itself; a value given here would point
// at bytes that are not the page's.
constexpr uint32_t kPlacedByDriver[] = {tiff::kTagStripOffsets, tiff::kTagStripByteCounts, tiff::kTagTileOffsets,
                                        tiff::kTagTileByteCounts};

struct KnownType {
  uint32_t id;
  uint32_t type;
};

// The TIFF 6.0 types of tags a page often lacks, so that adding one needs no --type.
constexpr KnownType kKnownTypes[] = {
    {tiff::kTagDocumentName, ZEMT_TYPE_ASCII},   {tiff::kTagImageDescription, ZEMT_TYPE_ASCII},
    {tiff::kTagMake, ZEMT_TYPE_ASCII},           {tiff::kTagModel, ZEMT_TYPE_ASCII},
    {tiff::kTagPageName, ZEMT_TYPE_ASCII},       {tiff::kTagSoftware, ZEMT_TYPE_ASCII},
    {tiff::kTagDateTime, ZEMT_TYPE_ASCII},       {tiff::kTagArtist, ZEMT_TYPE_ASCII},
    {tiff::kTagHostComputer, ZEMT_TYPE_ASCII},   {tiff::kTagCopyright, ZEMT_TYPE_ASCII},
    {tiff::kTagXResolution, ZEMT_TYPE_RATIONAL}, {tiff::kTagYResolution, ZEMT_TYPE_RATIONAL},
    {tiff::kTagResolutionUnit, ZEMT_TYPE_SHORT}, {tiff::kTagOrientation, ZEMT_TYPE_SHORT},
    {tiff::kTagPageNumber, ZEMT_TYPE_SHORT},
};

struct Target {
  std::vector<int32_t> pages;
  uint32_t id = 0;
};

Target target_of(const DriverTable &driver, const Invocation &inv) {
  Target t;
  if (!tag_id_of(inv.tag, &t.id)) throw UsageError{"\"" + inv.tag + "\" is no tag number or name", inv.command};
  for (uint32_t id : kPlacedByDriver) {
    if (t.id == id) throw UsageError{tag_text(id) + " is placed by the driver and cannot be changed", inv.command};
  }
  t.pages = distinct_pages(driver, inv.file, inv.pages, inv.command);
  return t;
}

void check(int32_t rc, const std::string &what) {
  if (rc != 0) throw ToolError{rc, what};
}

uint32_t type_for(ZemtTag *tag, const Invocation &inv, uint32_t id) {
  uint32_t type = 0;
  if (!inv.type.empty()) {
    if (!value_type_of(inv.type, &type)) throw UsageError{"\"" + inv.type + "\" is no value type", inv.command};
    return type;
  }
  for (const KnownType &k : kKnownTypes) {
    if (tag == nullptr && k.id == id) return k.type;
  }
  if (tag == nullptr) {
    throw UsageError{"the page has no " + tag_text(id) + ": give its type with --type", inv.command};
  }
  check(ZemtTagGetType(tag, &type), "reading the type of " + tag_text(id));
  return type;
}

// A tag whose type changes is made anew: the engine keeps a tag's type.
ZemtTag *tag_to_set(ZemtTagList *tags, ZemtTag *tag, uint32_t id, uint32_t type) {
  uint32_t had = 0;
  if (tag != nullptr && ZemtTagGetType(tag, &had) == 0 && had == type) return tag;
  if (tag != nullptr) {
    uint32_t flags = 0;
    check(ZemtTagGetFlags(tag, &flags), "reading " + tag_text(id));
    check(ZemtTagSetFlags(tag, flags & ~uint32_t{ZEMT_FLAG_WRITE}), "replacing " + tag_text(id));
  }
  ZemtTag *made = ZemtTagNew(id, type, ZEMT_FLAG_WRITE);
  if (made == nullptr) throw ToolError{kErrNoMemory, "making " + tag_text(id)};
  check(ZemtTagListAdd(tags, made), "adding " + tag_text(id));
  return made;
}

// A TIFF orientation given here goes into the list in the list's numbering.
void orientation_for_the_list(uint32_t id, uint32_t type, ParsedValues &values) {
  const uint32_t size = ZemtTypeSize(type);
  if (id != tiff::kTagOrientation || (size != 2 && size != 4) || type == ZEMT_TYPE_FLOAT) return;
  for (uint32_t k = 0; k < values.count; ++k) {
    uint8_t *at = values.bytes.data() + size_t{k} * size;
    uint32_t v = 0;
    std::memcpy(&v, at, size);
    v = orientation_for_list(v);
    std::memcpy(at, &v, size);
  }
}

void set_on_page(Document &doc, int32_t number, const Target &t, const Invocation &inv) {
  Page page(doc, number, kPageModeRaw);
  ZemtTag *found = ZemtTagListFind(page.tags(), t.id);
  const uint32_t type = type_for(found, inv, t.id);
  ParsedValues values = parse_values(type, inv.values, inv.command);
  orientation_for_the_list(t.id, type, values);
  ZemtTag *tag = tag_to_set(page.tags(), found, t.id, type);
  uint32_t flags = 0;
  check(ZemtTagGetFlags(tag, &flags), "reading " + tag_text(t.id));
  // The values given replace data the driver had left in the file.
  check(ZemtTagSetFlags(tag, (flags | ZEMT_FLAG_WRITE) & ~uint32_t{ZEMT_FLAG_IN_FILE}), "setting " + tag_text(t.id));
  check(ZemtTagSetValues(tag, 0, type, values.count, values.bytes.data()), "setting " + tag_text(t.id));
  if (values.count != 0) check(ZemtTagSetCount(tag, values.count), "setting " + tag_text(t.id));
  page.close();
}

void unset_on_page(Document &doc, int32_t number, const Target &t, const Invocation &inv) {
  Page page(doc, number, kPageModeRaw);
  ZemtTag *tag = ZemtTagListFind(page.tags(), t.id);
  uint32_t flags = 0;
  if (tag == nullptr || ZemtTagGetFlags(tag, &flags) != 0 || (flags & ZEMT_FLAG_WRITE) == 0) {
    throw HostError{"page " + std::to_string(number) + " of " + inv.file + " has no " + tag_text(t.id) +
                    "; the document is as it was"};
  }
  check(ZemtTagSetFlags(tag, flags & ~uint32_t{ZEMT_FLAG_WRITE}), "removing " + tag_text(t.id));
  page.close();
}

// Every page named, in one commit: a page that cannot take the change
// leaves every page as it was.
template <typename Change>
int change_pages(const DriverTable &driver, const Invocation &inv, Change change) {
  const Target t = target_of(driver, inv);
  Document doc(driver, inv.file, Access::Edit);
  doc.begin_edits(inv.wait);
  for (int32_t number : t.pages) change(doc, number, t, inv);
  doc.commit_edits();
  doc.close();
  return 0;
}

}  // namespace

int run_set(const DriverTable &driver, const Invocation &inv) { return change_pages(driver, inv, set_on_page); }

int run_unset(const DriverTable &driver, const Invocation &inv) { return change_pages(driver, inv, unset_on_page); }

}  // namespace zemtiff
