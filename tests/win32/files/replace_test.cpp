#include <gtest/gtest.h>

#include <windows.h>

#include "files_fixture.h"
#include "platform/files.h"

namespace {

using platform::FileOperation;
using platform::kAccessRead;
using platform::kShareRead;
using platform::kShareWrite;
using win32files::FilesTest;

// The code Windows gives for a move between volumes. Injecting it takes the cross-volume route
// without needing a second volume.
constexpr uint32_t kNotSameDevice = ERROR_NOT_SAME_DEVICE;

class ReplaceTest : public FilesTest {
 protected:
  void SetUp() override {
    // Comes first because put needs the scratch folder to exist.
    FilesTest::SetUp();
    put("doc", "old");
    put("copy", "new");
  }

  platform::FileIdentity identity_of(const std::string &name) {
    platform::File *file = open(name, kAccessRead, kShareRead | kShareWrite);
    EXPECT_NE(file, nullptr) << name;
    const platform::FileIdentity identity = platform::file_identity(file);
    // Closed again at once, since a handle left open on the target would make a later replacement
    // fail.
    if (file != nullptr) close(file);
    return identity;
  }

  // `doc` as it was, `copy` still there, and nothing else left behind.
  void expect_untouched() {
    EXPECT_EQ(contents("doc"), "old");
    EXPECT_EQ(contents("copy"), "new");
    // The listing is sorted, so "copy" comes before "doc". Comparing the whole list also catches a
    // partial copy left under another name.
    EXPECT_EQ(listing(), (std::vector<std::wstring>{L"copy", L"doc"}));
  }

