#include "tool/run_tool.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace tooltest {
namespace {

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

ToolRun Run(const std::string &program, const std::vector<std::string> &args, const std::filesystem::path &scratch) {
  std::filesystem::path out = scratch / "stdout", err = scratch / "stderr", rc = scratch / "status";
  // A host that hangs fails its test (status 124) instead of stalling the suite.
  std::string command = "timeout 60 " + shell_quoted(program);
  for (const std::string &a : args) command += " " + shell_quoted(a);
  // The exit status comes back through the shell, so no wait-status decoding is needed.
  command += " >" + shell_quoted(out.string()) + " 2>" + shell_quoted(err.string()) + "; echo $? >" +
             shell_quoted(rc.string());
  ToolRun run;
  if (std::system(command.c_str()) != 0) return run;
  run.out = ReadFileBytes(out);
  run.err = ReadFileBytes(err);
  std::string status = ReadFileBytes(rc);
  if (!status.empty()) run.exitCode = std::atoi(status.c_str());
  return run;
}

}  // namespace tooltest
