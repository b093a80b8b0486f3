// Page numbers as users write them: `3`, `2-5`, `1,3,7-9` or `all`, from 1,
// ranges including both ends.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zemtiff {

struct PageRange {
  int32_t first = 1;
  int32_t last = 1;  // kLastPage for `all`
};

inline constexpr int32_t kLastPage = INT32_MAX;

// Throws UsageError (for `command`) when the text is no page set.
std::vector<PageRange> parse_pages(const std::string &text, const std::string &command);
// One page number; throws UsageError when the text is none.
int32_t parse_page(const std::string &text, const std::string &command);

// The pages in order of the text; throws ToolError (no such page, with the
// page count) when one lies past `pageCount`.
std::vector<int32_t> expand_pages(const std::vector<PageRange> &ranges, int32_t pageCount, const std::string &file);

// Throws UsageError when a page is named twice: a page has one place in a document.
void refuse_repeated_pages(const std::vector<int32_t> &pages, const std::string &command);

}  // namespace zemtiff
