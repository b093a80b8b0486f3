// Runs a program of the build tree with arguments and collects its exit
// status and both output streams, for tests of the command-line host.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tooltest {

struct ToolRun {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// The path of a program built next to the tests' build tree root.
std::string BuiltProgram(const std::string &name);

// Runs `program` with `args` through the shell; the outputs go through files
// in `scratch`, which must exist.
ToolRun Run(const std::string &program, const std::vector<std::string> &args, const std::filesystem::path &scratch);

std::string ReadFileBytes(const std::filesystem::path &path);

}  // namespace tooltest
