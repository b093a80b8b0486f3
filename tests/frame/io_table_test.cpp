// Installing and reading back a handle's I/O function table.
#include <gtest/gtest.h>

#include <cstring>

#include "frame/io_table.h"
#include "frame/tiff_doc.h"
#include "io/file_functions.h"

namespace {

// The stubs serve as recognisable addresses in a table. Each slot gets a function of its own, so
// two swapped slots would not compare equal.
int32_t host_create(const void *, uint32_t, uint32_t, const void *, uint32_t) { return 1; }
int32_t host_remove(const void *, int32_t) { return 0; }
int32_t host_open(const void *, uint32_t, uint32_t, const void *, uint32_t) { return 2; }
int32_t host_close(int32_t) { return 0; }
int32_t host_write(int32_t, const void *, uint32_t) { return 0; }
int32_t host_read(int32_t, void *, uint32_t) { return 0; }
int32_t host_seek(int32_t, int32_t, int32_t) { return 0; }

// The five reserved words are non-zero and all different, so a copy that drops, clears or reorders
// them fails the comparison.
IOFns host_table(uintptr_t version) {
  return IOFns{version,   host_create, host_remove,
               host_open, host_close,  host_write,
               host_read, host_seek,   {0x11, 0x22, 0x33, 0x44, 0x55}};
}

bool same_words(const IOFns &a, const IOFns &b) { return std::memcmp(&a, &b, sizeof(IOFns)) == 0; }

class IOTable : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(ZemTiffNew(&doc_), 0); }
  void TearDown() override { ZemTiffFree(doc_); }

  // Read-back into a record full of garbage, so any word left unwritten shows.
  IOFns get(bool wide) {
    IOFns out;
    std::memset(&out, 0xA5, sizeof out);
    EXPECT_EQ(wide ? ZemTiffGetIOFnsW(doc_, &out) : ZemTiffGetIOFns(doc_, &out), 0);
    return out;
  }

  TiffDoc *doc_ = nullptr;
};

// One default table gives two views, depending on the getter: version 3 with the A functions,
// version 4 with the W functions. Only create, remove and open differ, because the other four take
// a handle and no path.
TEST_F(IOTable, FreshHandleGivesTheAnsiViewAndTheWideTable) {
  IOFns ansi = get(false);
  EXPECT_EQ(ansi.version, 3u);
  EXPECT_EQ(ansi.create, &FileCreateA);
  EXPECT_EQ(ansi.remove, &FileDeleteA);
  EXPECT_EQ(ansi.open, &FileOpenA);
  EXPECT_EQ(ansi.close, &FileClose);
  EXPECT_EQ(ansi.write, &FileWrite);
  EXPECT_EQ(ansi.read, &FileRead);
  EXPECT_EQ(ansi.seek, &FileSeek);

  IOFns wide = get(true);
  EXPECT_EQ(wide.version, 4u);
  EXPECT_EQ(wide.create, &FileCreateW);
  EXPECT_EQ(wide.remove, &FileDeleteW);
  EXPECT_EQ(wide.open, &FileOpenW);
  EXPECT_EQ(wide.close, &FileClose);
  EXPECT_EQ(wide.write, &FileWrite);
  EXPECT_EQ(wide.read, &FileRead);
  EXPECT_EQ(wide.seek, &FileSeek);

  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(ansi.reserved[i], 0u) << i;
    EXPECT_EQ(wide.reserved[i], 0u) << i;
  }
  EXPECT_TRUE(same_words(ansi, ansi_io_table()));
  EXPECT_TRUE(same_words(wide, default_io_table()));
}

TEST_F(IOTable, InstalledTablesComeBackWordForWord) {
  // Version 4 must not be turned into an ANSI view once the host installed it;
  // the high half of the version word is the host's business too.
  for (uintptr_t version : {uintptr_t{4}, uintptr_t{3}, uintptr_t{0}, uintptr_t{0x70004}}) {
    SCOPED_TRACE(version);
    // Each pass installs over the table of the pass before, so replacing a host's table is covered
    // as well. In 0x70004 the low half is 4 and the high half is 7.
    IOFns table = host_table(version);
    ASSERT_EQ(ZemTiffSetIOFns(doc_, &table), 0);
    // This flag is what separates the cases: while it is 1, as on a fresh handle, the narrow
    // getter gives the ANSI view; once it is 0, both getters return the stored words.
    EXPECT_EQ(doc_->defaultIO, 0);
    EXPECT_TRUE(same_words(get(false), table));
    EXPECT_TRUE(same_words(get(true), table));
  }
}

// The installed copy equals the default table in every word, so contents cannot tell them apart. A
// getter that compared the tables instead of using the flag would answer version 3 here.
TEST_F(IOTable, ACopyOfTheDefaultTableIsNoLongerTheDefault) {
  IOFns wide = get(true);
  ASSERT_EQ(ZemTiffSetIOFnsW(doc_, &wide), 0);
  EXPECT_EQ(doc_->defaultIO, 0);
  EXPECT_EQ(get(false).version, 4u);
  EXPECT_TRUE(same_words(get(false), default_io_table()));
}

}  // namespace
