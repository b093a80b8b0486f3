// A document opened read-only through the driver's table, and a page of it.
// Both release what they hold on every way out.
#pragma once

#include <cstdint>
#include <string>

#include "tools/zemtiff/driver.h"

namespace zemtiff {

class Document {
 public:
  // Makes a handle, sets the path and read-only open flags and opens the
  // file; throws ToolError with the driver's code.
  Document(const DriverTable &driver, const std::string &path);
  ~Document();
  Document(const Document &) = delete;
  Document &operator=(const Document &) = delete;

  int32_t page_count();
  const DriverTable &driver() const { return driver_; }
  TiffDoc *handle() const { return doc_; }
  const std::string &path() const { return path_; }
  int32_t last_error() const { return driver_.error(doc_); }

 private:
  void set_properties();

  const DriverTable &driver_;
  std::string path_;
  TiffDoc *doc_ = nullptr;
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
  int32_t number() const { return number_; }

 private:
  Document &doc_;
  int32_t number_;
  TiffPage *page_ = nullptr;
};

}  // namespace zemtiff
