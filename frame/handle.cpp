// The TIFF handle: making it with its document properties, reading its last
// error and tag list, and freeing it.
#include <new>

#include "frame/io_table.h"
#include "frame/settings.h"
#include "frame/tiff_doc.h"
#include "support/tags.h"
#include "support/tiff_vocabulary.h"

namespace {

// Makes, reads and frees the TIFF handle. ZemTiffNew builds a tag list with the document
// properties and passes it to ZemTiffNew2, which allocates the record, adds the handle's own
// properties and sets up the I/O table. A host may also call ZemTiffNew2 with its own list;
// ownsTags records whether ZemTiffFree frees the list.
struct PropertySpec {
  uint32_t id;
  uint32_t type;
};

// The properties ZemTiffNew creates, in this order; the list order is what a
// host sees when it walks the list.
constexpr PropertySpec kDocumentProperties[] = {
    {kPropPath, ZEMT_TYPE_ASCII},      {kPropOpenMode, ZEMT_TYPE_LONG},  {kPropCreator, ZEMT_TYPE_LONG},
    {kPropBase, ZEMT_TYPE_LONG},       {kPropOpenFlags, ZEMT_TYPE_LONG}, {kPropRewrite, ZEMT_TYPE_SHORT},
    {kPropByteOrder, ZEMT_TYPE_SHORT}, {kPropVersion, ZEMT_TYPE_SHORT},
};

struct PropertyValue {
  uint32_t id;
  uint32_t value;
};

// Each id here needs a row in kDocumentProperties, because the value is set on a tag looked up by
// id. The path and rewrite properties get no value here.
constexpr PropertyValue kDocumentDefaults[] = {
    {kPropOpenMode, kOpenModeOrdinary},
    {kPropCreator, 0x5A454D56u},  // "ZEMV"
    {kPropBase, 0},
    {kPropOpenFlags, 0x10002u},
    {kPropByteOrder, tiff::kByteOrderIntel},
    {kPropVersion, tiff::kVersion},
};

constexpr uint32_t kDefaultTagDataLimit = 1000000;

// All tags are added before any value is set. On failure the tags added so far stay in the list,
// which the caller frees.
int32_t add_document_properties(ZemtTagList *list) {
  for (const PropertySpec &p : kDocumentProperties) {
    if (int32_t rc = tag_add(list, p.id, p.type, 0); rc != 0) return rc;
  }
  for (const PropertyValue &v : kDocumentDefaults) ZemtTagSetLong(ZemtTagListFind(list, v.id), v.value);
  return 0;
}

// The four properties every handle adds to its list, whoever made the list.
int32_t add_handle_properties(TiffDoc *doc) {
  ZemtTag *limit = nullptr;
  ZemtTag *reserved = nullptr;
  ZemtTagList *list = doc->docTags;
  if (int32_t rc = tag_add(list, kPropTagDataLimit, ZEMT_TYPE_LONG, 0, &limit); rc != 0) return rc;
  // The record keeps this tag pointer and the entry-count one; both belong to the list, so the
  // list must outlive their use.
  if (int32_t rc = tag_add(list, kPropIfdOffsets, ZEMT_TYPE_LONG, 0, &doc->ifdOffsets); rc != 0) return rc;
  if (int32_t rc = tag_add(list, kPropReserved681, ZEMT_TYPE_LONG, 0, &reserved); rc != 0) return rc;
  if (int32_t rc = tag_add(list, kPropIfdEntryCounts, ZEMT_TYPE_SHORT, 0, &doc->ifdEntryCounts); rc != 0) return rc;
  ZemtTagSetLong(limit, kDefaultTagDataLimit);
  ZemtTagSetLong(reserved, 0);
  return 0;
}

}  // namespace

extern "C" {

ZEM_API int32_t ZemTiffNew(TiffDoc **handle) {
  ZemtTagList *list = nullptr;
  if (int32_t rc = ZemtTagListNew(&list); rc != 0) return rc;
  if (int32_t rc = add_document_properties(list); rc != 0) {
    ZemtTagListFree(list);
    return rc;
  }
  TiffDoc *doc = nullptr;
  // On failure ZemTiffNew2 has deleted its record but not the list, so the list is freed here, and
  // *handle stays unwritten.
  if (int32_t rc = ZemTiffNew2(&doc, list); rc != 0) {
    ZemtTagListFree(list);
    return rc;
  }
  // ZemTiffNew2 leaves this at 0, so a list supplied by a host survives ZemTiffFree.
  doc->ownsTags = 1;
  *handle = doc;
  return 0;
}

ZEM_API int32_t ZemTiffNew2(TiffDoc **handle, ZemtTagList *tags) {
  TiffDoc *doc = new (std::nothrow) TiffDoc{};
  if (doc == nullptr) return kErrNoMemory;
  doc->docTags = tags;
  if (int32_t rc = add_handle_properties(doc); rc != 0) {
    delete doc;
    return rc;
  }
  doc->tagDataLimit = kDefaultTagDataLimit;
  doc->defaultIO = 1;
  // A copy, so installing another table in this handle leaves the shared default unchanged.
  doc->io = default_io_table();
  doc->ifdBeforeData = setting_ifd_before_data();
  doc->keepDefaultTags = 0;
  *handle = doc;
  return 0;
}

ZEM_API int32_t ZemTiffFree(TiffDoc *doc) {
  if (doc == nullptr) return 0;
  // Closing comes first, while the record and its tag list still exist; its result does not affect
  // the 0 returned.
  ZemTiffDocClose(doc);
  if (doc->docTags != nullptr && doc->ownsTags == 1) ZemtTagListFree(doc->docTags);
  delete doc;
  return 0;
}

ZEM_API int32_t ZemTiffError(TiffDoc *doc) { return doc->lastError; }

ZEM_API ZemtTagList *ZemTiffDocTags(TiffDoc *doc) { return doc->docTags; }

}  // extern "C"
