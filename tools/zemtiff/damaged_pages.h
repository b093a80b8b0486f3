// Pages the driver names damaged (page property kPagePropDamaged): their
// directory describes more than the file holds, and they read as the bytes
// that are there. Every command that shows or copies such a page warns and
// names it; a copy refuses it unless the user asks for what the file holds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/zemtiff/document.h"

namespace zemtiff {

// The kDamage... bits of an open page's tag list; 0 for a sound page.
uint32_t page_damage(ZemtTagList *tags);

// "its strips or tiles run past the end of the file" ..., for messages.
std::string damage_text(uint32_t damage);
// "data_cut", "values_cut": the bits by name, for the JSON outputs.
std::vector<std::string> damage_names(uint32_t damage);

// Warns on standard error that the page is damaged, once per page of a file
// in a process. The Page of every command that reads one does so.
void warn_if_damaged(const Page &page);

// A copy's check before it writes anything: a damaged page among `pages`
// of `file` throws HostError (nothing written) unless `allowed`, which the
// user's --damaged gives; so does a page with a value readers refuse
// (copyable_values.h), whatever the user allows.
void refuse_damaged_pages(const DriverTable &driver, const std::string &file, const std::vector<int32_t> &pages,
                          bool allowed);
// The same on a document open already, for all `pages` or for one.
void refuse_damaged_pages(Document &doc, const std::vector<int32_t> &pages, bool allowed);
void refuse_damaged_page(Document &doc, int32_t number, bool allowed);

}  // namespace zemtiff
