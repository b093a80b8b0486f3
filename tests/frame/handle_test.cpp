// Handles: their document properties, the record's initial state, and who
// owns the tag list.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "frame/io_table.h"
#include "frame/tiff_doc.h"
#include "zemtiffn.h"

namespace {

// checkValue is false for the path, which holds text and cannot be read as a number. Its row still
// checks the id, the type and the place in the list.
struct Property {
  uint32_t id;
  uint32_t type;
  bool checkValue;
  uint32_t value;
};

// The list of a handle from ZemTiffNew, in list order.
const Property kProperties[] = {
    {0x1008, ZEMT_TYPE_ASCII, false, 0},       {0x907, ZEMT_TYPE_LONG, true, 0x30000},
    {0x913, ZEMT_TYPE_LONG, true, 0x5A454D56}, {0x914, ZEMT_TYPE_LONG, true, 0},
    {0x90a, ZEMT_TYPE_LONG, true, 0x10002},    {0x920, ZEMT_TYPE_SHORT, true, 0},
    {0x904, ZEMT_TYPE_SHORT, true, 0x4949},    {0x905, ZEMT_TYPE_SHORT, true, 42},
    {0x906, ZEMT_TYPE_LONG, true, 1000000},    {0x902, ZEMT_TYPE_LONG, true, 0},
    {0x681, ZEMT_TYPE_LONG, true, 0},          {0x903, ZEMT_TYPE_SHORT, true, 0},
};

// The id starts at 0, which no expected row uses, so a failed read also shows up as a wrong id at
// the caller.
uint32_t id_at(ZemtTagList *list, int32_t i) {
  uint32_t id = 0;
  EXPECT_EQ(ZemtTagGetId(ZemtTagListGetAt(list, i), &id), 0);
  return id;
}

// Properties are fetched by index and not by id, because their order is part of what is checked.
// The count is asserted first, so the loop cannot run past the end of a shorter list.
TEST(Handle, NewMakesTheTwelvePropertiesInOrderWithTheirValues) {
  TiffDoc *doc = nullptr;
  ASSERT_EQ(ZemTiffNew(&doc), 0);
  ASSERT_NE(doc, nullptr);
  ZemtTagList *list = ZemTiffDocTags(doc);
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(ZemtTagListCount(list), 12);
  for (int32_t i = 0; i < 12; ++i) {
    const Property &p = kProperties[i];
    ZemtTag *tag = ZemtTagListGetAt(list, i);
    ASSERT_NE(tag, nullptr) << i;
    EXPECT_EQ(id_at(list, i), p.id) << "index " << i;
    uint32_t type = 0;
    EXPECT_EQ(ZemtTagGetType(tag, &type), 0);
    EXPECT_EQ(type, p.type) << std::hex << p.id;
    if (p.checkValue) {
      // No row expects 0xFFFFFFFF, so a getter that reports success without storing anything is
      // caught. Starting from 0 would hide that in the rows whose value is 0.
      uint32_t value = 0xFFFFFFFF;
      EXPECT_EQ(ZemtTagGetLong(tag, &value), 0) << std::hex << p.id;
      EXPECT_EQ(value, p.value) << std::hex << p.id;
    }
  }
  EXPECT_EQ(ZemTiffFree(doc), 0);
}

TEST(Handle, FreshRecordState) {
  TiffDoc *doc = nullptr;
  ASSERT_EQ(ZemTiffNew(&doc), 0);
  ZemtTagList *list = ZemTiffDocTags(doc);
  EXPECT_EQ(ZemTiffError(doc), 0);
  // The value -1 means that no file is open; doc_close_file puts the same value back.
  EXPECT_EQ(doc->fileHandle, -1);
  EXPECT_EQ(doc->filePos, 0);
  EXPECT_EQ(doc->fileEnd, 0u);
  EXPECT_EQ(doc->bigEndian, 0);
  EXPECT_EQ(doc->chainEnded, 0);
  EXPECT_EQ(doc->pagesDeleted, 0);
  EXPECT_EQ(doc->tagDataLimit, 1000000u);
  // The open pages form a ring with this member as its head. When it is empty both links point at
  // the head itself, never at null.
  EXPECT_EQ(doc->openPages.next, &doc->openPages);
  EXPECT_EQ(doc->openPages.prev, &doc->openPages);
  // The record keeps direct pointers to two tags of its list, so it depends on the list outliving
  // it and on those tags staying in it.
  EXPECT_EQ(doc->ifdOffsets, ZemtTagListFind(list, kPropIfdOffsets));
  EXPECT_EQ(doc->ifdEntryCounts, ZemtTagListFind(list, kPropIfdEntryCounts));
  EXPECT_EQ(doc->ownsTags, 1);
  EXPECT_EQ(doc->defaultIO, 1);
  EXPECT_EQ(doc->keepDefaultTags, 0);
  EXPECT_EQ(doc->createdNew, 0);
  // The whole record is compared, so the version and the reserved words must match the default
  // table along with the functions.
  EXPECT_EQ(std::memcmp(&doc->io, &default_io_table(), sizeof(IOFns)), 0);
  EXPECT_EQ(ZemTiffFree(doc), 0);
}

// The list begins with one unrelated tag. Afterwards it must hold that tag first and the four
// added properties behind it, 5 in all, which shows that new properties are appended and what was
// there is kept.
TEST(Handle, SecondHandleUsesTheCallersListAndLeavesItAliveAfterFree) {
  ZemtTagList *list = nullptr;
  ASSERT_EQ(ZemtTagListNew(&list), 0);
  ZemtTag *own = ZemtTagNew(0x1234, ZEMT_TYPE_LONG, 0);
  ASSERT_EQ(ZemtTagListAdd(list, own), 0);

  TiffDoc *doc = nullptr;
  ASSERT_EQ(ZemTiffNew2(&doc, list), 0);
  EXPECT_EQ(ZemTiffDocTags(doc), list);
  EXPECT_EQ(doc->ownsTags, 0);
  EXPECT_EQ(ZemTiffFree(doc), 0);

  // Under the sanitizer build a freed list would fail right here.
  ASSERT_EQ(ZemtTagListCount(list), 5);
  const uint32_t added[] = {0x1234, 0x906, 0x902, 0x681, 0x903};
  for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(id_at(list, i), added[i]) << i;
  // The limit starts at 0, so the 1000000 can only come from the tag.
  uint32_t limit = 0;
  EXPECT_EQ(ZemtTagGetLong(ZemtTagListFind(list, kPropTagDataLimit), &limit), 0);
  EXPECT_EQ(limit, 1000000u);
  ZemtTagListFree(list);
}

TEST(Handle, FailedSecondHandleStoresNothing) {
  // The address 0x1111 is only compared, never followed. A null start would not do, since a call
  // that cleared the pointer on failure would look the same as one that left it alone.
  TiffDoc *const untouched = reinterpret_cast<TiffDoc *>(uintptr_t{0x1111});
  TiffDoc *doc = untouched;
  EXPECT_LT(ZemTiffNew2(&doc, nullptr), 0);
  EXPECT_EQ(doc, untouched);
}

// Any call of the table on free counts: a handle with no document open must
// not touch a file.
int g_calls = 0;
// The comma counts the call and then answers -1, so a stray call is both counted and refused.
int32_t count_create(const void *, uint32_t, uint32_t, const void *, uint32_t) { return ++g_calls, -1; }
int32_t count_remove(const void *, int32_t) { return ++g_calls, -1; }
int32_t count_close(int32_t) { return ++g_calls, -1; }
int32_t count_write(int32_t, const void *, uint32_t) { return ++g_calls, -1; }
int32_t count_read(int32_t, void *, uint32_t) { return ++g_calls, -1; }
int32_t count_seek(int32_t, int32_t, int32_t) { return ++g_calls, -1; }

TEST(Handle, FreeRightAfterNewTouchesNoFile) {
  TiffDoc *doc = nullptr;
  ASSERT_EQ(ZemTiffNew(&doc), 0);
  // count_create fills the open slot as well, since create and open take the same arguments. All
  // seven slots therefore count.
  IOFns table{kIOFnsWide, count_create, count_remove, count_create, count_close, count_write, count_read, count_seek,
              {}};
  ASSERT_EQ(ZemTiffSetIOFns(doc, &table), 0);
  // The counter is cleared after the table is installed, so only calls made by ZemTiffFree are
  // measured.
  g_calls = 0;
  EXPECT_EQ(ZemTiffFree(doc), 0);
  EXPECT_EQ(g_calls, 0);
}

}  // namespace
