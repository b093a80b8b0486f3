/*
 * Runs a program in a forked child that limits itself before exec, while the parent polls for its
 * end and kills it past the wall-clock time. Output goes through two files in the scratch
 * directory, read back once the child is reaped. Their names are fixed, so runs at the same time
 * need scratch directories of their own.
 */
#include "mutation/limited_run.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <thread>

namespace mutation {
namespace {

std::string read_all(const std::filesystem::path &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// In the child, before exec: only async-signal-safe calls.
[[noreturn]] void exec_child(const std::vector<std::string> &argv, const char *out, const char *err,
                             const Limits &limits) {
  const int o = open(out, O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const int e = open(err, O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const int in = open("/dev/null", O_RDONLY);
  // 126 here and 127 after a failed exec reach the caller as plain exit codes.
  if (o < 0 || e < 0 || in < 0) _exit(126);
  dup2(in, 0);
  dup2(o, 1);
  dup2(e, 2);
  // The cast drops the fraction, and the added second keeps the limit from falling below the one
  // asked: 2.5 gives 3, 5 gives 6. The hard limit comes a second later and ends a child that
  // survives SIGXCPU.
  const auto cpu = static_cast<rlim_t>(limits.cpuSeconds + 1);
  const rlimit cpuLimit{cpu, cpu + 1};
  setrlimit(RLIMIT_CPU, &cpuLimit);
  if (!Sanitized()) {
    const rlim_t bytes = static_cast<rlim_t>(limits.memoryMb) << 20;
    const rlimit memoryLimit{bytes, bytes};
    setrlimit(RLIMIT_AS, &memoryLimit);
  }
  std::vector<char *> args;
  for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
  args.push_back(nullptr);
  execv(args[0], args.data());
  _exit(127);
}

}  // namespace

bool Sanitized() {
#ifdef ZEM_TESTS_SANITIZED
  return true;
#else
  return false;
#endif
}

RunResult RunLimited(const std::string &program, const std::vector<std::string> &args,
                     const std::filesystem::path &scratch, const Limits &limits) {
  const std::string out = (scratch / "run.out").string(), err = (scratch / "run.err").string();
  std::vector<std::string> argv = {program};
  argv.insert(argv.end(), args.begin(), args.end());
  if (Sanitized()) {
    // A report is a crash (the signal tells it); memory past the budget is one too.
    const std::string mb = std::to_string(limits.memoryMb);
    // Set in the parent, because execv passes the inherited environment on.
    setenv("ASAN_OPTIONS", ("abort_on_error=1:detect_leaks=1:hard_rss_limit_mb=" + mb + ":malloc_limit_mb=" + mb).c_str(),
           1);
    setenv("UBSAN_OPTIONS", "print_stacktrace=1:halt_on_error=1:abort_on_error=1", 1);
  }
  RunResult result;
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  // A failed fork leaves the defaults: exit code -1, no signal, no timeout.
  if (pid < 0) return result;
  if (pid == 0) exec_child(argv, out.c_str(), err.c_str(), limits);
  int status = 0;
  rusage usage{};
  for (;;) {
    const pid_t done = wait4(pid, &status, WNOHANG, &usage);
    if (done == pid) break;
    const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The loop goes on after the kill, since only wait4 yields the status and usage. The flag
    // keeps the signal from being sent twice.
    if (waited > limits.wallSeconds && !result.timedOut) {
      result.timedOut = true;
      kill(pid, SIGKILL);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  result.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                      static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  // Linux counts ru_maxrss in kilobytes.
  result.maxRssMb = static_cast<uint64_t>(usage.ru_maxrss) / 1024;
  result.out = read_all(out);
  result.err = read_all(err);
  return result;
}

}  // namespace mutation
