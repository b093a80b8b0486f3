// A document opened through the driver's table, read-only unless an edit
// asks for more, and a page of it. Both release what they hold on every way
// out; an edit ends with close(), which says whether the driver's last
// writes and its rewrite succeeded.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "tools/zemtiff/driver.h"

namespace zemtiff {

enum class Access {
  Read,    // never makes or changes a file
  Edit,    // an existing document, changed in place
  Create,  // a new document, in a file made for it: whatever it holds is replaced
  // A file the command made and will flush whole before it takes a name
  // anyone reads (a copy to cut down and rewrite): edited in place, without
  // flushes of its own.
  Scratch,
};

class Document {
 public:
  // Makes a handle, sets the path and open flags and opens the file;
  // throws ToolError with the driver's code.
  Document(const DriverTable &driver, const std::string &path, Access access = Access::Read);
  ~Document();
  Document(const Document &) = delete;
  Document &operator=(const Document &) = delete;

  // Walks the whole chain.
  int32_t page_count();
  // Walks the chain only as far as page `number`; throws ToolError (no such
  // page, with the number of pages) when it ends before.
  void require_page(int32_t number);
  // The error of a page past the end of the chain, once the walk met that end.
  [[noreturn]] void throw_no_such_page(int32_t number);
  const DriverTable &driver() const { return driver_; }
  TiffDoc *handle() const { return doc_; }
  const std::string &path() const { return path_; }
  // The file's permissions, looked up once; perms::unknown for what is not
  // a local file.
  std::filesystem::perms permissions() const;
  int32_t last_error() const { return driver_.error(doc_); }
  // The driver's rewrite on close, of a document from which pages were deleted.
  void ask_for_rewrite();
  // The command's edits as one: nothing it changes reaches the file before
  // commit_edits(), and a document closed or freed without it stays as it
  // was. Holds the document's writer lock from here on, waiting up to
  // `waitSeconds` for another process's edit; throws ToolError saying that
  // another process is editing the document when it is still busy then.
  void begin_edits(double waitSeconds);
  // Throws ToolError when the commit fails; the document is then as it was.
  void commit_edits();
  // Deletes then overwrite with zeros what only the deleted pages used.
  void ask_for_wipe();
  // Every byte no page uses overwritten with zeros: their number. Throws
  // ToolError, saying another process is editing the document when it is.
  int32_t wipe_dead_space(double waitSeconds);
  // Closes the document: pages still open get their directories, a rewrite
  // asked for is made. Throws ToolError with the driver's code.
  void close();

 private:
  void set_properties(Access access);
  void set_lock_wait(double waitSeconds);
  [[noreturn]] static void throw_edit_error(int32_t rc, const std::string &what);

  const DriverTable &driver_;
  std::string path_;
  TiffDoc *doc_ = nullptr;
  mutable std::filesystem::perms perms_ = std::filesystem::perms::unknown;
  mutable bool permsKnown_ = false;
};

class Page {
 public:
  // mode: kPageModeRead, or kPageModeRaw for the tags as the file has them.
  Page(Document &doc, int32_t number, uint32_t mode);
  ~Page();
  Page(const Page &) = delete;
  Page &operator=(const Page &) = delete;

  ZemtTagList *tags() const;
  // ZemTiffPageRead's result as it comes: a count, 0 or -1.
  int32_t read(void *buffer, uint32_t size);
  // ZemTiffPageWrite's result as it comes: the count, 0 or -1.
  int32_t write(const void *buffer, uint32_t count);
  TiffPage *handle() const { return page_; }
  Document &document() const { return doc_; }
  int32_t number() const { return number_; }
  // Closes the page, writing its directory when it is new or changed;
  // throws ToolError with the driver's code.
  void close();

 private:
  Document &doc_;
  int32_t number_;
  TiffPage *page_ = nullptr;
};

}  // namespace zemtiff
