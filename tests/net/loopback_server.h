// Servers of the net tests on loopback, each a process of the test's own:
// the web server (http or https) and the ftp server under tests/net, started
// with Debian's python3 on a port the system picks, and ended by the test.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace nettest {

class LoopbackServer {
 public:
  // `script` is a file of tests/net; `folder` holds its port file, request
  // log and output.
  bool Start(const std::string &script, const std::filesystem::path &folder, std::vector<std::string> extra) {
    log_ = folder / (script + ".log");
    const std::filesystem::path port_file = folder / (script + ".port");
    const std::filesystem::path output = folder / (script + ".out");
    std::vector<std::string> args = {kPython,       std::string(ZEM_SOURCE_DIR) + "/tests/net/" + script,
                                     "--log",       log_.string(),
                                     "--port-file", port_file.string()};
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<char *> argv;
    for (std::string &arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(out, 1);
      dup2(out, 2);
      execv(kPython, argv.data());
      _exit(127);
    }
    if (pid_ < 0) return false;
    // The server writes its port file once it listens.
    for (int attempt = 0; attempt < 1000; ++attempt) {
      std::ifstream in(port_file);
      if (in >> port_) return true;
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    Stop();
    return false;
  }

  void Stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

  ~LoopbackServer() { Stop(); }

  int Port() const { return port_; }

  // The request lines (web) or transfers (ftp) that reached the server.
  std::vector<std::string> Requests() const {
    std::vector<std::string> lines;
    std::ifstream in(log_);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

 private:
  static constexpr const char *kPython = "/usr/bin/python3";
  pid_t pid_ = -1;
  int port_ = 0;
  std::filesystem::path log_;
};

}  // namespace nettest
