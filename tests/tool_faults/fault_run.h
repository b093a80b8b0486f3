// Runs the built zemtiff with the system-call fault library preloaded into it
// alone (shim/syscall_faults.c), in a scratch folder laid out for the fault
// tests: the documents in docs/, the temporary directory in tmp/, what the
// run itself leaves (its outputs, the library's report) in run/.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace faults {

namespace fs = std::filesystem;

struct Fault {
  long at = 0;              // the call that fails or kills, from 1; 0 counts only
  bool kill = false;        // SIGKILL instead of a failure
  std::string error = "EIO";
  std::string calls;        // counts only these ("rename,fsync"); empty for every call
  bool log = false;         // run/log receives one line per counted call
};

struct Run {
  bool killed = false;  // by the library's SIGKILL
  int signal = 0;       // any signal that ended the run
  int exitCode = -1;
  long calls = 0;       // counted, when the run reported (it did not die)
  bool fired = false;   // the fault was met
  std::string out;
  std::string err;
};

class Scratch {
 public:
  explicit Scratch(const std::string &suite);
  ~Scratch();
  fs::path docs() const { return root_ / "docs"; }
  fs::path temp() const { return root_ / "tmp"; }
  fs::path log() const { return root_ / "run" / "log"; }
  // Empties docs/ and tmp/.
  void Clear() const;
  // "{docs}" in each word becomes the documents' folder.
  std::vector<std::string> Expand(const std::vector<std::string> &words) const;

  Run Zemtiff(const std::vector<std::string> &args, const Fault &fault = {}) const;

 private:
  fs::path root_;
};

// The names in a folder, sorted.
std::vector<std::string> Entries(const fs::path &folder);

}  // namespace faults
