/*
 * Creates the output document and has the source's driver copy the chosen pages into it one by
 * one, each checked for damage first unless the caller has done so. The first failure throws and
 * ends the copy; putting the finished file in place is left to the caller.
 */
#include "tools/zemtiff/rewritten_copy.h"

#include "tools/zemtiff/damaged_pages.h"
#include "tools/zemtiff/page_copy.h"
#include "tools/zemtiff/tool_error.h"

namespace zemtiff {

void copy_pages_into(Document &source, const PageChoice &choice, DocumentOutput &out, Progress &progress) {
  out.take_permissions(source.permissions());
  Document copy(source.driver(), out.path(), Access::Create);
  for (int32_t number : choice.pages) {
    if (!choice.checked) refuse_damaged_page(source, number, choice.damagedAllowed);
    const int32_t rc = source.driver().docCopyPages(copy.handle(), source.handle(), &number, 1);
    if (rc == kErrNoSuchPage) source.throw_no_such_page(number);
    if (rc != 0) {
      throw ToolError{rc, "copying page " + std::to_string(number) + " of " + source.path(),
                      block_tag_note(source, rc)};
    }
    progress.advance("page " + std::to_string(number));
  }
  copy.close();
}

}  // namespace zemtiff
