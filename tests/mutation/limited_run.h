// One run of a program of the build tree under limits of its own: CPU time
// and memory set in the child before it starts (setrlimit; under the
// sanitizers, whose shadow memory an address-space limit would refuse, the
// sanitizer's own RSS and allocation limits instead) and a wall-clock
// timeout after which it is killed. What the run cost comes back with its
// status and both output streams.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace mutation {

struct Limits {
  double cpuSeconds = 10;   // the child is stopped by SIGXCPU past this
  uint64_t memoryMb = 1024;  // address space (plain) or RSS and allocations (sanitizers)
  double wallSeconds = 30;   // killed past this
};

struct RunResult {
  int exitCode = -1;   // -1 when the run did not exit by itself
  int signal = 0;      // the signal that ended it, 0 for none
  bool timedOut = false;
  double cpuSeconds = 0;
  uint64_t maxRssMb = 0;
  std::string out, err;
};

// True when the tests and the programs they run were built with the sanitizers.
bool Sanitized();

// Runs `program` with `args`, its outputs through files in `scratch`.
RunResult RunLimited(const std::string &program, const std::vector<std::string> &args,
                     const std::filesystem::path &scratch, const Limits &limits);

}  // namespace mutation
