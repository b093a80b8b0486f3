// The console table, then for each benchmark measured against a peer the
// median over the repetitions of its time divided by the peer's time in the
// same repetition. Repetitions run in random order among the benchmarks by
// default (run_with_ratios), so that neither side always runs after the
// other has filled the page cache or left the disk busy.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace bench {

// Pairs of run names ("Write/64B/zemtiff_created/64"): the benchmark, and
// the peer it is measured against.
using PeerPairs = std::vector<std::pair<std::string, std::string>>;

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  explicit RatioReporter(PeerPairs pairs) : pairs_(std::move(pairs)) {}

  void ReportRuns(const std::vector<Run> &runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run &run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
      times_[run.benchmark_name()].push_back(run.GetAdjustedRealTime());
    }
  }

  void PrintSummary() const {
    std::printf("\nMedian over the repetitions of time / time of the peer:\n");
    for (const auto &[name, peer] : pairs_) {
      const auto mine = times_.find(name), theirs = times_.find(peer);
      if (mine == times_.end() || theirs == times_.end()) continue;
      std::vector<double> ratios;
      for (size_t i = 0; i < std::min(mine->second.size(), theirs->second.size()); ++i) {
        if (theirs->second[i] > 0) ratios.push_back(mine->second[i] / theirs->second[i]);
      }
      if (ratios.empty()) continue;
      std::sort(ratios.begin(), ratios.end());
      std::printf("  %-60s %6.2fx  %s\n", name.c_str(), ratios[ratios.size() / 2], peer.c_str());
    }
  }

 private:
  PeerPairs pairs_;
  std::map<std::string, std::vector<double>> times_;
};

// Runs the registered benchmarks with `repetitions` repetitions in random
// interleaving unless the command line says otherwise, then prints the
// ratios of `pairs`.
inline int run_with_ratios(int argc, char **argv, PeerPairs pairs, int repetitions) {
  std::vector<char *> args(argv, argv + argc);
  const auto given = [&](const char *option) {
    return std::any_of(args.begin(), args.end(), [&](const char *a) { return std::string(a).rfind(option, 0) == 0; });
  };
  std::string repeat = "--benchmark_repetitions=" + std::to_string(repetitions);
  std::string interleave = "--benchmark_enable_random_interleaving=true";
  if (!given("--benchmark_repetitions")) args.push_back(repeat.data());
  if (!given("--benchmark_enable_random_interleaving")) args.push_back(interleave.data());
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
  RatioReporter reporter(std::move(pairs));
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintSummary();
  benchmark::Shutdown();
  return 0;
}

}  // namespace bench
