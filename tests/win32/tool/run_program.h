// Runs a program with arguments in a folder of its own, its standard output
// and error into files, and waits for it: the tool's commands on Windows
// and on Linux, started alike.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace toolruns {

// The exit status of `program` run with `args` in `folder`, with nothing on
// standard input; -1 when it could not be started.
int RunProgram(const std::filesystem::path &program, const std::vector<std::string> &args,
               const std::filesystem::path &folder, const std::filesystem::path &out,
               const std::filesystem::path &err);

}  // namespace toolruns
