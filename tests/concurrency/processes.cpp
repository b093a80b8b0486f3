/*
 * Wraps a POSIX pipe and fork so that processes can signal each other and pass fixed-size records.
 * A child inherits the pipes made before StartChild, and end of file comes only when every process
 * has closed its copy of the write end. The pid StartChild gives goes to WaitChild, which reaps
 * the child.
 */
#include "concurrency/processes.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <exception>

namespace concurrency {

Pipe::Pipe() {
  // With both ends at -1, ok() is false and the close methods do nothing.
  if (pipe(fds_) != 0) fds_[0] = fds_[1] = -1;
}

Pipe::~Pipe() {
  closeRead();
  closeWrite();
}

void Pipe::closeRead() {
  if (fds_[0] >= 0) close(fds_[0]);
  // The -1 keeps a later close, such as the destructor's, from hitting a descriptor number reused
  // since.
  fds_[0] = -1;
}

void Pipe::closeWrite() {
  if (fds_[1] >= 0) close(fds_[1]);
  fds_[1] = -1;
}

bool Pipe::Send(const void *bytes, size_t size) {
  const auto *at = static_cast<const char *>(bytes);
  while (size > 0) {
    const ssize_t n = write(fds_[1], at, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    at += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool Pipe::Receive(void *bytes, size_t size) {
  auto *at = static_cast<char *>(bytes);
  while (size > 0) {
    const ssize_t n = read(fds_[0], at, size);
    if (n < 0 && errno == EINTR) continue;
    // Zero is end of file: the writers left before `size` bytes came, and the buffer may be partly
    // filled.
    if (n <= 0) return false;
    at += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

void Pipe::AwaitClose() {
  char byte;
  for (;;) {
    const ssize_t n = read(fds_[0], &byte, 1);
    if (n > 0 || (n < 0 && errno == EINTR)) continue;
    return;
  }
}

bool Pipe::Closed() {
  pollfd p{fds_[0], POLLIN, 0};
  // Unread bytes raise POLLIN too, so this suits a pipe that carries no data.
  return poll(&p, 1, 0) > 0 && (p.revents & (POLLIN | POLLHUP)) != 0;
}

pid_t StartChild(const std::function<int()> &body, unsigned alarmSeconds) {
  const pid_t child = fork();
  if (child != 0) return child;
  alarm(alarmSeconds);
  int status = 99;
  try {
    status = body();
  } catch (const std::exception &) {
    status = 99;
  }
  // Never the parent's exit path: its buffered output and GoogleTest's
  // handlers are the parent's.
  _exit(status);
}

ChildEnd WaitChild(pid_t child) {
  ChildEnd end;
  int status = 0;
  pid_t got;
  while ((got = waitpid(child, &status, 0)) < 0 && errno == EINTR) {
  }
  if (got != child) {
    end.how = "not waited for";
  } else if (WIFEXITED(status)) {
    end.exited = true;
    end.status = WEXITSTATUS(status);
    end.how = "exited with " + std::to_string(end.status);
  } else if (WIFSIGNALED(status)) {
    end.how = "killed by signal " + std::to_string(WTERMSIG(status));
  }
  return end;
}

}  // namespace concurrency
