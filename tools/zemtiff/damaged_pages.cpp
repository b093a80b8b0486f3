/*
 * Turns the damage bits the driver leaves in a page's tag list into message text, JSON names, a
 * warning or a refusal to copy. Both the warning and the refusal take their bits from page_damage,
 * and kKinds supplies the texts and the names. The refusing overloads end in refuse_damaged_page,
 * which throws at the first page that fails.
 */
#include "tools/zemtiff/damaged_pages.h"

#include <cstdio>
#include <set>
#include <utility>

#include "tools/zemtiff/copyable_values.h"
#include "tools/zemtiff/tool_error.h"

namespace zemtiff {
namespace {

struct DamageKind {
  uint32_t bit;
  const char *name;
  const char *text;
};

constexpr DamageKind kKinds[] = {
    {kDamageDataCut, "data_cut", "its strips or tiles run past the end of the file"},
    {kDamageValuesCut, "values_cut", "the values of some of its tags run past the end of the file"},
    {kDamageDirectoryCut, "directory_cut", "its directory runs past the end of the file"},
};

std::string page_text(const std::string &file, int32_t number) {
  return "page " + std::to_string(number) + " of " + file;
}

}  // namespace

uint32_t page_damage(ZemtTagList *tags) {
  uint32_t damage = 0;
  // A nonzero result from the getter counts as no damage, so a page that yields no such value
  // reads as sound.
  if (ZemtTagGetLong(ZemtTagListFind(tags, kPagePropDamaged), &damage) != 0) return 0;
  return damage;
}

std::string damage_text(uint32_t damage) {
  std::string out;
  for (const DamageKind &k : kKinds) {
    if ((damage & k.bit) != 0) out += (out.empty() ? "" : ", and ") + std::string(k.text);
  }
  // Still empty when damage is 0 or holds only bits without a row in kKinds; two known bits join
  // as "..., and ...".
  return out.empty() ? "its directory describes more than the file holds" : out;
}

std::vector<std::string> damage_names(uint32_t damage) {
  std::vector<std::string> out;
  for (const DamageKind &k : kKinds) {
    if ((damage & k.bit) != 0) out.push_back(k.name);
  }
  return out;
}

void warn_if_damaged(const Page &page) {
  const uint32_t damage = page_damage(page.tags());
  if (damage == 0) return;
  static std::set<std::pair<std::string, int32_t>> warned;
  // The insert both tests and records: it reports false for a pair already there. The path is
  // compared as text.
  if (!warned.emplace(page.document().path(), page.number()).second) return;
  std::fprintf(stderr, "zemtiff: warning: %s: page %d is damaged: %s; it reads as the bytes the file holds\n",
               page.document().path().c_str(), page.number(), damage_text(damage).c_str());
}

void refuse_damaged_page(Document &doc, int32_t number, bool allowed) {
  Page page(doc, number, kPageModeRaw);
  const uint32_t damage = page_damage(page.tags());
  if (damage != 0 && !allowed) {
    throw HostError{page_text(doc.path(), number) + " is damaged: " + damage_text(damage) +
                    "; nothing written (--damaged copies what the file holds)"};
  }
  // Tested after the damage, so a page with both problems is reported as damaged unless the user
  // allowed that.
  if (const std::string why = value_readers_reject(page); !why.empty()) {
    throw HostError{page_text(doc.path(), number) + ": " + why +
                    "; a copy would pass it on to readers that refuse it, so nothing is written"};
  }
}

void refuse_damaged_pages(Document &doc, const std::vector<int32_t> &pages, bool allowed) {
  for (int32_t number : pages) refuse_damaged_page(doc, number, allowed);
}

void refuse_damaged_pages(const DriverTable &driver, const std::string &file, const std::vector<int32_t> &pages,
                          bool allowed) {
  // Opened for reading only, and released when the check returns or throws.
  Document doc(driver, file);
  refuse_damaged_pages(doc, pages, allowed);
}

}  // namespace zemtiff
