// One process compacts a document over and over, by the driver's rewrite on
// close and by `zemtiff compact`, while another sets a tag of its own on
// page 1 in a loop on a handle it keeps open: every edit that answered 0 is
// in the document at the end, no edit that failed is, and libtiff reads the
// document after every compaction.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "concurrency/document_view.h"
#include "concurrency/edits.h"
#include "concurrency/processes.h"
#include "fixtures/files.h"
#include "fixtures/settings_file.h"
#include "oracle/oracle.h"

namespace concurrency {
namespace {

const bool kSettingsInstalled = fixtures::InstallSettings("zem_concurrency_compact", "Recompress=0\n");

constexpr int kMaxEdits = 400;
constexpr uint32_t kFirstTag = 50000;
constexpr int kCompactions = 60;  // half by the driver, half by the tool
constexpr uint32_t kLockWait = 5000;

// What the editor answered for each of its edits, in order.
struct EditorLog {
  int32_t count = 0;
  int32_t codes[kMaxEdits] = {};
  int32_t reopens = 0;
  char failure[200] = {};
};

// Edit n: page 1 gains tag kFirstTag + n, holding n, marked to be written.
int32_t TagPage(TiffDoc *doc, int n) {
  TiffPage *page = nullptr;
  if (int32_t rc = ZemTiffPageOpen(doc, &page, 1, kPageModeRead); rc != 0) return rc;
  int32_t set = ZEMT_E_NOMEM;
  if (ZemtTag *tag = ZemtTagNew(kFirstTag + n, ZEMT_TYPE_LONG, ZEMT_FLAG_WRITE)) {
    set = ZemtTagSetLong(tag, static_cast<uint32_t>(n));
    if (set == 0) set = ZemtTagListAdd(ZemTiffPageTags(page), tag);
    if (set != 0) ZemtTagFree(tag);
  }
  const int32_t closed = ZemTiffPageClose(page);
  return set != 0 ? set : closed;
}

// What an edit may answer here besides 0, writing nothing: the document
// changed or was replaced (the host reopens), another editor held the lock
// too long, or `zemtiff compact`, reading with writers refused, kept the
// handle from gaining write access at its first edit.
bool RefusedWhileCompacting(int32_t rc) {
  return rc == kErrDocumentChanged || rc == kErrDocumentBusy || rc == kErrWriteFailed || rc == kErrSharingViolation;
}

// An open for writing is refused while the tool reads the document with
// writers refused; the host tries again.
int32_t OpenAgain(const std::string &path, const HandleOptions &options, TiffDoc **doc) {
  int32_t rc = kErrSharingViolation;
  for (int attempt = 0; attempt < 200 && rc == kErrSharingViolation; ++attempt) {
    if (*doc != nullptr) ZemTiffFree(*doc);
    *doc = nullptr;
    rc = OpenForEditing(path, options, doc);
    if (rc == kErrSharingViolation) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return rc;
}

// Edits in bursts with pauses between, so that some compactions find a
// quiet moment and some do not. A handle whose edit was refused is opened
// anew, as a host does when its document was replaced.
EditorLog RunEditor(const std::string &path, Pipe &stop) {
  EditorLog log;
  HandleOptions options;
  options.lockWait = kLockWait;
  options.sync = 0;
  TiffDoc *doc = nullptr;
  if (int32_t rc = OpenAgain(path, options, &doc); rc != 0) {
    std::snprintf(log.failure, sizeof log.failure, "the first open answered %d", rc);
    return log;
  }
  while (log.count < kMaxEdits && !stop.Closed()) {
    const int n = log.count;
    const int32_t rc = TagPage(doc, n);
    log.codes[log.count++] = rc;
    if (rc != 0 && rc != kErrDocumentBusy) {
      ++log.reopens;
      if (int32_t again = OpenAgain(path, options, &doc); again != 0) {
        std::snprintf(log.failure, sizeof log.failure, "a reopen after edit %d answered %d", n, again);
        break;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(n % 4 == 3 ? 25 : 1));
  }
  if (doc != nullptr) ZemTiffFree(doc);
  return log;
}

int32_t DriverCompact(const std::string &path) {
  TiffDoc *doc = nullptr;
  HandleOptions options;
  options.lockWait = kLockWait;
  int32_t rc = OpenForEditing(path, options, &doc);
  if (rc == 0) rc = ZemtTagSetLong(ZemtTagListFind(ZemTiffDocTags(doc), kPropRewrite), kRewriteAlways);
  if (rc == 0) rc = ZemTiffDocClose(doc);
  if (doc != nullptr) ZemTiffFree(doc);
  return rc;
}

// The tool's exit status.
int ToolCompact(const std::string &path) {
  const std::string command = std::string(ZEM_TOOL) + " compact '" + path + "' --wait 5 >/dev/null 2>&1";
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(CompactWhileEditing, EveryEditThatAnsweredZeroIsInTheDocument) {
  ASSERT_TRUE(kSettingsInstalled);
  const std::string path = fixtures::ScratchPath("concurrency_compact_while_editing");
  fixtures::PutBytes(path, TestDocument(3, fixtures::ByteOrder::Little));

  Pipe report;
  Pipe stop;
  ASSERT_TRUE(report.ok() && stop.ok());
  const pid_t editor = StartChild([&] {
    report.closeRead();
    stop.closeWrite();
    const EditorLog log = RunEditor(path, stop);
    return report.Send(&log, sizeof log) ? 0 : 2;
  });
  ASSERT_GT(editor, 0);
  report.closeWrite();
  stop.closeRead();

  int driverMade = 0;
  int toolMade = 0;
  for (int round = 0; round < kCompactions; ++round) {
    SCOPED_TRACE("compaction " + std::to_string(round));
    if (round % 2 == 0) {
      const int32_t rc = DriverCompact(path);
      EXPECT_TRUE(rc == 0 || rc == kErrDocumentChanged || rc == kErrDocumentBusy) << rc;
      driverMade += rc == 0;
    } else {
      const int status = ToolCompact(path);
      EXPECT_TRUE(status == 0 || status == 1) << status;
      toolMade += status == 0;
    }
    const oracle::DocumentState state = oracle::ReadLiveDocumentState(path);
    EXPECT_TRUE(state.opened) << oracle::DescribeState(state);
    EXPECT_EQ(state.pages.size(), 3u);
  }
  stop.closeWrite();
  EditorLog log;
  ASSERT_TRUE(report.Receive(&log, sizeof log));
  const ChildEnd end = WaitChild(editor);
  ASSERT_TRUE(end.exited && end.status == 0) << end.how;
  ASSERT_EQ(log.failure[0], '\0') << log.failure;

  TiffDoc *doc = nullptr;
  HandleOptions reading;
  reading.openFlags = 0;
  ASSERT_EQ(OpenForEditing(path, reading, &doc), 0);
  TiffPage *page = nullptr;
  ASSERT_EQ(ZemTiffPageOpen(doc, &page, 1, kPageModeRead), 0);
  int made = 0;
  for (int n = 0; n < log.count; ++n) {
    const bool present = ZemtTagListFind(ZemTiffPageTags(page), kFirstTag + n) != nullptr;
    const int32_t rc = log.codes[n];
    if (rc == 0) ++made;
    EXPECT_TRUE(rc == 0 || RefusedWhileCompacting(rc)) << "edit " << n << ": " << rc;
    EXPECT_EQ(present, rc == 0) << "edit " << n << " answered " << rc;
  }
  ZemTiffPageClose(page);
  ZemTiffFree(doc);
  // The round proved something: edits were made, and so were compactions
  // of both kinds, between them.
  EXPECT_GT(made, 0);
  EXPECT_GT(driverMade, 0);
  EXPECT_GT(toolMade, 0);
  std::printf("%d edits, %d made, %d reopens; %d driver and %d tool compactions made\n", log.count, made, log.reopens,
              driverMade, toolMade);
  std::remove(path.c_str());
}

}  // namespace
}  // namespace concurrency
