// The files service's replacement of a document: one rename puts the new
// contents in place, the name never goes missing, and a refused or failed
// replacement leaves both files as they were.
#include <gtest/gtest.h>

#include "fixtures/param_names.h"
#include "platform/file_names.h"
#include "rewrite_fixture.h"

namespace {

using rewrite::RewriteTest;
namespace fs = std::filesystem;

// Runs platform::file_replace on two small text files, the document in docs_ and its successor in
// temp_, and checks what each outcome leaves on disk. The base fixture writes both files before
// every test, and the derived fixtures add a table of refusals or the choice of filesystem. Each
// test changes the starting state, calls the replacement, then compares last_error and both files
// with what that state allows. The fault sweep sets the error code below as the injected one and
// expects it back unchanged.
constexpr uint32_t kReplaceError = 7777;

class Replace : public RewriteTest {
 protected:
  void SetUp() override {
    RewriteTest::SetUp();
    put_text(DocPath(), "old document");
    put_text(temp_ / "new", "new contents");
  }

  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // next call. Opening truncates, so this also resets a file left by an earlier attempt.
  static void put_text(const fs::path &path, const std::string &text) { std::ofstream(path) << text; }
  // A missing file reads as an empty string, so a comparison with expected text fails instead of
  // throwing.
  static std::string text_of(const fs::path &path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  // The handle is closed before returning, because a document still held open makes file_replace
  // fail with a sharing violation.
  platform::FileIdentity IdentityOf(const fs::path &path) {
    platform::File *file = platform::file_open(path.string(), platform::kAccessRead, platform::kShareRead,
                                               platform::Disposition::OpenExisting, platform::kAttrNormal);
    EXPECT_NE(file, nullptr);
    const platform::FileIdentity identity = platform::file_identity(file);
    platform::file_close(file);
    return identity;
  }

  void ExpectUntouched() {
    EXPECT_EQ(text_of(DocPath()), "old document");
    EXPECT_EQ(text_of(temp_ / "new"), "new contents");
    // The listing also catches a staged copy left beside the document, which the two text checks
    // would miss.
    EXPECT_EQ(rewrite::entries(docs_), std::vector<std::string>{"doc.tif"});
  }
};

TEST_F(Replace, PutsTheNewContentsUnderTheNameWithTheOldPermissions) {
  // Under the usual umask of 022 put_text creates files as 0644, so finding 0640 afterwards shows
  // that the mode came from the old document.
  fs::permissions(DocPath(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  const platform::FileIdentity old = IdentityOf(DocPath());
  ASSERT_TRUE(platform::file_replace((temp_ / "new").string(), DocPath().string(), &old));
  EXPECT_EQ(text_of(DocPath()), "new contents");
  EXPECT_FALSE(fs::exists(temp_ / "new"));
  EXPECT_EQ(fs::status(DocPath()).permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(rewrite::entries(docs_), std::vector<std::string>{"doc.tif"});
}

TEST_F(Replace, FollowsALinkToTheFileItNames) {
  fs::create_symlink(DocPath(), docs_ / "link.tif");
  ASSERT_TRUE(platform::file_replace((temp_ / "new").string(), (docs_ / "link.tif").string()));
  // A rename straight onto link.tif would turn the link into a regular file and leave doc.tif with
  // the old text; this check and the next rule out both.
  EXPECT_TRUE(fs::is_symlink(docs_ / "link.tif"));
  EXPECT_EQ(text_of(DocPath()), "new contents");
}

struct ReplaceRefusal {
  const char *name;
  // Runs after SetUp has written both files, and turns the plain document into the state to be
  // refused.
  void (*prepare)(const fs::path &document);
  uint32_t error;
};

const ReplaceRefusal kRefusals[] = {
    {"missing_document", [](const fs::path &document) { fs::remove(document); }, platform::kErrorFileNotFound},
    {"read_only_document", [](const fs::path &document) { fs::permissions(document, fs::perms::owner_read); },
     platform::kErrorAccessDenied},
    {"a_directory",
     [](const fs::path &document) {
       // create_directory fails while a regular file holds the name, so the document goes first.
       fs::remove(document);
       fs::create_directory(document);
     },
     platform::kErrorAccessDenied},
    // Its other name would keep the old contents: two versions of one document.
    {"a_document_with_a_second_name",
     [](const fs::path &document) { fs::create_hard_link(document, document.parent_path() / "second.tif"); },
     platform::kErrorNotSupported},
};

class ReplaceRefused : public Replace, public ::testing::WithParamInterface<ReplaceRefusal> {};

TEST_P(ReplaceRefused, LeavesBothFiles) {
  GetParam().prepare(DocPath());
  EXPECT_FALSE(platform::file_replace((temp_ / "new").string(), DocPath().string()));
  EXPECT_EQ(platform::last_error(), GetParam().error);
  EXPECT_EQ(text_of(temp_ / "new"), "new contents");
  // False for the removed document and for the directory, which have no text to compare; the
  // read-only and the hard-linked document are still checked.
  if (fs::is_regular_file(DocPath())) {
    EXPECT_EQ(text_of(DocPath()), "old document");
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ReplaceRefused, ::testing::ValuesIn(kRefusals), fixtures::ParamName());

TEST_F(Replace, RefusesAFileThatIsNoLongerTheDocument) {
  // The identity of another existing file stands for a document swapped since its identity was
  // taken.
  const platform::FileIdentity other = IdentityOf(temp_ / "new");
  EXPECT_FALSE(platform::file_replace((temp_ / "new").string(), DocPath().string(), &other));
  EXPECT_EQ(platform::last_error(), platform::kErrorFileInvalid);
  ExpectUntouched();
}

TEST_F(Replace, RefusesADocumentThatIsOpen) {
  // Even a handle that only reads and shares reading blocks the replacement, so it stays open
  // across the call.
  platform::File *held = platform::file_open(DocPath().string(), platform::kAccessRead, platform::kShareRead,
                                             platform::Disposition::OpenExisting, platform::kAttrNormal);
  ASSERT_NE(held, nullptr);
  EXPECT_FALSE(platform::file_replace((temp_ / "new").string(), DocPath().string()));
  EXPECT_EQ(platform::last_error(), platform::kErrorSharingViolation);
  platform::file_close(held);
  ExpectUntouched();
}

// The same and another filesystem; every failing call of the replacement
// leaves the document as it was and nothing beside it, or the new contents.
using rewrite::Place;

class ReplaceFaults : public Replace, public ::testing::WithParamInterface<Place> {
 protected:
  void SetUp() override {
    Replace::SetUp();
    if (!GetParam().otherFilesystem) return;
    if (!UseTwoFilesystems()) GTEST_SKIP() << "/dev/shm and the build tree lie on one filesystem";
    // The base SetUp wrote its files before the switch to two filesystems, so both are written
    // again where the paths point now.
    put_text(DocPath(), "old document");
    put_text(temp_ / "new", "new contents");
  }
};

TEST_P(ReplaceFaults, EveryFailureLeavesOneWholeDocument) {
  const platform::FileOperation operations[] = {platform::FileOperation::Open,    platform::FileOperation::Read,
                                                platform::FileOperation::Write,   platform::FileOperation::Flush,
                                                platform::FileOperation::Replace, platform::FileOperation::Delete};
  int failures = 0;
  for (platform::FileOperation operation : operations) {
    // Six operations with three call numbers make 18 attempts. A fault set on a call the
    // replacement never reaches does not fire, and that attempt must succeed.
    for (int call = 1; call <= 3; ++call) {
      SCOPED_TRACE("operation " + std::to_string(static_cast<int>(operation)) + " call " + std::to_string(call));
      // An earlier attempt may have moved the new file away or replaced the document, so each one
      // starts from fresh files.
      put_text(DocPath(), "old document");
      put_text(temp_ / "new", "new contents");
      platform::inject_file_fault(operation, call, kReplaceError);
      const bool replaced = platform::file_replace((temp_ / "new").string(), DocPath().string());
      // Cleared at once so that an unused fault cannot hit the next attempt. The error is read
      // only later, so clearing must leave last_error alone.
      platform::clear_file_faults();
      const std::string now = text_of(DocPath());
      EXPECT_TRUE(now == "old document" || now == "new contents") << now;
      if (replaced) {
        EXPECT_EQ(now, "new contents");
        EXPECT_FALSE(fs::exists(temp_ / "new"));
      } else {
        ++failures;
        EXPECT_EQ(platform::last_error(), kReplaceError);
        // A failure may also come once the new contents are in place; the source file is then not
        // checked.
        if (now == "old document") {
          EXPECT_EQ(text_of(temp_ / "new"), "new contents");
        }
      }
      EXPECT_EQ(rewrite::entries(docs_), std::vector<std::string>{"doc.tif"}) << "nothing staged stays";
    }
  }
  // Keeps the sweep from passing with no fault taken. A rename cannot cross filesystems, so the
  // contents must be copied first, which gives more calls that can fail: at least 6 against 3.
  EXPECT_GE(failures, GetParam().otherFilesystem ? 6 : 3) << "the faults reached the replacement";
}

INSTANTIATE_TEST_SUITE_P(Places, ReplaceFaults, ::testing::ValuesIn(rewrite::kPlaces), fixtures::ParamName());

TEST_F(Replace, AStickyFaultFailsEveryCallFromTheNthOn) {
  platform::File *file =
      platform::file_open((temp_ / "new").string(), platform::kAccessRead | platform::kAccessWrite,
                          platform::kShareRead, platform::Disposition::OpenExisting, platform::kAttrNormal);
  ASSERT_NE(file, nullptr);
  // Counting starts here: write 1 succeeds, writes 2 to 4 fail because the fault is sticky, and
  // the write after clearing succeeds again.
  platform::inject_file_fault(platform::FileOperation::Write, 2, kReplaceError, true);
  uint32_t written = 0;
  EXPECT_TRUE(platform::file_write(file, "a", 1, &written));
  for (int call = 2; call <= 4; ++call) EXPECT_FALSE(platform::file_write(file, "b", 1, &written)) << call;
  platform::clear_file_faults();
  EXPECT_TRUE(platform::file_write(file, "c", 1, &written));
  EXPECT_TRUE(platform::file_close(file));
}

TEST_F(Replace, ATemporaryFileIsForItsOwnerAlone) {
  platform::File *file = platform::file_open(
      (temp_ / "scratch").string(), platform::kAccessRead | platform::kAccessWrite, platform::kShareRead,
      platform::Disposition::CreateNew, platform::kAttrNormal | platform::kAttrTemporary);
  ASSERT_NE(file, nullptr);
  EXPECT_TRUE(platform::file_flush(file));
  EXPECT_TRUE(platform::file_close(file));
  // The mask drops the set-id and sticky bits, leaving the nine permission bits, which must be
  // exactly 0600.
  EXPECT_EQ(fs::status(temp_ / "scratch").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  // The directory is reported with a trailing slash, so a file name can be appended directly.
  EXPECT_EQ(platform::temp_directory(), temp_.string() + "/");
}

}  // namespace
