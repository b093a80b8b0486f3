/*
 * Checks how the files service treats attributes on a real Windows file system: which ones a new
 * file receives, what a read-only file refuses, and what a handle opened only for reading may not
 * do. The tests act through the helpers of the FilesTest fixture, then read the result back from
 * Windows, from the service's last error or from the file's contents.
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
using platform::kShareWrite;
using win32files::FilesTest;

// Limits the comparison to the three attributes under test. Windows may set others on a new file,
// such as the archive attribute, and those must not fail a case.
constexpr DWORD kMarks = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;

struct AttributeCase {
  const char *label;
  uint32_t attributes;
  DWORD marks;  // what GetFileAttributesW shows of kMarks
};

constexpr AttributeCase kAttributeCases[] = {
    {"normal", platform::kAttrNormal, 0},
    {"hidden", platform::kAttrNormal | platform::kAttrHidden, FILE_ATTRIBUTE_HIDDEN},
    {"system", platform::kAttrNormal | platform::kAttrSystem, FILE_ATTRIBUTE_SYSTEM},
    {"read-only", platform::kAttrNormal | platform::kAttrReadOnly, FILE_ATTRIBUTE_READONLY},
    {"hidden and read-only", platform::kAttrHidden | platform::kAttrReadOnly,
     FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY},
};

TEST_F(FilesTest, CreatedAttributesReachTheFileSystem) {
  for (const AttributeCase &c : kAttributeCases) {
    // The row's position in the table makes the name, so row 2 creates "a-2" and CreateNew finds
    // each name free. This needs `c` to be a reference into the table; a copy would have an
    // unrelated address.
    const std::string name = std::string("a-") + std::to_string(&c - kAttributeCases);
    platform::File *file =
        open(name, kAccessRead | kAccessWrite, kShareRead | kShareWrite, Disposition::CreateNew, c.attributes);
    ASSERT_NE(file, nullptr) << c.label;
    close(file);
    // Asks Windows directly, so the service's own view of the attributes plays no part in the
    // result.
    const DWORD found = GetFileAttributesW(wide(name).c_str());
    ASSERT_NE(found, INVALID_FILE_ATTRIBUTES) << c.label;
    EXPECT_EQ(found & kMarks, c.marks) << c.label;
  }
}

// The handle that creates a read-only file writes it; every later open that
// asks to write it, or to replace it, is refused, and so is its deletion.
TEST_F(FilesTest, AReadOnlyFileRefusesWriteAccessAfterItsCreation) {
  platform::File *creator = open("ro", kAccessRead | kAccessWrite, kShareRead | kShareWrite, Disposition::CreateNew,
                                 platform::kAttrNormal | platform::kAttrReadOnly);
  ASSERT_NE(creator, nullptr);
  uint32_t written = 0;
  EXPECT_TRUE(platform::file_write(creator, "kept", 4, &written));
  EXPECT_EQ(written, 4u);
  // An open handle would make the deletion below fail with a sharing violation, so the creator is
  // closed to leave the read-only attribute as the only cause.
  close(creator);

  struct Refused {
    const char *label;
    uint32_t access;
    Disposition disposition;
  };
  const Refused refused[] = {
      {"open for writing", kAccessWrite, Disposition::OpenExisting},
      {"open for reading and writing", kAccessRead | kAccessWrite, Disposition::OpenExisting},
      {"replace", kAccessRead | kAccessWrite, Disposition::CreateAlways},
  };
  for (const Refused &r : refused) {
    // Clears the error so that a code left by an earlier row cannot pass for this one.
    platform::set_last_error(0);
    EXPECT_EQ(open("ro", r.access, kShareRead | kShareWrite, r.disposition), nullptr) << r.label;
    EXPECT_EQ(platform::last_error(), platform::kErrorAccessDenied) << r.label;
  }
  // The refused replacement must not have emptied the file on its way to failing.
  EXPECT_EQ(contents("ro"), "kept");
  platform::File *reader = open("ro", kAccessRead, kShareRead);
  EXPECT_NE(reader, nullptr);
  if (reader != nullptr) close(reader);
  EXPECT_FALSE(platform::file_delete(path("ro")));
  EXPECT_EQ(platform::last_error(), platform::kErrorAccessDenied);
  EXPECT_TRUE(exists("ro"));
}

TEST_F(FilesTest, AHandleWithoutWriteAccessCannotWrite) {
  put("f", "data");
  platform::File *file = open("f", kAccessRead, kShareRead | kShareWrite);
  ASSERT_NE(file, nullptr);
  uint32_t written = 0;
  EXPECT_FALSE(platform::file_write(file, "x", 1, &written));
  EXPECT_EQ(platform::last_error(), platform::kErrorAccessDenied);
  // A write of no bytes is refused as well: access is judged before length.
  EXPECT_FALSE(platform::file_write(file, "", 0, &written));
  EXPECT_EQ(platform::last_error(), platform::kErrorAccessDenied);
  EXPECT_EQ(contents("f"), "data");
}

}  // namespace
