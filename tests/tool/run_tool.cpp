/*
 * Builds one shell command line per run, lets the shell write the outputs and the exit status to
 * files with fixed names, and reads those back into memory before returning. A later run in the
 * same folder overwrites the earlier one's files, so two runs must not use one folder at the same
 * time.
 */
#include "tool/run_tool.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace tooltest {
namespace {

// Inside single quotes the shell changes nothing, and only a single quote ends them. That
// character therefore closes the quotes, adds an escaped quote and opens them again: it's becomes
// 'it'\''s'.
std::string shell_quoted(const std::string &word) {
  std::string out = "'";
  for (char c : word) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

}  // namespace

std::string BuiltProgram(const std::string &name) { return (std::filesystem::path(ZEM_BUILD_DIR) / name).string(); }

std::string ReadFileBytes(const std::filesystem::path &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

ToolRun Run(const std::string &program, const std::vector<std::string> &args, const std::filesystem::path &scratch,
            const std::string &stdoutPath) {
  std::filesystem::path out = scratch / "stdout", err = scratch / "stderr", rc = scratch / "status";
  // A host that hangs fails its test (status 124) instead of stalling the suite.
  std::string command = "timeout 60 " + shell_quoted(program);
  for (const std::string &a : args) command += " " + shell_quoted(a);
  // The exit status comes back through the shell, so no wait-status decoding is needed.
  command += " >" + shell_quoted(stdoutPath.empty() ? out.string() : stdoutPath) + " 2>" + shell_quoted(err.string()) +
             "; echo $? >" + shell_quoted(rc.string());
  ToolRun run;
  // The last command in the line is echo, so a failure here means that the shell or the status
  // file failed, not the program. exitCode then stays -1.
  if (std::system(command.c_str()) != 0) return run;
  if (stdoutPath.empty()) run.out = ReadFileBytes(out);
  run.err = ReadFileBytes(err);
  std::string status = ReadFileBytes(rc);
  if (!status.empty()) run.exitCode = std::atoi(status.c_str());
  return run;
}

std::filesystem::path MakeScratch(const std::string &suite) {
  // There is a current test only while one runs, so this must be called from SetUp or a test body.
  const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
  std::string name = suite + "_" + std::to_string(getpid()) + "_" + test;
  for (char &c : name) {
    // A parameterised test has a slash in its name, which would make a nested folder.
    if (c == '/') c = '_';
  }
  const std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) / name;
  // Process ids come round again, so an earlier run may have left a folder of this name.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

ToolRun Zemtiff(const std::vector<std::string> &args, const std::filesystem::path &scratch,
                const std::string &stdoutPath) {
  return Run(BuiltProgram("zemtiff"), args, scratch, stdoutPath);
}

}  // namespace tooltest
