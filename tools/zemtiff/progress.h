// Progress of a long job on standard error, one line redrawn in place. Only
// a person at a terminal is shown it: a pipe or a log file gets nothing, nor
// does anyone who asked for quiet.
#pragma once

#include <cstdint>
#include <string>

namespace zemtiff {

class Progress {
 public:
  // `what` names the job ("split a.tif"), `total` its steps.
  Progress(bool quiet, std::string what, uint64_t total);
  ~Progress();
  Progress(const Progress &) = delete;
  Progress &operator=(const Progress &) = delete;

  // One more step done, `step` saying which ("page 3").
  void advance(const std::string &step);
  bool shown() const { return shown_; }

 private:
  bool shown_;
  std::string what_;
  uint64_t total_;
  uint64_t done_ = 0;
  bool drawn_ = false;
};

}  // namespace zemtiff
