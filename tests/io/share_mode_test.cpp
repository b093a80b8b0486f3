#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "io/file_functions.h"
#include "io_test_dir.h"
#include "platform/files.h"
#include "zemiftif.h"

namespace {

using iotest::IoTest;
using platform::kAccessRead;
using platform::kAccessWrite;
using platform::kShareRead;
using platform::kShareWrite;

constexpr uint32_t R = kAccessRead, W = kAccessWrite, RW = kAccessRead | kAccessWrite;
constexpr uint32_t SR = kShareRead, SW = kShareWrite, SRW = kShareRead | kShareWrite, S0 = 0;

struct ShareCase {
  uint32_t held_access, held_share;
  uint32_t access, share;
  bool allowed;
};

// A second open is refused when it needs what the first does not share, or
// the first holds what the second does not share.
constexpr ShareCase kShareCases[] = {
    {R, SRW, RW, SRW, true}, {R, S0, R, SRW, false}, {R, SR, R, SR, true},    {R, SR, W, SRW, false},
    {RW, SR, R, SR, false},  {RW, SR, R, SRW, true}, {RW, SRW, R, SW, false}, {W, SW, W, SW, true},
    {W, SW, R, SRW, false},  {R, SW, W, SR, true},   {R, SRW, R, SW, false},  {R, SR, R, S0, false},
    {W, SRW, R, SR, false},  {W, SR, R, SW, true},
};

platform::File *open_existing(const std::string &path, uint32_t access, uint32_t share) {
  return platform::file_open(path, access, share, platform::Disposition::OpenExisting, platform::kAttrNormal);
}

TEST_F(IoTest, ShareModesAreExactWithinTheProcess) {
  put("f", "data");
  for (const ShareCase &c : kShareCases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.held_access << "/" << c.held_share << " then " << c.access << "/"
                                    << c.share);
    platform::File *held = open_existing(local("f"), c.held_access, c.held_share);
    ASSERT_NE(held, nullptr);
    platform::File *second = open_existing(local("f"), c.access, c.share);
    EXPECT_EQ(second != nullptr, c.allowed);
    if (second == nullptr) {
      EXPECT_EQ(platform::last_error(), platform::kErrorSharingViolation);
    } else {
      EXPECT_TRUE(platform::file_close(second));
    }
    EXPECT_TRUE(platform::file_close(held));
    // With the first gone nothing stands in the way.
    platform::File *alone = open_existing(local("f"), c.access, c.share);
    EXPECT_NE(alone, nullptr);
    if (alone != nullptr) platform::file_close(alone);
  }
}

TEST_F(IoTest, NoSharingRefusesEveryOtherOpenOfTheFile) {
  put("f", "data");
  const int32_t first = open("f", 0x10);
  ASSERT_GT(first, 0);
  EXPECT_EQ(open("f", 0), kErrCannotOpen);
  // A writer is told why.
  EXPECT_EQ(open("f", 0x12), kErrSharingViolation);
  EXPECT_EQ(create("f", 0), kErrCreateFailed);
  EXPECT_EQ(FileDeleteW(wide("f").c_str(), 0), kErrDeleteFailed);
  EXPECT_EQ(FileClose(first), 0);
  EXPECT_GT(open("f", 0), 0);
}

// Share read (0x20) lets readers in; a handle opened for writing, which
// would hold read access only until its first write, is refused at its
// open with the sharing code rather than at that write.
TEST_F(IoTest, ShareReadAdmitsReadersButNoWriter) {
  put("f", "data");
  const int32_t first = open("f", 0x20);
  ASSERT_GT(first, 0);
  const int32_t second = open("f", 0x20);
  EXPECT_GT(second, 0);
  EXPECT_EQ(create("f", 0), kErrCreateFailed);
  EXPECT_EQ(open("f", 0x22), kErrSharingViolation);
  EXPECT_EQ(open("f", 0x02), kErrSharingViolation);
  EXPECT_EQ(get("f"), "data");
  EXPECT_EQ(FileClose(first), 0);
  EXPECT_EQ(FileClose(second), 0);
  const int32_t writer = open("f", 0x22);
  ASSERT_GT(writer, 0);
  EXPECT_EQ(write(writer, "X"), 0);
  EXPECT_EQ(FileClose(writer), 0);
}

// The other process opens first and holds the file until told to let go;
// this process's own table knows nothing of its handle, so only the locks
// can refuse. `attempt` runs here while the child holds the file.
struct ChildHold {
  std::function<bool()> open;  // in the child: take the file
  std::function<void()> close;
};

void while_other_process_holds(const ChildHold &hold, const std::function<void()> &attempt) {
  int ready[2], release[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(release), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    char byte = hold.open() ? 'y' : 'n';
    if (write(ready[1], &byte, 1) != 1) _exit(2);
    if (read(release[0], &byte, 1) != 1) _exit(3);
    hold.close();
    _exit(0);
  }
  char byte = 0;
  const bool child_holds = read(ready[0], &byte, 1) == 1 && byte == 'y';
  EXPECT_TRUE(child_holds);
  if (child_holds) attempt();
  EXPECT_EQ(write(release[1], &byte, 1), 1);
  int status = 0;
  waitpid(child, &status, 0);
  for (int fd : {ready[0], ready[1], release[0], release[1]}) close(fd);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(IoTest, ShareModesHoldAcrossProcesses) {
  put("f", "data");
  const std::string path = local("f");
  for (const ShareCase &c : kShareCases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.held_access << "/" << c.held_share << " then " << c.access << "/"
                                    << c.share);
    platform::File *held = nullptr;
    ChildHold hold{[&] { return (held = open_existing(path, c.held_access, c.held_share)) != nullptr; },
                   [&] { platform::file_close(held); }};
    while_other_process_holds(hold, [&] {
      platform::File *second = open_existing(path, c.access, c.share);
      EXPECT_EQ(second != nullptr, c.allowed);
      if (second != nullptr) platform::file_close(second);
    });
  }
}

TEST_F(IoTest, NoSharingOpenRefusesAnotherProcess) {
  put("f", "data");
  int32_t held = 0;
  ChildHold hold{[&] { return (held = FileOpenW(wide("f").c_str(), 0, 0, nullptr, 0x10)) > 0; },
                 [&] { FileClose(held); }};
  while_other_process_holds(hold, [&] {
    EXPECT_EQ(open("f", 0), kErrCannotOpen);
    EXPECT_EQ(open("f", 2), kErrSharingViolation);
    EXPECT_EQ(create("f", 0), kErrCreateFailed);
  });
  // The child has let go: its locks went with its descriptor.
  EXPECT_GT(open("f", 0x10), 0);
  EXPECT_EQ(get("f"), "data");
}

}  // namespace
