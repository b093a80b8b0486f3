/*
 * Writes files so that the target changes only once the new content is complete: everything goes
 * to a temporary file beside it, which commit renames over the target. OutputFile keeps a stream
 * open for its caller to write to, while TempBeside only reserves a name for content made by path.
 * In both, a non-empty temp_ means there may be a file to remove, so the destructors clean up
 * whatever was not committed.
 */
#include "tools/zemtiff/output_file.h"

#include <cerrno>
#include <cstring>
#include <random>
#include <system_error>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#endif

#include "tools/zemtiff/tool_error.h"

namespace zemtiff {
namespace {

namespace fs = std::filesystem;

// How many random names are tried when each turns out to be taken.
constexpr int kNameAttempts = 16;

std::string why(int error) { return error != 0 ? std::string(": ") + std::strerror(error) : std::string(); }

// ".NAME.XXXXXXXX.tmp" beside the target: the same file system, so the
// rename is atomic, and hidden from a plain listing while it is written.
fs::path temp_name(const fs::path &target, uint32_t salt) {
  // The suffix takes 13 characters and a terminator, which fits in 16.
  char suffix[16];
  std::snprintf(suffix, sizeof suffix, ".%08x.tmp", salt);
  // For out/a.tif and salt 0x1a2b this gives out/.a.tif.00001a2b.tmp.
  return target.parent_path() / ("." + target.filename().string() + suffix);
}

// A file made by this call alone ("x": never one someone else made
// meanwhile), open for writing; null with errno set.
FILE *create_new(const fs::path &path) {
#if defined(_WIN32)
  // The Windows C runtime knows no "x" in fopen's modes, but an exclusive open.
  int fd = _wopen(path.c_str(), _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY, _S_IREAD | _S_IWRITE);
  if (fd < 0) return nullptr;
  FILE *stream = _fdopen(fd, "wb");
  if (stream == nullptr) _close(fd);
  return stream;
#else
  return std::fopen(path.c_str(), "wbx");
#endif
}

// A fresh temporary file beside `target`, open for writing; null with errno set.
FILE *open_temp_beside(const std::string &target, fs::path *temp) {
  std::random_device random;
  for (int i = 0; i < kNameAttempts; ++i) {
    *temp = temp_name(fs::path(target), random());
    if (FILE *stream = create_new(*temp); stream != nullptr) return stream;
    // Only a taken name is worth another try; a missing or read-only folder would fail the same
    // way again.
    if (errno != EEXIST) break;
  }
  // The last name tried may be someone else's file, so it is forgotten lest a destructor remove
  // it.
  temp->clear();
  return nullptr;
}

}  // namespace

void refuse_same_file(const std::string &target, const std::string &input) {
  std::error_code ec;
  // Compares the files themselves, not the spelling, so a link to the input is caught. A target
  // that does not exist yet is no match.
  if (fs::equivalent(target, input, ec) && !ec) {
    throw HostError{"refusing to write " + target + ": it is the input file " + input};
  }
}

OutputFile::OutputFile(const std::string &target, const std::string &input) : target_(target) {
  refuse_same_file(target, input);
  stream_ = open_temp_beside(target, &temp_);
  if (stream_ == nullptr) throw HostError{"cannot create " + target + why(errno)};
}

OutputFile::~OutputFile() { discard(); }

// Closes before removing, as Windows does not remove a file held open this way. Both members are
// reset, so a second call does nothing.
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
  // Given up before closing, so that discard() cannot close the stream a second time.
  stream_ = nullptr;
  const bool flushed = std::fflush(stream) == 0 && !std::ferror(stream);
  // Saved now because fclose may change errno.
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

TempBeside::TempBeside(const std::string &target, const std::string &input, bool replacing) : target_(target) {
  if (!replacing) refuse_same_file(target, input);
  constexpr fs::perms kWrite = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
  std::error_code ec;
  // A rename depends on the folder's permissions and could replace a read-only file, so that is
  // refused here.
  if (replacing && (fs::status(target, ec).permissions() & kWrite) == fs::perms::none) {
    throw HostError{"cannot write " + target + ": it is read-only"};
  }
  FILE *stream = open_temp_beside(target, &temp_);
  if (stream == nullptr) throw HostError{"cannot create " + target + why(errno)};
  // Only the name is needed; the content comes later from copy_from or the driver.
  std::fclose(stream);
}

TempBeside::~TempBeside() {
  std::error_code ec;
  if (!temp_.empty()) fs::remove(temp_, ec);
}

void TempBeside::copy_from(const std::string &source) {
  std::error_code ec;
  fs::copy_file(source, temp_, fs::copy_options::overwrite_existing, ec);
  if (!ec) perms_ = fs::status(source, ec).permissions();
  // The copy may have taken over read-only permissions, so the owner gets access while it is
  // worked on; commit puts the source's own back.
  if (!ec) fs::permissions(temp_, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add, ec);
  if (ec) throw HostError{"cannot write " + target_ + ": " + ec.message()};
}

void TempBeside::leave_to_driver() {
  std::error_code ec;
  // Removes the file but keeps temp_, so commit and the destructor still know the name.
  fs::remove(temp_, ec);
}

void TempBeside::commit() {
  std::error_code ec;
  // Set before the rename, so the target does not appear with the working permissions. If a step
  // fails, temp_ stays set and the destructor removes the file.
  if (perms_ != fs::perms::unknown) fs::permissions(temp_, perms_, ec);
  if (!ec) fs::rename(temp_, target_, ec);
  if (ec) throw HostError{"cannot write " + target_ + ": " + ec.message()};
  temp_.clear();
}

void finish_standard_output() {
  // fflush reports the last buffered bytes; ferror remembers a write that failed earlier.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    throw HostError{"cannot write to standard output" + why(errno)};
  }
}

}  // namespace zemtiff
