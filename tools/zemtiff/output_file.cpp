#include "tools/zemtiff/output_file.h"

#include <cerrno>
#include <cstring>
#include <random>
#include <system_error>

#include "tools/zemtiff/tool_error.h"

namespace zemtiff {
namespace {

namespace fs = std::filesystem;

constexpr int kNameAttempts = 16;

std::string why(int error) { return error != 0 ? std::string(": ") + std::strerror(error) : std::string(); }

// ".NAME.XXXXXXXX.tmp" beside the target: the same file system, so the
// rename is atomic, and hidden from a plain listing while it is written.
fs::path temp_name(const fs::path &target, uint32_t salt) {
  char suffix[16];
  std::snprintf(suffix, sizeof suffix, ".%08x.tmp", salt);
  return target.parent_path() / ("." + target.filename().string() + suffix);
}

}  // namespace

void refuse_same_file(const std::string &target, const std::string &input) {
  std::error_code ec;
  if (fs::equivalent(target, input, ec) && !ec) {
    throw HostError{"refusing to write " + target + ": it is the input file " + input};
  }
}

OutputFile::OutputFile(const std::string &target, const std::string &input) : target_(target) {
  refuse_same_file(target, input);
  std::random_device random;
  for (int i = 0; i < kNameAttempts && stream_ == nullptr; ++i) {
    temp_ = temp_name(fs::path(target), random());
    // "x": never open a file someone else made meanwhile.
    stream_ = std::fopen(temp_.c_str(), "wbx");
    if (stream_ == nullptr && errno != EEXIST) break;
  }
  if (stream_ == nullptr) throw HostError{"cannot create " + target + why(errno)};
}

OutputFile::~OutputFile() { discard(); }

void OutputFile::discard() {
  if (stream_ != nullptr) std::fclose(stream_);
  stream_ = nullptr;
  if (!temp_.empty()) {
    std::error_code ec;
    fs::remove(temp_, ec);
    temp_.clear();
  }
}

void OutputFile::write(const void *bytes, size_t n) {
  if (std::fwrite(bytes, 1, n, stream_) != n) throw HostError{"cannot write " + target_ + why(errno)};
}

void OutputFile::commit() {
  FILE *stream = stream_;
  stream_ = nullptr;
  const bool flushed = std::fflush(stream) == 0 && !std::ferror(stream);
  const int flushError = errno;
  if (std::fclose(stream) != 0 || !flushed) {
    discard();
    throw HostError{"cannot write " + target_ + why(flushed ? errno : flushError)};
  }
  std::error_code ec;
  fs::rename(temp_, target_, ec);
  if (ec) {
    discard();
    throw HostError{"cannot write " + target_ + ": " + ec.message()};
  }
  temp_.clear();
}

void finish_standard_output() {
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    throw HostError{"cannot write to standard output" + why(errno)};
  }
}

}  // namespace zemtiff
