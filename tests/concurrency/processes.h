// Child processes of a test and the pipes between them: a start signal
// that lets several children go at once, and fixed-size reports sent back.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace concurrency {

// Nanoseconds on the clock every process of the machine shares, so that
// the moments children report can be put in one order.
inline int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Both ends of a pipe, closed by the destructor where still open.
class Pipe {
 public:
  Pipe();
  ~Pipe();
  Pipe(const Pipe &) = delete;
  Pipe &operator=(const Pipe &) = delete;

  bool ok() const { return fds_[0] >= 0; }
  int readEnd() const { return fds_[0]; }
  int writeEnd() const { return fds_[1]; }
  void closeRead();
  void closeWrite();

  // The whole of `size` bytes, or false.
  bool Send(const void *bytes, size_t size);
  bool Receive(void *bytes, size_t size);
  // Blocks until the write end is closed by every process that held it
  // (the start signal of every child waiting on it).
  void AwaitClose();
  // True once the write end is closed everywhere; never blocks.
  bool Closed();

 private:
  int fds_[2] = {-1, -1};
};

// Forks a child that runs `body` and leaves with its result as exit status
// (an exception leaves with 99); a child still running after
// `alarmSeconds` is killed by the alarm, so that a hang fails the test
// instead of stopping it. -1 when fork fails.
pid_t StartChild(const std::function<int()> &body, unsigned alarmSeconds = 60);

// Waits for `child`: its exit status, or a text saying how it ended
// otherwise ("killed by signal 14").
struct ChildEnd {
  bool exited = false;
  int status = -1;
  std::string how;
};
ChildEnd WaitChild(pid_t child);

}  // namespace concurrency
