// The Windows back end of the temporary files: a claimed name stays while
// its claim lasts, whatever file a move puts under it, and a sweep removes it
// once the claim is gone; a file written whole takes its name only at commit;
// a replacement refuses a document with a second name.
#include <gtest/gtest.h>

#include <windows.h>

#include "files_fixture.h"
#include "platform/file_names.h"
#include "platform/files.h"

namespace {

using win32files::FilesTest;

// Adds a sweep of the test's own folder to the fixture. The tests judge by the folder's full
// listing, so a leftover file fails them as surely as a missing one.
class TempFilesTest : public FilesTest {
 protected:
  // The predicate decides which names count as temporary, so ordinary documents in the folder stay
  // out of the sweep.
  void sweep() { platform::temp_sweep(path(""), platform::is_temp_name_beside); }
};

TEST_F(TempFilesTest, AClaimStandsUntilItEndsAndTheSweepTakesTheFileAfter) {
  const std::string temp = platform::temp_name_beside(path("doc.tif"), 0x1234abcd);
  ASSERT_TRUE(platform::temp_create(temp, platform::kAttrNormal));
  // The name is already claimed, so a second claim on it has to fail.
  EXPECT_FALSE(platform::temp_create(temp, platform::kAttrNormal));
  put("copy", "rewritten");
  // The move swaps another file in under the claimed name. The sweep that follows must still spare
  // it, because the claim belongs to the name and not to the file first created there.
  ASSERT_TRUE(MoveFileExW(wide(std::string("copy")).c_str(), win32files::widen(temp).c_str(),
                          MOVEFILE_REPLACE_EXISTING));
  sweep();
  EXPECT_EQ(listing(), std::vector<std::wstring>{L".doc.tif.1234abcd.tmp"});
  // Ends the claim without deleting the file; the next sweep does that, and the empty listing
  // shows it.
  platform::temp_release(temp);
  sweep();
  EXPECT_EQ(listing(), std::vector<std::wstring>{});
}

TEST_F(TempFilesTest, AClaimedFileTakesItsNameByARename) {
  const std::string temp = platform::temp_name_beside(path("out.tif"), 5);
  ASSERT_TRUE(platform::temp_create(temp, platform::kAttrNormal));
  // The name temp_name_beside made from 5, with the number as eight hex digits. Writing through it
  // fills the claimed file itself.
  put(".out.tif.00000005.tmp", "whole");
  put("out.tif", "old");
  bool flushed = false;
  ASSERT_TRUE(platform::temp_rename(temp, path("out.tif"), &flushed));
  EXPECT_EQ(contents("out.tif"), "whole");
  EXPECT_EQ(listing(), std::vector<std::wstring>{L"out.tif"});
}

TEST_F(TempFilesTest, AFileWrittenWholeTakesItsNameAtCommitOrLeavesNothing) {
  put("out.bin", "old contents");
  platform::NewFile *file = platform::new_file_create(path("out.bin"));
  ASSERT_NE(file, nullptr);
  // 12 is the length of the text without its terminator. Until the commit, readers of the name
  // still see the old contents.
  ASSERT_TRUE(platform::new_file_write(file, "new contents", 12));
  EXPECT_EQ(contents("out.bin"), "old contents");
  bool flushed = false;
  ASSERT_TRUE(platform::new_file_commit(file, &flushed));
  EXPECT_EQ(contents("out.bin"), "new contents");
  file = platform::new_file_create(path("out.bin"));
  ASSERT_NE(file, nullptr);
  // Discarding instead of committing must leave the committed out.bin as the folder's single
  // entry, with no temporary file beside it.
  platform::new_file_discard(file);
  EXPECT_EQ(listing(), std::vector<std::wstring>{L"out.bin"});
}

TEST_F(TempFilesTest, AReplacementRefusesADocumentWithASecondName) {
  put("doc.tif", "old");
  put("copy", "new");
  ASSERT_TRUE(CreateHardLinkW(wide(std::string("second.tif")).c_str(), wide(std::string("doc.tif")).c_str(), nullptr));
  platform::File *file = open("doc.tif", platform::kAccessRead, platform::kShareRead | platform::kShareWrite);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(platform::file_link_count(file), 2u);
  // Closed before the replacement, so that the refusal below comes from the second name and not
  // from an open handle.
  close(file);
  EXPECT_FALSE(platform::file_replace(path("copy"), path("doc.tif")));
  EXPECT_EQ(platform::last_error(), platform::kErrorNotSupported);
  EXPECT_EQ(contents("doc.tif"), "old");
  EXPECT_EQ(contents("second.tif"), "old");
  EXPECT_EQ(contents("copy"), "new");
}

}  // namespace
