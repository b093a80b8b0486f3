/*
 * Edits a document's pages through the driver's page move and page delete calls, with page numbers
 * that count from 1. An edit can renumber other pages, so deletions run from the back and reorder
 * tracks where each page has gone. keep_pages deletes first and then hands the new numbers to
 * reorder, which move_pages also uses when one driver move will not do. A failing driver call
 * throws ToolError, and edits made before it are not undone here.
 */
#include "tools/zemtiff/edits.h"

#include <algorithm>
#include <string>

#include "support/tiff_vocabulary.h"
#include "tools/zemtiff/tool_error.h"

namespace zemtiff {
namespace {

constexpr uint32_t kScratchWidth = 8;
constexpr uint32_t kScratchBytes = 64;

void check(Document &doc, int32_t rc, const std::string &what) {
  if (rc != 0) throw ToolError{rc, what + " of " + doc.path()};
}

void move_one(Document &doc, int32_t from, int32_t dest) {
  check(doc, doc.driver().docPageMove(doc.handle(), from, from, dest),
        "moving page " + std::to_string(from) + " before page " + std::to_string(dest));
}

// Brings the pages into `order` (a permutation of 1..n, the current number
// of the page wanted at each place) with one single-page move per place.
void reorder(Document &doc, std::vector<int32_t> order) {
  std::vector<int32_t> current(order.size());
  for (size_t i = 0; i < current.size(); ++i) current[i] = static_cast<int32_t>(i + 1);
  for (size_t place = 0; place < order.size(); ++place) {
    // Places before this one are settled, so the search starts here and pages are only moved
    // towards the front. For order {3,1,2} page 3 moves before page 1, and the other two then
    // already stand right: one driver move in all.
    const auto at = std::find(current.begin() + static_cast<std::ptrdiff_t>(place), current.end(), order[place]);
    const auto from = static_cast<int32_t>(at - current.begin()) + 1;
    const auto dest = static_cast<int32_t>(place) + 1;
    if (from == dest) continue;
    move_one(doc, from, dest);
    // Repeats the driver's move in the local picture; without it later `from` numbers would be
    // stale.
    std::rotate(current.begin() + static_cast<std::ptrdiff_t>(place), at, at + 1);
  }
}

bool one_run(const std::vector<int32_t> &pages) {
  for (size_t i = 1; i < pages.size(); ++i) {
    if (pages[i] != pages[i - 1] + 1) return false;
  }
  return !pages.empty();
}

}  // namespace

void delete_pages(Document &doc, std::vector<int32_t> pages) {
  std::sort(pages.begin(), pages.end(), std::greater<>());
  // {2,7,3,6} sorts to 7,6,3,2 and becomes two calls, 6-7 and then 2-3. Duplicates must go first,
  // or a repeated number would split its run and be deleted twice.
  pages.erase(std::unique(pages.begin(), pages.end()), pages.end());
  for (size_t i = 0; i < pages.size();) {
    size_t end = i + 1;
    while (end < pages.size() && pages[end] == pages[end - 1] - 1) ++end;
    const int32_t first = pages[end - 1], last = pages[i];
    check(doc, doc.driver().docPageDelete(doc.handle(), first, last),
          "deleting pages " + std::to_string(first) + "-" + std::to_string(last));
    i = end;
  }
}

void move_pages(Document &doc, const std::vector<int32_t> &pages, int32_t dest) {
  const int32_t count = doc.page_count();
  if (std::find(pages.begin(), pages.end(), dest) != pages.end()) {
    throw ToolError{kErrNoSuchPage, "moving pages before page " + std::to_string(dest) + " of " + doc.path(),
                    "the destination is one of the pages moved"};
  }
  if (dest < 1 || dest > count + 1) {
    throw ToolError{
        kErrNoSuchPage, "moving pages before page " + std::to_string(dest) + " of " + doc.path(),
        "the document has " + std::to_string(count) + " pages; " + std::to_string(count + 1) + " is the end"};
  }
  // One run in order is one move of the driver.
  if (one_run(pages)) {
    check(doc, doc.driver().docPageMove(doc.handle(), pages.front(), pages.back(), dest),
          "moving pages " + std::to_string(pages.front()) + "-" + std::to_string(pages.back()) + " before page " +
              std::to_string(dest));
    return;
  }
  std::vector<int32_t> order;
  // Runs to count + 1 so that a `dest` past the last page is met too. With 5 pages, moving {4,2}
  // before 1 gives {4,2,1,3,5}.
  for (int32_t p = 1; p <= count + 1; ++p) {
    if (p == dest) order.insert(order.end(), pages.begin(), pages.end());
    if (p <= count && std::find(pages.begin(), pages.end(), p) == pages.end()) order.push_back(p);
  }
  reorder(doc, order);
}

bool keep_pages(Document &doc, const std::vector<int32_t> &wanted) {
  const int32_t count = doc.page_count();
  std::vector<int32_t> unwanted;
  for (int32_t p = 1; p <= count; ++p) {
    if (std::find(wanted.begin(), wanted.end(), p) == wanted.end()) unwanted.push_back(p);
  }
  delete_pages(doc, unwanted);
  // What is left keeps its order: the wanted pages renumbered by rank.
  std::vector<int32_t> sorted = wanted;
  std::sort(sorted.begin(), sorted.end());
  std::vector<int32_t> order;
  for (int32_t p : wanted) {
    // The rank is the page's number after the deletions: of 5 pages, wanted {5,2} leaves old 2 and
    // 5 as 1 and 2, so the order is {2,1}. A page wanted twice would give the same rank twice,
    // which reorder cannot take.
    order.push_back(static_cast<int32_t>(std::lower_bound(sorted.begin(), sorted.end(), p) - sorted.begin()) + 1);
  }
  reorder(doc, order);
  return !unwanted.empty();
}

void make_rewrite_due(Document &doc) {
  // One past the last page, so no existing page changes its number.
  const int32_t number = doc.page_count() + 1;
  {
    Page page(doc, number, kPageModeInsert);
    ZemtTagSetLong(ZemtTagListFind(page.tags(), tiff::kTagImageWidth), kScratchWidth);
    const std::vector<uint8_t> strip(kScratchBytes, 0);
    if (page.write(strip.data(), kScratchBytes) < 0) check(doc, doc.last_error(), "writing a scratch page");
    page.close();
  }
  check(doc, doc.driver().docPageDelete(doc.handle(), number, number), "deleting the scratch page");
}

}  // namespace zemtiff
