/*
 * Checks that file names outside the ANSI code pages survive two routes to the file system: the
 * wide default functions and the UTF-8 names of the files service. Both tests run the same table,
 * and after each creation they compare the folder's listing or the file's bytes, obtained from
 * Windows directly, with the exact name asked for. A third test feeds the service malformed text
 * and expects no file to appear.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "files_fixture.h"
#include "io/file_functions.h"
#include "platform/files.h"

namespace {

using win32files::FilesTest;

struct NameCase {
  const char *label;
  const wchar_t *name;
};

// Names with characters that no ANSI code page of a western system holds,
// and one it does, as a control.
constexpr NameCase kNames[] = {
    {"Chinese", L"\u6587\u66F8.tif"},
    {"Cyrillic", L"\u0414\u043E\u043A\u0443\u043C\u0435\u043D\u0442.tif"},
    {"Greek", L"\u03B5\u03B9\u03BA\u03CC\u03BD\u03B1.tif"},
    {"outside the basic plane", L"\U0001F5BC\U00020000.tif"},
    {"a combining accent", L"e\u0301t\u00E9.tif"},
    {"western accents", L"\u00E9t\u00E9 \u00FC.tif"},
};

// Compares code unit by code unit, so a letter with a combining accent does not match its
// precomposed form, and a name normalised on the way would not be found.
bool listed(const std::vector<std::wstring> &names, const std::wstring &name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// The bytes of the file under exactly this wide name, opened by Windows.
std::string read_wide(const std::wstring &path) {
  // Does not share writing, so a handle still open for writing makes this fail and yields
  // "<missing>". The tests therefore close the file first. One read is enough for the five bytes
  // they write.
  HANDLE handle =
      CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return "<missing>";
  char buffer[64];
  DWORD got = 0;
  const BOOL ok = ReadFile(handle, buffer, sizeof buffer, &got, nullptr);
  CloseHandle(handle);
  return ok ? std::string(buffer, got) : "<unreadable>";
}

TEST_F(FilesTest, WideNamesThroughTheDefaultFunctionsReachTheFileSystemExactly) {
  for (const NameCase &c : kNames) {
    const std::wstring full = wide(std::wstring(c.name));
    const int32_t created = FileCreateW(full.c_str(), 0, 0, nullptr, 0);
    ASSERT_GT(created, 0) << c.label;
    // FileWrite reports success as 0, whereas FileRead below returns the number of bytes it got:
    // 5, although 8 were asked for.
    EXPECT_EQ(FileWrite(created, "named", 5), 0) << c.label;
    EXPECT_EQ(FileClose(created), 0) << c.label;
    EXPECT_TRUE(listed(listing(), c.name)) << c.label;
    EXPECT_EQ(read_wide(full), "named") << c.label;

    const int32_t opened = FileOpenW(full.c_str(), 0, 0, nullptr, 0);
    ASSERT_GT(opened, 0) << c.label;
    char buffer[8] = {};
    EXPECT_EQ(FileRead(opened, buffer, sizeof buffer), 5) << c.label;
    EXPECT_EQ(FileClose(opened), 0) << c.label;
    EXPECT_EQ(FileDeleteW(full.c_str(), 0), 0) << c.label;
    EXPECT_FALSE(listed(listing(), c.name)) << c.label;
  }
}

TEST_F(FilesTest, UTF8NamesGivenToTheServiceReachTheFileSystemExactly) {
  for (const NameCase &c : kNames) {
    const std::string utf8 = path(win32files::narrow(c.name));
    // Opened past the fixture, so TearDown does not know this file and the test closes it itself.
    platform::File *file =
        platform::file_open(utf8, platform::kAccessRead | platform::kAccessWrite, platform::kShareRead,
                            platform::Disposition::CreateNew, platform::kAttrNormal);
    ASSERT_NE(file, nullptr) << c.label;
    uint32_t written = 0;
    EXPECT_TRUE(platform::file_write(file, "utf-8", 5, &written)) << c.label;
    EXPECT_TRUE(platform::file_close(file)) << c.label;
    EXPECT_EQ(read_wide(wide(std::wstring(c.name))), "utf-8") << c.label;
    // Renaming and deleting take the same UTF-8 text, so their conversion of the name is tested
    // too.
    EXPECT_TRUE(platform::file_rename(utf8, utf8 + ".moved")) << c.label;
    EXPECT_TRUE(listed(listing(), std::wstring(c.name) + L".moved")) << c.label;
    EXPECT_TRUE(platform::file_delete(utf8 + ".moved")) << c.label;
  }
}

// A byte sequence that is not UTF-8 names no file: it is refused rather
// than guessed at.
TEST_F(FilesTest, TextThatIsNotUTF8IsAnInvalidName) {
  const char *const kBroken[] = {"\xff", "\xc3", "\xe6\x96", "\xed\xa0\x80", "\xc0\xaf"};
  for (const char *broken : kBroken) {
    // Reset so that a code left by the previous round cannot satisfy the check below.
    platform::set_last_error(0);
    EXPECT_EQ(platform::file_open(path(std::string("x") + broken), platform::kAccessRead | platform::kAccessWrite,
                                  platform::kShareRead, platform::Disposition::CreateAlways, platform::kAttrNormal),
              nullptr);
    EXPECT_EQ(platform::last_error(), platform::kErrorInvalidName);
  }
  // CreateAlways would have made a file under any name it accepted, so an empty folder shows that
  // no substitute name was used.
  EXPECT_TRUE(listing().empty());
}

}  // namespace
