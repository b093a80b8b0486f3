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
// in `scratch`, which must exist. A `stdoutPath` sends standard output there
// instead (such as /dev/full); `out` then stays empty.
ToolRun Run(const std::string &program, const std::vector<std::string> &args, const std::filesystem::path &scratch,
            const std::string &stdoutPath = "");

// A fresh, empty folder for one test, named after the suite, the process
// and the test: test programs run side by side, in two builds at once.
std::filesystem::path MakeScratch(const std::string &suite);

// The built zemtiff with `args`.
ToolRun Zemtiff(const std::vector<std::string> &args, const std::filesystem::path &scratch,
                const std::string &stdoutPath = "");

std::string ReadFileBytes(const std::filesystem::path &path);

// `text` with every `key` in it, or only the first, made `value`: the
// placeholders of the tests' command lines.
inline std::string ReplacedAll(std::string text, const std::string &key, const std::string &value) {
  for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
    text.replace(at, key.size(), value);
  return text;
}
inline std::string ReplacedFirst(std::string text, const std::string &key, const std::string &value) {
  const size_t at = text.find(key);
  return at == std::string::npos ? text : text.replace(at, key.size(), value);
}

}  // namespace tooltest
