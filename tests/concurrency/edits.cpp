/*
 * Builds edits as named closures over the driver's calls and runs them on handles it opens.
 * Nothing touches a document until apply is called with an open handle; the closures hold their
 * arguments by value, so an Edit can outlive the call that made it. Inside an edit each step runs
 * only while the code is still 0, and the first other code is what the caller gets. OpenForEditing
 * prepares a handle, and ApplyInTurn uses it to run edits strictly one after another.
 */
#include "concurrency/edits.h"

#include "oracle/oracle.h"
#include "support/tiff_vocabulary.h"

namespace concurrency {

namespace {

// The first code that is not 0, of a step and of the page's close, which
// happens whatever the step answered.
int32_t close_page(TiffPage *page, int32_t rc) {
  const int32_t closed = ZemTiffPageClose(page);
  return rc != 0 ? rc : closed;
}

int32_t set_long(TiffPage *page, uint32_t id, uint32_t value) {
  return oracle::SetLongProperty(ZemTiffPageTags(page), id, value);
}

// Any count other than the full size is a failure, answered with the document's error code. The
// empty write ends the strip, so the next call starts another one.
int32_t write_strip(TiffDoc *doc, TiffPage *page, const std::vector<uint8_t> &bytes) {
  const auto size = static_cast<int32_t>(bytes.size());
  if (ZemTiffPageWrite(page, bytes.data(), static_cast<uint32_t>(size)) != size) return ZemTiffError(doc);
  if (ZemTiffPageWrite(page, nullptr, 0) != 0) return ZemTiffError(doc);
  return 0;
}

// kPropSync is a SHORT, as a host adds it.
int32_t set_short_property(ZemtTagList *props, uint32_t id, uint32_t value) {
  // A property already in the list keeps its type and only changes its value; SHORT applies to a
  // new one.
  if (ZemtTag *tag = ZemtTagListFind(props, id)) return ZemtTagSetLong(tag, value);
  ZemtTag *tag = ZemtTagNew(id, ZEMT_TYPE_SHORT, 0);
  if (tag == nullptr) return ZEMT_E_NOMEM;
  int32_t rc = ZemtTagSetLong(tag, value);
  if (rc == 0) rc = ZemtTagListAdd(props, tag);
  // The tag belongs to this function until the list has accepted it, so a failure in either step
  // frees it here.
  if (rc != 0) ZemtTagFree(tag);
  return rc;
}

}  // namespace

std::string LongText(char letter) {
  std::string text(700, letter);
  // Eight characters replace eight, so the length stays 700: "written " and then 692 times the
  // letter.
  text.replace(0, 8, "written ");
  return text;
}

Edit SetDescription(int page, const std::string &text) {
  return {"set page " + std::to_string(page) + "'s description", [page, text](TiffDoc *doc) {
            TiffPage *opened = nullptr;
            if (int32_t rc = ZemTiffPageOpen(doc, &opened, page, kPageModeRead); rc != 0) return rc;
            // The argument is evaluated first, so the text is set before the page closes, and the
            // page is closed even if setting it failed.
            return close_page(opened, oracle::SetTextProperty(ZemTiffPageTags(opened), tiff::kTagImageDescription, text));
          }};
}

Edit Move(int first, int last, int dest) {
  // Move(1, 1, 4) is named "move 1 before 4", and Move(2, 3, 5) "move 2-3 before 5".
  std::string name = "move " + std::to_string(first);
  if (last != first) name += "-" + std::to_string(last);
  return {name + " before " + std::to_string(dest),
          [=](TiffDoc *doc) { return ZemTiffDocPageMove(doc, first, last, dest); }};
}

Edit Delete(int first, int last) {
  std::string name = "delete " + std::to_string(first);
  if (last != first) name += "-" + std::to_string(last);
  return {name, [=](TiffDoc *doc) { return ZemTiffDocPageDelete(doc, first, last); }};
}

Edit AppendPage(int mark) {
  return {"append a page", [mark](TiffDoc *doc) {
            constexpr uint32_t kWidth = 6;
            TiffPage *page = nullptr;
            // A number past the last page appends.
            if (int32_t rc = ZemTiffPageOpen(doc, &page, 0x7FFF, kPageModeInsert); rc != 0) return rc;
            // Two rows at one row per strip call for exactly the two strips written below.
            int32_t rc = set_long(page, tiff::kTagImageWidth, kWidth);
            if (rc == 0) rc = set_long(page, tiff::kTagImageLength, 2);
            if (rc == 0) rc = set_long(page, tiff::kTagBitsPerSample, 8);
            if (rc == 0) rc = set_long(page, tiff::kTagPhotometric, 1);
            if (rc == 0) rc = set_long(page, tiff::kTagRowsPerStrip, 1);
            if (rc == 0) rc = oracle::SetTextProperty(ZemTiffPageTags(page), tiff::kTagImageDescription, "appended page");
            // This first byte becomes the page's mark when it is read back: mark 200 fills one
            // strip with 200 and the next with 201.
            if (rc == 0) rc = write_strip(doc, page, std::vector<uint8_t>(kWidth, static_cast<uint8_t>(mark)));
            if (rc == 0) rc = write_strip(doc, page, std::vector<uint8_t>(kWidth, static_cast<uint8_t>(mark + 1)));
            // Reached after a failed step too, so the opened page is closed either way.
            return close_page(page, rc);
          }};
}

Edit Batch(const std::vector<Edit> &edits) {
  std::string name = "batch of";
  for (const Edit &edit : edits) name += (&edit == &edits.front() ? " " : ", ") + edit.name;
  // Copies the list, since callers pass a temporary one.
  return {name, [edits](TiffDoc *doc) {
            if (int32_t rc = ZemTiffDocEditBegin(doc); rc != 0) return rc;
            for (const Edit &edit : edits) {
              if (int32_t rc = edit.apply(doc); rc != 0) {
                // The abort's own answer is ignored, so the caller sees why the edit failed.
                ZemTiffDocEditAbort(doc);
                return rc;
              }
            }
            return ZemTiffDocEditCommit(doc);
          }};
}

int32_t OpenForEditing(const std::string &path, const HandleOptions &options, TiffDoc **doc) {
  *doc = nullptr;
  if (int32_t rc = ZemTiffNew(doc); rc != 0) return rc;
  ZemtTagList *props = ZemTiffDocTags(*doc);
  // The properties go in before ZemTiffDocOpen, the last step, and a failure among them skips the
  // open.
  int32_t rc = oracle::SetTextProperty(props, kPropPath, path);
  if (rc == 0) rc = oracle::SetLongProperty(props, kPropOpenFlags, options.openFlags);
  // Tests whether a value was given, not whether it is nonzero: a lockWait or sync of 0 is still
  // set.
  if (rc == 0 && options.lockWait) rc = oracle::SetLongProperty(props, kPropLockWait, *options.lockWait);
  if (rc == 0 && options.sync) rc = set_short_property(props, kPropSync, *options.sync);
  if (rc != 0) return rc;
  return ZemTiffDocOpen(*doc);
}

std::string ApplyInTurn(const std::string &path, const std::vector<const Edit *> &edits) {
  for (const Edit *edit : edits) {
    TiffDoc *doc = nullptr;
    HandleOptions atLevel0;
    atLevel0.sync = 0;
    int32_t rc = OpenForEditing(path, atLevel0, &doc);
    // Names the last call attempted, for the message below.
    const char *step = "open";
    if (rc == 0) {
      rc = edit->apply(doc);
      step = "edit";
    }
    if (rc == 0) {
      rc = ZemTiffDocClose(doc);
      step = "close";
    }
    // Comes before the check of rc, so a failed edit does not leak its handle, and the next edit
    // starts only once this handle is gone.
    ZemTiffFree(doc);
    if (rc != 0) return edit->name + ": " + step + " answered " + std::to_string(rc);
  }
  return "";
}

}  // namespace concurrency
