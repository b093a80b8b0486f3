#include "platform/posix/net_cache.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/posix/net_library.h"

namespace platform::net_cache {
namespace {

constexpr mode_t kOwnerOnly = 0700;
constexpr const char *kSuiteFolder = "zemsuite";

std::string home_directory() {
  if (const char *home = std::getenv("HOME"); home != nullptr && *home == '/') return home;
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd *found = nullptr;
  if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) return {};
  return found->pw_dir != nullptr && *found->pw_dir == '/' ? found->pw_dir : std::string{};
}

// XDG says a relative $XDG_CACHE_HOME is to be ignored.
std::string cache_home() {
  if (const char *cache = std::getenv("XDG_CACHE_HOME"); cache != nullptr && *cache == '/') return cache;
  std::string home = home_directory();
  return home.empty() ? home : home + "/.cache";
}

// A directory that exists or was made here, owner-only, and that belongs to
// this user: another user's folder must not receive our documents.
bool own_directory(const std::string &path) {
  if (mkdir(path.c_str(), kOwnerOnly) != 0 && errno != EEXIST) return false;
  struct stat status {};
  return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode) && status.st_uid == geteuid();
}

// Entries are named by the URL's SHA-256: any URL gives a short, safe file
// name, and two URLs never share an entry.
std::string entry_name(const std::string &url) {
  const net_library::Api *api = net_library::api();
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (api == nullptr || api->digest(url.data(), url.size(), digest, &length, api->sha256(), nullptr) != 1) return {};
  static constexpr char kHex[] = "0123456789abcdef";
  std::string name;
  for (unsigned int index = 0; index < length; ++index) {
    name += kHex[digest[index] >> 4];
    name += kHex[digest[index] & 0xF];
  }
  return name;
}

std::string entry_path(const std::string &url) {
  std::string folder = directory();
  std::string name = entry_name(url);
  return folder.empty() || name.empty() ? std::string{} : folder + name;
}

bool write_all(int descriptor, const char *bytes, size_t count) {
  while (count > 0) {
    const ssize_t written = write(descriptor, bytes, count);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes += written;
    count -= static_cast<size_t>(written);
  }
  return true;
}

}  // namespace

std::string directory() {
  const std::string home = cache_home();
  if (home.empty() || !own_directory(home)) return {};
  const std::string folder = home + "/" + kSuiteFolder;
  return own_directory(folder) ? folder + "/" : std::string{};
}

int open_entry(const std::string &url) {
  const std::string path = entry_path(url);
  if (path.empty()) return -1;
  const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (descriptor < 0) return -1;
  struct stat status {};
  if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
    close(descriptor);
    return -1;
  }
  return descriptor;
}

Fill::Fill(const std::string &url) : entry_(entry_path(url)) {
  if (entry_.empty()) return;
  // mkostemp creates exclusively and owner-only: no other process, and no
  // link planted in the folder, can be this file.
  std::string pattern = entry_ + ".fill-XXXXXX";
  descriptor_ = mkostemp(pattern.data(), O_CLOEXEC);
  if (descriptor_ >= 0) temporary_ = pattern;
}

Fill::~Fill() {
  if (descriptor_ >= 0) close(descriptor_);
  if (!temporary_.empty()) unlink(temporary_.c_str());
}

bool Fill::append(const char *bytes, size_t count) { return ready() && write_all(descriptor_, bytes, count); }

int Fill::commit() {
  // Flushed first: after a crash the entry holds the whole download or is
  // not there, never a file the rename outran.
  if (!ready() || fsync(descriptor_) != 0) return -1;
  const int reader = open(temporary_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (reader < 0) return -1;
  if (rename(temporary_.c_str(), entry_.c_str()) != 0) {
    close(reader);
    return -1;
  }
  temporary_.clear();
  return reader;
}

}  // namespace platform::net_cache
