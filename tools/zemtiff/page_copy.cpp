/*
 * Carries one page between two open documents as stored bytes, tags first and data after.
 * copy_page opens both pages, has the driver copy the tags, then lets copy_data move the data in
 * blocks of up to 64 KiB before either page is closed. When the tag copy fails, block_tag_note
 * looks up which tag was at fault and its text goes into the error.
 */
#include "tools/zemtiff/page_copy.h"

#include <vector>

#include "tools/zemtiff/tag_names.h"
#include "tools/zemtiff/tool_error.h"

namespace zemtiff {
namespace {

constexpr uint32_t kTransferBlock = 64 * 1024;

// Every result of page read goes to page write as it is, a 0 included: it
// ends a strip or tile there as it ended in the source.
void copy_data(Page &from, Page &to) {
  std::vector<uint8_t> block(kTransferBlock);
  for (;;) {
    const int32_t got = from.read(block.data(), kTransferBlock);
    if (got < 0) {
      const int32_t why = from.document().last_error();
      // Running out of data is the normal way out of this loop; another negative result is an
      // error of the source.
      if (why == kErrDataExhausted) return;
      throw ToolError{why, "reading page " + std::to_string(from.number()) + " of " + from.document().path()};
    }
    if (to.write(block.data(), static_cast<uint32_t>(got)) < 0) {
      throw ToolError{to.document().last_error(), "writing to " + to.document().path()};
    }
  }
}

}  // namespace

std::string block_tag_note(Document &doc, int32_t code) {
  if (code != kErrBlockOutsideFile && code != kErrBlockLoop && code != kErrBlockBound) return {};
  uint32_t tag = 0;
  // The tag number is read from the document's own tag list, and the note stays empty if it cannot
  // be had.
  if (ZemtTagGetLong(ZemtTagListFind(doc.driver().docTags(doc.handle()), kPropBlockTag), &tag) != 0) return {};
  const char *name = tiff_tag_name(tag);
  return "the blocks of tag " + std::to_string(tag) + (name != nullptr ? std::string(" (") + name + ")" : "") +
         " cannot be copied; nothing written";
}

void copy_page(Document &from, int32_t number, Document &to, int32_t at) {
  Page source(from, number, kPageModeRaw);
  Page copy(to, at, kPageModeInsert | kPageModeCopy);
  const int32_t rc = from.driver().pageCopyTags(source.handle(), copy.handle());
  if (rc != 0) {
    throw ToolError{rc, "copying page " + std::to_string(number) + " of " + from.path(), block_tag_note(from, rc)};
  }
  copy_data(source, copy);
  source.close();
  copy.close();
}

}  // namespace zemtiff
