/*
 * Turns the page text of a command line into page numbers. parse_pages checks the syntax without
 * needing a document, and expand_pages then fits the ranges to a known page count. Expansion keeps
 * repeats and the order of the text, so a command that cannot take a page twice runs
 * refuse_repeated_pages on the result.
 */
#include "tools/zemtiff/page_set.h"

#include <algorithm>

#include "tools/zemtiff/tool_error.h"
#include "zemiftif.h"

namespace zemtiff {
namespace {

// Up to 10 digits, nothing else; 0 when the text is no number from 1.
int32_t number_or_zero(const std::string &text) {
  // Ten digits at most keep n below 10^10, so the 64-bit sum cannot overflow before the check
  // against INT32_MAX.
  if (text.empty() || text.size() > 10) return 0;
  int64_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    n = n * 10 + (c - '0');
  }
  return n > INT32_MAX ? 0 : static_cast<int32_t>(n);
}

}  // namespace

int32_t parse_page(const std::string &text, const std::string &command) {
  int32_t n = number_or_zero(text);
  if (n < 1) throw UsageError{"page must be a number from 1: \"" + text + "\"", command};
  return n;
}

std::vector<PageRange> parse_pages(const std::string &text, const std::string &command) {
  if (text == "all") return {{1, kLastPage}};
  std::vector<PageRange> out;
  size_t from = 0;
  for (;;) {
    const size_t comma = text.find(',', from);
    const std::string item = text.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
    const size_t dash = item.find('-');
    const std::string bad = "pages must be a page number from 1, a range A-B, a list of them or all: \"" + text + "\"";
    PageRange r;
    // Empty text counts as 0, so "2-", "-5", "1,,2" and a trailing comma all fail the check below.
    // "1-2-3" fails too, because "2-3" is no number.
    r.first = number_or_zero(item.substr(0, dash));
    r.last = dash == std::string::npos ? r.first : number_or_zero(item.substr(dash + 1));
    if (r.first < 1 || r.last < 1) throw UsageError{bad, command};
    if (r.last < r.first) throw UsageError{"a range must not run backwards: \"" + item + "\"", command};
    out.push_back(r);
    if (comma == std::string::npos) return out;
    from = comma + 1;
  }
}

std::vector<int32_t> expand_pages(const std::vector<PageRange> &ranges, int32_t pageCount, const std::string &file) {
  std::vector<int32_t> out;
  for (const PageRange &r : ranges) {
    // In an empty document `all` becomes 1 to 0, which adds no page and throws nothing.
    const int32_t last = r.last == kLastPage ? pageCount : r.last;
    if (last > pageCount) {
      throw ToolError{kErrNoSuchPage, "page " + std::to_string(last) + " of " + file,
                      "the document has " + std::to_string(pageCount) + (pageCount == 1 ? " page" : " pages")};
    }
    for (int32_t p = r.first; p <= last; ++p) out.push_back(p);
  }
  return out;
}

void refuse_repeated_pages(const std::vector<int32_t> &pages, const std::string &command) {
  // Sorting a copy brings equal pages together and leaves the caller's order alone; 3,1,3,1
  // reports page 1.
  std::vector<int32_t> sorted = pages;
  std::sort(sorted.begin(), sorted.end());
  const auto twice = std::adjacent_find(sorted.begin(), sorted.end());
  if (twice != sorted.end()) throw UsageError{"page " + std::to_string(*twice) + " is named twice", command};
}

}  // namespace zemtiff
