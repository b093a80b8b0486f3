/*
 * Runs the open, create, delete and rename functions on real files in a scratch folder and checks
 * which file a given spelling of a path reaches and which code a refusal gives. Most tests plant a
 * file, call the function and then look at the folder again, because a return code alone does not
 * show what happened on disk. Errors that a disk will not give on demand are set up with
 * inject_file_fault ahead of the call they should hit.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "io/file_functions.h"
#include "io_test_dir.h"
#include "platform/files.h"
#include "zemiftif.h"

namespace {

using iotest::IoTest;
using platform::FileOperation;
namespace fs = std::filesystem;

TEST_F(IoTest, FileSchemeIsDroppedInAnyCaseOnOpenOnly) {
  put("f", "local");
  for (const char16_t *scheme : {u"file://", u"FILE://", u"File://"}) {
    const std::u16string path = scheme + wide("f");
    const int32_t handle = keep(FileOpenW(path.c_str(), 0, 0, nullptr, 0));
    ASSERT_GT(handle, 0);
    EXPECT_EQ(read(handle, 8), "local");
    EXPECT_EQ(FileClose(handle), 0);
  }
  // "file:/" is not the scheme; create takes its path as it stands.
  EXPECT_EQ(FileOpenW((u"file:/" + wide("f")).c_str(), 0, 0, nullptr, 0), kErrCannotOpen);
  // Taken literally, this path begins with a folder called "file:" under the current directory, so
  // there is nowhere to make the file. The read after it shows that "f" itself was not touched.
  EXPECT_LT(FileCreateW((u"file://" + wide("f")).c_str(), 0, 0, nullptr, 0), 0);
  EXPECT_EQ(get("f"), "local");
}

TEST_F(IoTest, NullPathsGiveDefinedCodes) {
  // Open has its own code for a null path, while create, delete and rename answer kErrNotFound.
  // The wide and ANSI forms must agree.
  EXPECT_EQ(FileOpenW(nullptr, 0, 0, nullptr, 0), kErrCannotOpen);
  EXPECT_EQ(FileCreateW(nullptr, 0, 0, nullptr, 0), kErrNotFound);
  EXPECT_EQ(FileDeleteW(nullptr, 0), kErrNotFound);
  EXPECT_EQ(FileOpenA(nullptr, 0, 0, nullptr, 0), kErrCannotOpen);
  EXPECT_EQ(FileCreateA(nullptr, 0, 0, nullptr, 0), kErrNotFound);
  EXPECT_EQ(FileDeleteA(nullptr, 0), kErrNotFound);
  EXPECT_EQ(FileRename(nullptr, "x", 0), kErrNotFound);
}

// A lone surrogate converts to U+FFFD: the file is made under that name.
TEST_F(IoTest, PathThatIsNotValidUtf16StillNamesOneFile) {
  const std::u16string path = wide("a") + u'\xD800' + u"b";
  const int32_t handle = keep(FileCreateW(path.c_str(), 0, 0, nullptr, 0));
  ASSERT_GT(handle, 0);
  EXPECT_EQ(write(handle, "x"), 0);
  EXPECT_EQ(FileClose(handle), 0);
  // The literal is split because a hex escape takes in every hex digit that follows: written as
  // one string, the "b" would become part of \xBD.
  EXPECT_EQ(get("a\xEF\xBF\xBD"
                "b"),
            "x");
  EXPECT_EQ(FileDeleteW(path.c_str(), 0), 0);
  EXPECT_FALSE(
      exists("a\xEF\xBF\xBD"
             "b"));
}

TEST_F(IoTest, AnsiFunctionsTakeUtf8Paths) {
  const std::string name = "Z\xC3\xBCrich-\xE6\x97\xA5\xE6\x9C\xAC.tif";  // Zürich-日本.tif
  const std::string path = local(name);
  const int32_t created = keep(FileCreateA(path.c_str(), 0, 0, nullptr, 0));
  ASSERT_GT(created, 0);
  EXPECT_EQ(write(created, "II*"), 0);
  EXPECT_EQ(FileClose(created), 0);
  EXPECT_EQ(get(name), "II*");

  const std::string base = "http://example.invalid/";
  // The base must not change where this path leads: null, empty and a URL all open the same local
  // file.
  for (const char *b : {static_cast<const char *>(nullptr), "", base.c_str()}) {
    const int32_t opened = keep(FileOpenA(path.c_str(), 0, 0, b, 0));
    ASSERT_GT(opened, 0);
    EXPECT_EQ(read(opened, 8), "II*");
    EXPECT_EQ(FileClose(opened), 0);
  }
  EXPECT_EQ(FileOpenA(local("missing").c_str(), 0, 0, nullptr, 0), kErrCannotOpen);
  // The file made above still exists, which is what makes this create fail, so the line has to
  // stay ahead of the delete.
  EXPECT_EQ(FileCreateA(path.c_str(), 0, 0, nullptr, 0x8000), kErrCreateFailed);
  EXPECT_EQ(FileDeleteA(path.c_str(), 0), 0);
  EXPECT_FALSE(exists(name));
  EXPECT_EQ(FileDeleteA(path.c_str(), 0), kErrNotFound);
}

// One state of a path before the delete: prepare sets it up, and remains says whether something
// must still be there afterwards.
struct DeleteCase {
  const char *label;
  void (*prepare)(const fs::path &);
  int32_t expected;
  bool remains;
};

const DeleteCase kDeleteCases[] = {
    {"plain file", [](const fs::path &p) { std::ofstream(p) << "x"; }, 0, false},
    {"missing file", [](const fs::path &) {}, kErrNotFound, false},
    {"read-only file",
     [](const fs::path &p) {
       std::ofstream(p) << "x";
       // POSIX lets a read-only file be unlinked as long as its folder is writable, so the
       // expected refusal cannot come from the system call alone.
       fs::permissions(p, fs::perms::owner_read);
     },
     kErrAccessDenied, true},
    {"directory", [](const fs::path &p) { fs::create_directory(p); }, kErrAccessDenied, true},
};

TEST_F(IoTest, DeleteResults) {
  for (const DeleteCase &c : kDeleteCases) {
    SCOPED_TRACE(c.label);
    const std::string name = std::string("del-") + c.label;
    c.prepare(local(name));
    EXPECT_EQ(FileDeleteW(wide(name).c_str(), 7), c.expected);
    EXPECT_EQ(exists(name), c.remains);
  }
  // Error 9999 has no code of its own, so the delete falls back to kErrDeleteFailed. Compare error
  // 5 in the rename test, which is mapped to kErrAccessDenied.
  platform::inject_file_fault(FileOperation::Delete, 1, 9999);
  put("f", "x");
  EXPECT_EQ(FileDeleteW(wide("f").c_str(), 0), kErrDeleteFailed);
  EXPECT_TRUE(exists("f"));
}

TEST_F(IoTest, RenameMovesAFileAndRefusesWhatMoveFileRefuses) {
  put("a", "first");
  EXPECT_EQ(FileRename(local("a").c_str(), local("b").c_str(), 0), 0);
  EXPECT_FALSE(exists("a"));
  EXPECT_EQ(get("b"), "first");

  put("c", "second");
  // POSIX rename would silently replace "b", so the existing target has to be noticed before the
  // move.
  EXPECT_EQ(FileRename(local("c").c_str(), local("b").c_str(), 0), kErrRenameFailed);  // target exists
  EXPECT_EQ(get("b"), "first");
  EXPECT_EQ(FileRename(local("missing").c_str(), local("d").c_str(), 0), kErrNotFound);

  const int32_t handle = open("c", 0);
  ASSERT_GT(handle, 0);
  // POSIX would also rename an open file. The handle is closed before the next attempt, so that
  // the refusal there can come only from the injected fault.
  EXPECT_EQ(FileRename(local("c").c_str(), local("d").c_str(), 0), kErrRenameFailed);  // open
  EXPECT_EQ(FileClose(handle), 0);
  platform::inject_file_fault(FileOperation::Rename, 1, 5);
  EXPECT_EQ(FileRename(local("c").c_str(), local("d").c_str(), 0), kErrAccessDenied);
  // The fault was good for one call, so the same rename now goes through.
  EXPECT_EQ(FileRename(local("c").c_str(), local("d").c_str(), 0), 0);
  EXPECT_EQ(get("d"), "second");
}

// A file name is its bytes: one that is not UTF-8 is renamed as it stands,
// not as its wide form would spell it.
TEST_F(IoTest, RenameKeepsTheBytesOfANameThatIsNotUtf8) {
  put("caf\xE9-a", "bytes");
  // Neither name is valid UTF-8. A detour through UTF-16 would turn \xE9 into U+FFFD, and the
  // source would no longer be found.
  EXPECT_EQ(FileRename(local("caf\xE9-a").c_str(), local("caf\xE9-\xFF").c_str(), 0), 0);
  EXPECT_FALSE(exists("caf\xE9-a"));
  EXPECT_EQ(get("caf\xE9-\xFF"), "bytes");
}

// The rewrite on close moves a file from the temporary directory to the
// document's place, which may lie on another filesystem.
TEST_F(IoTest, RenameAcrossFilesystemsCopiesAndRemovesTheSource) {
  // On Linux this is normally a memory filesystem, apart from the scratch folder's. A plain rename
  // between two filesystems fails, which forces the copy.
  const fs::path other = "/dev/shm";
  if (!fs::is_directory(other) || fs::status(other).permissions() == fs::perms::none) GTEST_SKIP();
  const fs::path source =
      other / ("zem-io-rename-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
  std::ofstream(source) << "moved";
  // Mode 0640 differs from what a new file gets under the common umask of 022 (0644), so finding
  // it on the target shows that the copy carried the permissions over.
  fs::permissions(source, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(FileRename(source.c_str(), local("m").c_str(), 0), 0);
  EXPECT_FALSE(fs::exists(source));
  EXPECT_EQ(get("m"), "moved");
  EXPECT_EQ(fs::status(local("m")).permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // Cleans up if the rename left the source behind. The error_code overload keeps a failed removal
  // from throwing.
  std::error_code ignored;
  fs::remove(source, ignored);
}

}  // namespace
