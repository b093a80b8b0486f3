// The adapters that call a table's path-taking entries with a wide path.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/iocall.h"

namespace {

// What the fake table entry called last was given. The test resets it before each call, so values
// from an earlier call cannot satisfy a check.
struct Seen {
  const void *path = nullptr;
  std::string narrow;   // the path as text, when the table takes ANSI paths
  std::u16string wide;  // the path as text, when the table takes wide paths
  uint32_t mode = 0, creator = 0, flags = 0;
  const void *base = nullptr;
  int32_t arg = 0;
  // Which entry ran: 'c' for create, 'o' for open, 'd' for delete, 0 for none.
  char entry = 0;
} g;

// Tells note_path which character type the untyped path points to. It must match the table's
// version before a call, or the text is read with the wrong unit size.
bool g_wide_table = false;

// Copies the text while the call is running, so the checks afterwards do not depend on how long a
// converted path lives.
void note_path(const void *path) {
  g.path = path;
  if (g_wide_table) {
    g.wide = static_cast<const char16_t *>(path);
  } else {
    g.narrow = static_cast<const char *>(path);
  }
}

// The three fakes return different values, 41, -4515 and 7, so a result that is dropped or comes
// from another entry shows up.
int32_t seen_create(const void *path, uint32_t mode, uint32_t creator, const void *base, uint32_t flags) {
  note_path(path);
  g.entry = 'c', g.mode = mode, g.creator = creator, g.base = base, g.flags = flags;
  return 41;
}
int32_t seen_open(const void *path, uint32_t mode, uint32_t creator, const void *base, uint32_t flags) {
  note_path(path);
  g.entry = 'o', g.mode = mode, g.creator = creator, g.base = base, g.flags = flags;
  return -4515;
}
int32_t seen_delete(const void *path, int32_t arg) {
  note_path(path);
  g.entry = 'd', g.arg = arg;
  return 7;
}

// Value-initialized, so the table holds nothing but the version and these three entries.
IOFns table_of_version(uintptr_t version) {
  IOFns io{};
  io.version = version;
  io.create = seen_create;
  io.open = seen_open;
  io.remove = seen_delete;
  return io;
}

// A version word and whether its table takes wide paths: 0x10004 has low half 4 and is wide,
// 0x40000 has low half 0 and is not.
struct VersionCase {
  uintptr_t version;
  bool wide;
};

// Only the low 16 bits of the version word count.
const VersionCase kVersions[] = {{4, true}, {0x10004, true}, {3, false}, {0, false}, {5, false}, {0x40000, false}};

// Holds two-byte UTF-8 characters and one outside the BMP, whose surrogate pair must become the
// four bytes F0 9F 98 80.
const char16_t kPath[] = u"/tmp/Gr\u00FC\u00DFe/\U0001F600.tif";
// Split before the "e" because a hex escape takes every hex digit that follows it.
const char kPathUtf8[] =
    "/tmp/Gr\xC3\xBC\xC3\x9F"
    "e/\xF0\x9F\x98\x80.tif";
const wchar_t kBase[] = L"base";

// A wide table must get the caller's own pointer, with no copy in between; for a narrow one only
// the converted text can be compared.
void expect_path(const VersionCase &c) {
  if (c.wide) {
    EXPECT_EQ(g.path, static_cast<const void *>(kPath));  // handed over as it came
    EXPECT_EQ(g.wide, kPath);
  } else {
    EXPECT_EQ(g.narrow, kPathUtf8);
  }
}

TEST(IOCall, PathsFollowTheTablesVersionAndTheRestPassesUnchanged) {
  for (const VersionCase &c : kVersions) {
    SCOPED_TRACE(c.version);
    IOFns io = table_of_version(c.version);
    g_wide_table = c.wide;

    g = Seen{};
    EXPECT_EQ(IOCallOpen(io, kPath, 0x30000, 0x5A454D56, kBase, 0x2), -4515);
    EXPECT_EQ(g.entry, 'o');
    expect_path(c);
    EXPECT_EQ(g.mode, 0x30000u);
    EXPECT_EQ(g.creator, 0x5A454D56u);
    EXPECT_EQ(g.base, static_cast<const void *>(kBase));
    EXPECT_EQ(g.flags, 0x2u);

    g = Seen{};
    EXPECT_EQ(IOCallCreate(io, kPath, 0x110000, 0x41424344, nullptr, 0), 41);
    EXPECT_EQ(g.entry, 'c');
    expect_path(c);
    EXPECT_EQ(g.mode, 0x110000u);
    EXPECT_EQ(g.creator, 0x41424344u);
    EXPECT_EQ(g.base, nullptr);
    EXPECT_EQ(g.flags, 0u);

    g = Seen{};
    EXPECT_EQ(IOCallDelete(io, kPath, 0), 7);
    EXPECT_EQ(g.entry, 'd');
    expect_path(c);
    EXPECT_EQ(g.arg, 0);
  }
}

}  // namespace
