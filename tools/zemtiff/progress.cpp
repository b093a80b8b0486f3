#include "tools/zemtiff/progress.h"

#include <cstdio>
#include <utility>

#include "platform/terminal.h"

namespace zemtiff {

Progress::Progress(bool quiet, std::string what, uint64_t total)
    : shown_(!quiet && platform::standard_error_is_terminal()), what_(std::move(what)), total_(total) {}

Progress::~Progress() {
  // The next message starts on a line of its own.
  if (drawn_) std::fputc('\n', stderr);
}

void Progress::advance(const std::string &step) {
  ++done_;
  if (!shown_) return;
  // "\33[K" clears what a longer earlier line left behind.
  std::fprintf(stderr, "\rzemtiff: %s: %llu of %llu (%s)\33[K", what_.c_str(), static_cast<unsigned long long>(done_),
               static_cast<unsigned long long>(total_), step.c_str());
  std::fflush(stderr);
  drawn_ = true;
}

}  // namespace zemtiff