  void expect_replaced() {
    EXPECT_EQ(contents("doc"), "new");
    EXPECT_FALSE(exists("copy"));
    EXPECT_EQ(listing(), std::vector<std::wstring>{L"doc"});
  }
};

TEST_F(ReplaceTest, PutsTheNewFileInPlaceOfTheExpectedOne) {
  const platform::FileIdentity expected = identity_of("doc");
  const platform::FileIdentity copy = identity_of("copy");
  // Were the two identities equal, the final check could not tell the new file from the old one.
  ASSERT_FALSE(expected == copy);
  ASSERT_TRUE(platform::file_replace(path("copy"), path("doc"), &expected));
  expect_replaced();
  // The identity moves along with the file, which shows that "copy" itself took the name and that
  // its bytes were not merely written into the old "doc".
  EXPECT_TRUE(identity_of("doc") == copy);
}

// The copy of a rewrite is a scratch file; the document it becomes keeps
// the marks the old document had, and not the scratch file's.
TEST_F(ReplaceTest, TheNewFileTakesTheOldOnesMarks) {
  ASSERT_TRUE(SetFileAttributesW(wide(std::string("doc")).c_str(), FILE_ATTRIBUTE_HIDDEN));
  ASSERT_TRUE(SetFileAttributesW(wide(std::string("copy")).c_str(), FILE_ATTRIBUTE_TEMPORARY));
  ASSERT_TRUE(platform::file_replace(path("copy"), path("doc")));
  const DWORD marks = GetFileAttributesW(wide(std::string("doc")).c_str());
  EXPECT_TRUE(marks & FILE_ATTRIBUTE_HIDDEN);
  EXPECT_FALSE(marks & FILE_ATTRIBUTE_TEMPORARY);
  EXPECT_EQ(contents("doc"), "new");
}

TEST_F(ReplaceTest, RefusesATargetThatIsNotTheExpectedOne) {
  const platform::FileIdentity other = identity_of("copy");
  EXPECT_FALSE(platform::file_replace(path("copy"), path("doc"), &other));
  EXPECT_EQ(platform::last_error(), platform::kErrorFileInvalid);
  expect_untouched();
}

// A handle that opened the target, wrote it and closed it since the stamp
// was taken leaves it changed: the replacement would lose that write.
TEST_F(ReplaceTest, RefusesATargetWrittenSinceItsStamp) {
  platform::File *file = open("doc", kAccessRead | platform::kAccessWrite, kShareRead | kShareWrite);
  ASSERT_NE(file, nullptr);
  platform::FileStamp stamp;
  ASSERT_TRUE(platform::file_stamp(file, &stamp));
  const platform::FileIdentity identity = platform::file_identity(file);
  ASSERT_NE(platform::file_seek(file, 0, platform::kSeekEnd), platform::kSeekFailed);
  uint32_t written = 0;
  ASSERT_TRUE(platform::file_write(file, "er", 2, &written));
  close(file);
  EXPECT_FALSE(platform::file_replace(path("copy"), path("doc"), &identity, &stamp, 0));
  EXPECT_EQ(platform::last_error(), platform::kErrorFileInvalid);
  EXPECT_EQ(contents("doc"), "older");
  EXPECT_EQ(contents("copy"), "new");
  platform::FileStamp now;
  file = open("doc", kAccessRead, kShareRead | kShareWrite);
  ASSERT_NE(file, nullptr);
  ASSERT_TRUE(platform::file_stamp(file, &now));
  close(file);
  EXPECT_TRUE(platform::file_replace(path("copy"), path("doc"), &identity, &now, 0));
  expect_replaced();
}

TEST_F(ReplaceTest, RefusesAReadOnlyTarget) {
  ASSERT_TRUE(SetFileAttributesW(wide(std::string("doc")).c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_FALSE(platform::file_replace(path("copy"), path("doc")));
  EXPECT_EQ(platform::last_error(), platform::kErrorAccessDenied);
  // "doc" is still read-only here, which does not hinder reading it. The fixture lifts the mark
  // when it clears the folder.
  expect_untouched();
}

// Windows itself refuses to replace a file that a handle holds open.
TEST_F(ReplaceTest, RefusesATargetHeldOpenByThisProcess) {
  platform::File *held = open("doc", kAccessRead, kShareRead | kShareWrite);
  ASSERT_NE(held, nullptr);
  EXPECT_FALSE(platform::file_replace(path("copy"), path("doc")));
  EXPECT_EQ(platform::last_error(), platform::kErrorAccessDenied);
  close(held);
  expect_untouched();
}

TEST_F(ReplaceTest, RefusesAMissingTarget) {
  EXPECT_FALSE(platform::file_replace(path("copy"), path("gone")));
  EXPECT_EQ(platform::last_error(), platform::kErrorFileNotFound);
  // The listing also shows that "copy" was not simply moved to the free name "gone".
  expect_untouched();
}

// A move the system cannot make within one volume goes through a flushed
// copy beside the target; the copy's own failures leave nothing behind.
struct AcrossVolumes {
  const char *label;
  FileOperation failing;  // besides the move that reports another volume
  // Otherwise the number of the `failing` call that fails: with 2, the first flush passes and the
  // second fails.
  int which;              // 0: nothing else fails
  // Makes the fault persistent. Otherwise it strikes the first move alone, and the later move of
  // the copy goes through.
  bool everyMove;         // every move reports another volume
  bool replaced;
};

constexpr AcrossVolumes kAcrossVolumes[] = {
    {"the copy succeeds", FileOperation::Open, 0, false, true},
    {"the copy cannot be created", FileOperation::Open, 1, false, false},
    {"the copy cannot be read", FileOperation::Read, 1, false, false},
    {"the copy cannot be written", FileOperation::Write, 1, false, false},
    {"the copy cannot be flushed", FileOperation::Flush, 2, false, false},
    {"the copy cannot be moved either", FileOperation::Replace, 0, true, false},
};

TEST_F(ReplaceTest, AFileFromAnotherVolumeIsCopiedBesideTheTargetFirst) {
  for (const AcrossVolumes &c : kAcrossVolumes) {
    // Written afresh each round, because a successful replacement uses up "copy" and leaves "new"
    // in "doc".
    put("doc", "old");
    put("copy", "new");
    platform::inject_file_fault(FileOperation::Replace, 1, kNotSameDevice, c.everyMove);
    if (c.which != 0) platform::inject_file_fault(c.failing, c.which, platform::kErrorAccessDenied);
    EXPECT_EQ(platform::file_replace(path("copy"), path("doc")), c.replaced) << c.label;
    // Without this check a row could pass although the replacement never met the fault it is
    // about.
    EXPECT_TRUE(platform::file_fault_taken(FileOperation::Replace)) << c.label;
    if (c.which != 0) {
      EXPECT_TRUE(platform::file_fault_taken(c.failing)) << c.label;
    }
    // Comes after the checks above, since clearing also resets what file_fault_taken reports, and
    // before the next round, which a persistent fault would otherwise reach.
    platform::clear_file_faults();
    if (c.replaced) {
      expect_replaced();
    } else {
      expect_untouched();
    }
  }
}

}  // namespace
