/*
 * Runs the built zemtiff under a preloaded fault library and reports how the run ended. A Scratch
 * owns the folders: documents and temporary files, which Clear empties between runs, and a
 * separate run folder for the captured streams and the library's report. Scratch::Zemtiff turns a
 * Fault into environment variables, starts the tool, waits for it, and then builds the Run from
 * the wait status, the streams and the report. The run folder's files are reused, so runs of one
 * Scratch must follow one another.
 */
#include "tool_faults/fault_run.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "tool/run_tool.h"

extern char **environ;

namespace faults {

namespace {

// What the caller's environment says about faults, preloads or the
// temporary directory must not reach the run.
bool ours(const std::string &entry) {
  // The first two names end in "=" and match one variable each; ZEM_FAULT_ has none and so covers
  // the whole family.
  for (const char *name : {"LD_PRELOAD=", "TMPDIR=", "ZEM_FAULT_"}) {
    if (entry.rfind(name, 0) == 0) return true;
  }
  return false;
}

// The sanitizer build's leak check reads the dynamic thread-local storage of
// every module at exit; with the fault library preloaded, clang 14's reads
// glibc 2.36's layout wrongly on some failure paths and aborts. The tool's
// own tests check its leaks; these runs check files.
std::string without_leak_check(const std::string &entry) {
  constexpr char kAsan[] = "ASAN_OPTIONS=";
  if (entry.rfind(kAsan, 0) != 0) return entry;
  // A colon is needed only after existing options: "ASAN_OPTIONS=a=1" becomes
  // "ASAN_OPTIONS=a=1:detect_leaks=0", while a bare "ASAN_OPTIONS=" gets no colon. The - 1 leaves
  // out the literal's closing NUL.
  return entry + (entry.size() > sizeof kAsan - 1 ? ":" : "") + "detect_leaks=0";
}

std::vector<std::string> environment(const Scratch &scratch, const fs::path &run, const Fault &fault) {
  std::vector<std::string> env;
  bool asan = false;
  for (char **e = environ; *e != nullptr; ++e) {
    if (ours(*e)) continue;
    env.push_back(without_leak_check(*e));
    // Only an ASAN_OPTIONS entry is altered by the call above, so a changed string means the
    // variable was already there and must not be added again.
    asan = asan || env.back() != *e;
  }
  if (!asan) env.push_back(without_leak_check("ASAN_OPTIONS="));
  env.push_back("LD_PRELOAD=" ZEM_SYSCALL_FAULTS);
  env.push_back("TMPDIR=" + scratch.temp().string());
  env.push_back("ZEM_FAULT_REPORT=" + (run / "report").string());
  env.push_back("ZEM_FAULT_AT=" + std::to_string(fault.at));
  env.push_back(std::string("ZEM_FAULT_ACTION=") + (fault.kill ? "kill" : "fail"));
  env.push_back("ZEM_FAULT_ERRNO=" + fault.error);
  if (!fault.calls.empty()) env.push_back("ZEM_FAULT_CALLS=" + fault.calls);
  if (fault.log) env.push_back("ZEM_FAULT_LOG=" + (run / "log").string());
  return env;
}

// The pointers lead into the caller's strings, which must stay alive and unchanged while the
// result is in use. The null at the end is how posix_spawn finds the end of the list.
std::vector<char *> pointers(std::vector<std::string> &words) {
  std::vector<char *> out;
  for (std::string &w : words) out.push_back(w.data());
  out.push_back(nullptr);
  return out;
}

}  // namespace

Scratch::Scratch(const std::string &suite) : root_(tooltest::MakeScratch(suite)) {
  for (const fs::path &folder : {docs(), temp(), root_ / "run"}) fs::create_directories(folder);
}

Scratch::~Scratch() { fs::remove_all(root_); }

void Scratch::Clear() const {
  for (const fs::path &folder : {docs(), temp()}) {
    fs::remove_all(folder);
    fs::create_directories(folder);
  }
}

std::vector<std::string> Scratch::Expand(const std::vector<std::string> &words) const {
  std::vector<std::string> out;
  for (std::string word : words) {
    // Each search starts again at the front of the word, so the loop ends only if the folder's
    // path does not itself contain "{docs}".
    for (size_t at = word.find("{docs}"); at != std::string::npos; at = word.find("{docs}"))
      word.replace(at, 6, docs().string());
    out.push_back(word);
  }
  return out;
}

Run Scratch::Zemtiff(const std::vector<std::string> &args, const Fault &fault) const {
  const fs::path run = root_ / "run";
  // An old report must go first, or a run that ends without writing one would be credited with the
  // previous run's counts.
  fs::remove(run / "report");
  if (fault.log) fs::remove(run / "log");
  std::vector<std::string> argv = {tooltest::BuiltProgram("zemtiff")};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<std::string> env = environment(*this, run, fault);
  const std::string out = (run / "stdout").string(), err = (run / "stderr").string();

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  // Files, unlike pipes, need no reader while the tool runs, so the wait below cannot block on a
  // full pipe.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = -1;
  std::vector<char *> argp = pointers(argv), envp = pointers(env);
  const int spawned = posix_spawn(&pid, argp[0], &actions, nullptr, argp.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  Run result;
  if (spawned != 0) {
    // posix_spawn returns the error number itself, so that value is described here, not errno.
    ADD_FAILURE() << "cannot start zemtiff: " << std::strerror(spawned);
    return result;
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  result.killed = result.signal == SIGKILL;
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  result.out = tooltest::ReadFileBytes(out);
  result.err = tooltest::ReadFileBytes(err);
  std::ifstream report(run / "report");
  int fired = 0;
  if (report >> result.calls >> fired) result.fired = fired != 0;
  // A SIGKILL counts as the fault having struck, whatever the report says.
  if (result.killed) result.fired = true;
  return result;
}

std::vector<std::string> Entries(const fs::path &folder) {
  std::vector<std::string> names;
  // With the error code, a folder that cannot be opened gives an empty list and no exception.
  // Sorting makes lists comparable, as directory order is unspecified.
  std::error_code ec;
  for (const auto &e : fs::directory_iterator(folder, ec)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace faults
