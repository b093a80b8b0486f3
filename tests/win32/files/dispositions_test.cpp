/*
 * Runs each disposition against existing files, missing files, folders and bad names, and compares
 * the service's result with the error Windows gives. Every row starts from the same state, makes
 * one open, and is judged by the handle, the last error and what the file holds afterwards.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include "files_fixture.h"
#include "platform/files.h"

namespace {

using platform::Disposition;
using platform::kAccessRead;
using platform::kAccessWrite;
using platform::kShareRead;
using win32files::FilesTest;

struct DispositionCase {
  const char *label;
  std::string name;  // "f" holds "old", "d" is a folder
  uint32_t access;
  Disposition disposition;
  uint32_t error;        // 0: the open succeeds
  // "<missing>" is the expected text where no file can be read under the name.
  const char *contents;  // of the file afterwards
};

TEST_F(FilesTest, DispositionsMeetExistingAndMissingFilesAsWindowsDoes) {
  const DispositionCase cases[] = {
      {"create new over an existing file", "f", kAccessRead | kAccessWrite, Disposition::CreateNew,
       platform::kErrorFileExists, "old"},
      {"open a missing file", "missing", kAccessRead, Disposition::OpenExisting, platform::kErrorFileNotFound,
       "<missing>"},
      {"open in a missing folder", "none\\x", kAccessRead, Disposition::OpenExisting, platform::kErrorPathNotFound,
       "<missing>"},
      {"create in a missing folder", "none\\x", kAccessRead | kAccessWrite, Disposition::CreateAlways,
       platform::kErrorPathNotFound, "<missing>"},
      {"open a folder", "d", kAccessRead, Disposition::OpenExisting, platform::kErrorAccessDenied, "<missing>"},
      {"a name that is not UTF-8", "bad\xff", kAccessRead, Disposition::CreateAlways, platform::kErrorInvalidName,
       "<missing>"},
      {"create always over an existing file", "f", kAccessRead | kAccessWrite, Disposition::CreateAlways, 0, ""},
      {"create new where the name is free", "fresh", kAccessRead | kAccessWrite, Disposition::CreateNew, 0, ""},
      {"open an existing file", "f", kAccessRead, Disposition::OpenExisting, 0, "old"},
  };
  for (const DispositionCase &c : cases) {
    // Written again for each row, because the create-always row empties f and the last row expects
    // "old" in it.
    put("f", "old");
    // The folder remains from the first pass on, so finding it already there counts as success.
    ASSERT_TRUE(CreateDirectoryW(wide(std::string("d")).c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
    platform::set_last_error(0);
    platform::File *file = open(c.name, c.access, kShareRead, c.disposition);
    if (c.error == 0) {
      EXPECT_NE(file, nullptr) << c.label << ": " << platform::last_error();
    } else {
      EXPECT_EQ(file, nullptr) << c.label;
      EXPECT_EQ(platform::last_error(), c.error) << c.label;
    }
    // The handle shares reading only, so it must be closed before the next pass can write f again.
    if (file != nullptr) close(file);
    // A folder has no contents to compare.
    if (c.name != "d") {
      EXPECT_EQ(contents(c.name), c.contents) << c.label;
    }
  }
}

}  // namespace
