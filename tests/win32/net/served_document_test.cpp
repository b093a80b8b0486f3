// A three-page document served over http from the build machine, read
// under Wine through WinINet: by the driver's entry points page by page, and
// as bytes through the default I/O functions, with seeks in every direction.
#include <algorithm>
#include <iterator>

#include "served_folder.h"
#include "zemiftif.h"

namespace {

using nettest::ReadAll;
using wintest::ServedTest;

TEST_F(ServedTest, PagesAreCountedOpenedAndReadThroughTheDefaultTable) { nettest::ExpectServedPages(Url()); }

TEST_F(ServedTest, BytesEqualTheServedFile) {
  const int32_t handle = Open(Url());
  ASSERT_GT(handle, 0);
  EXPECT_EQ(ReadAll(handle), document_);
}

// Each step seeks, then reads `read` bytes that must be the document's at
// the position reached. WinINet under Wine refuses InternetSetFilePointer,
// so these also go through the seeks the net service makes by reading.
struct SeekStep {
  int32_t offset;
  int32_t origin;
  int32_t expected;  // the position reached; -1 for a refused seek
  uint32_t read;
};

TEST_F(ServedTest, SeeksLandWhereAskedForwardBackwardAndFromTheEnd) {
  const int32_t size = static_cast<int32_t>(document_.size());
  const SeekStep steps[] = {
      {0, 2, size, 0},           // the end, read to there
      {100, 0, 100, 16},         // back from the end
      {10, 1, 126, 8},           // on from where the read stopped
      {-10, 2, size - 10, 10},   // from the end, the last bytes
      {5000, 0, 5000, 32},       // forward from the end's neighbourhood
      {-1000, 1, 4032, 4},       // back by a relative step
      {0, 0, 0, 8},              // the header again
      {-1, 0, -1, 0},            // before the start
      {size + 100, 0, size, 0},  // past the end stops at the end
  };
  const int32_t handle = Open(Url());
  ASSERT_GT(handle, 0);
  for (const SeekStep &step : steps) {
    SCOPED_TRACE("seek " + std::to_string(step.offset) + " from origin " + std::to_string(step.origin));
    const int32_t reached = FileSeek(handle, step.offset, step.origin);
    ASSERT_EQ(reached, step.expected);
    if (step.read == 0) continue;
    std::vector<uint8_t> bytes(step.read);
    ASSERT_EQ(FileRead(handle, bytes.data(), step.read), static_cast<int32_t>(step.read));
    const auto at = document_.begin() + reached;
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), at, at + step.read));
  }
}

TEST_F(ServedTest, AWriteIsRefusedAndChangesNothing) {
  const int32_t handle = Open(Url());
  ASSERT_GT(handle, 0);
  const char bytes[4] = {'M', 'M', 0, 42};
  EXPECT_EQ(FileWrite(handle, bytes, sizeof bytes), kErrAccessDenied);
  EXPECT_EQ(FileSeek(handle, 0, 0), 0);
  EXPECT_EQ(ReadAll(handle), document_);
  EXPECT_EQ(fixtures::FileBytes(server_.root / name_), document_);
}

// The server answers 404 with a page of its own: that page must never be
// taken for the document.
TEST_F(ServedTest, ADocumentTheServerLacksCannotBeOpened) { EXPECT_EQ(Open(Url("missing-" + name_)), kErrCannotOpen); }

struct AvailabilityCase {
  const char *name;
  bool unavailable;
};

const AvailabilityCase kAvailability[] = {{"loaded", false}, {"unavailable", true}};

class NetAvailability : public ServedTest, public ::testing::WithParamInterface<AvailabilityCase> {};

// Without the net library a URL is a local path, which no file answers.
TEST_P(NetAvailability, AUrlOpensOnlyWhileTheLibraryLoads) {
  platform::make_net_unavailable_for_tests(GetParam().unavailable);
  const uint64_t loads = platform::net_library_loads_for_tests();
  const int32_t handle = Open(Url());
  EXPECT_EQ(platform::net_library_loads_for_tests(), loads + 1);
  if (GetParam().unavailable) {
    EXPECT_EQ(handle, kErrCannotOpen);
  } else {
    ASSERT_GT(handle, 0);
    EXPECT_EQ(ReadAll(handle), document_);
  }
}

INSTANTIATE_TEST_SUITE_P(Library, NetAvailability, ::testing::ValuesIn(kAvailability), fixtures::ParamName());

}  // namespace
