// The URL and redirect back ends as the dispatch serves them: a URL record
// without its net library and a redirected record whose module offers
// nothing. Every call answers from the back end's table, and only a close
// that the back end accepts ends the handle.
#include <gtest/gtest.h>

#include "io/file_functions.h"
#include "io/handle_table.h"
#include "io/io_file.h"
#include "platform/files.h"
#include "zemiftif.h"

namespace {

enum class Backend { Url, Redirected };

struct BackendCase {
  const char *label;
  Backend backend;
  uint32_t last_error;  // what the thread's last error holds before each call
  int32_t write;
  int32_t read;
  int32_t seek;
  int32_t close;
};

constexpr int32_t kUrlCallFailed = -1;

const BackendCase kBackendCases[] = {
    {"URL", Backend::Url, platform::kErrorSuccess, kErrAccessDenied, kUrlCallFailed, kUrlCallFailed, 0},
    {"redirect, error without a row", Backend::Redirected, 9999, kErrNotSupported, kErrNotSupported, kErrNotSupported,
     kErrNotSupported},
    {"redirect, error with a row", Backend::Redirected, platform::kErrorAccessDenied, kErrAccessDenied,
     kErrAccessDenied, kErrAccessDenied, kErrAccessDenied},
};

// Neither back end looks behind its pointer; the record only has to carry one.
int g_marker = 0;

IOFile *record_for(Backend backend) {
  IOFile *record = IOFileAllocate();
  if (record == nullptr) return nullptr;
  if (backend == Backend::Url) record->urlHandle = reinterpret_cast<platform::NetHandle *>(&g_marker);
  if (backend == Backend::Redirected) record->redirect = reinterpret_cast<RedirectEntry *>(&g_marker);
  return record;
}

TEST(Dispatch, EachBackEndAnswersFromItsTable) {
  for (const BackendCase &backend : kBackendCases) {
    SCOPED_TRACE(backend.label);
    IOFile *record = record_for(backend.backend);
    ASSERT_NE(record, nullptr);
    const int32_t handle = HandleTableAdd(record);
    ASSERT_GT(handle, 0);
    char buffer[4] = {};
    platform::set_last_error(backend.last_error);
    EXPECT_EQ(FileWrite(handle, buffer, sizeof buffer), backend.write);
    platform::set_last_error(backend.last_error);
    EXPECT_EQ(FileRead(handle, buffer, sizeof buffer), backend.read);
    platform::set_last_error(backend.last_error);
    EXPECT_EQ(FileSeek(handle, 0, platform::kSeekBegin), backend.seek);
    platform::set_last_error(backend.last_error);
    EXPECT_EQ(FileClose(handle), backend.close);
    // A refused close keeps the handle, which still answers.
    const int32_t after_close = backend.close == 0 ? kErrInvalidHandle : backend.read;
    platform::set_last_error(backend.last_error);
    EXPECT_EQ(FileRead(handle, buffer, sizeof buffer), after_close);
    if (backend.close != 0) {
      HandleTableRemove(handle);
      IOFileRelease(record);
    }
  }
}

}  // namespace
