// One thread, started at the first use, closes what it is given in order.
// It is joined when the library goes (unloaded, or the process ends), so
// no close outlives the code that runs it; what asks for a close after that
// closes at once. Its state lives on the heap and a forked child never
// touches the parent's thread: it closes at once and leaves the state alone
// when it ends.
#include "platform/posix/background_close.h"

#include <fcntl.h>
#include <unistd.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace platform::posix {

namespace {

struct Closer {
  pid_t owner = getpid();
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<int> waiting;
  bool stopping = false;
  std::thread worker{[this] { run(); }};

  void run() {
    std::unique_lock<std::mutex> hold(mutex);
    for (;;) {
      wake.wait(hold, [this] { return stopping || !waiting.empty(); });
      if (waiting.empty()) return;
      const int fd = waiting.front();
      waiting.pop_front();
      hold.unlock();
      close(fd);
      hold.lock();
    }
  }
};

struct CloserHolder {
  std::mutex mutex;
  Closer *closer = nullptr;

  ~CloserHolder() {
    if (closer == nullptr || closer->owner != getpid()) return;
    {
      std::lock_guard<std::mutex> hold(closer->mutex);
      closer->stopping = true;
    }
    closer->wake.notify_one();
    closer->worker.join();
    // The stopped state stays: a close asked for by what is torn down after
    // this is made at once.
  }
};

CloserHolder g_holder;

}  // namespace

void close_in_background(int fd) {
  struct flock all {};
  all.l_type = F_UNLCK;
  all.l_whence = SEEK_SET;
  fcntl(fd, F_OFD_SETLK, &all);
  Closer *closer = nullptr;
  {
    std::lock_guard<std::mutex> hold(g_holder.mutex);
    if (g_holder.closer == nullptr) {
      try {
        g_holder.closer = new Closer;
      } catch (...) {
        // No thread to be had: the close is made here.
      }
    }
    closer = g_holder.closer;
  }
  if (closer == nullptr || closer->owner != getpid()) {
    close(fd);
    return;
  }
  {
    std::lock_guard<std::mutex> hold(closer->mutex);
    if (!closer->stopping) {
      closer->waiting.push_back(fd);
      fd = -1;
    }
  }
  if (fd >= 0) {
    close(fd);
    return;
  }
  closer->wake.notify_one();
}

}  // namespace platform::posix
