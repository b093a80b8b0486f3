// The per-user cache of the net service: where entries live, how a reader
// finds one, and how a download becomes one without a reader ever seeing
// part of it.
#pragma once

#include <string>

namespace platform::net_cache {

// The cache directory with a trailing slash, made owner-only when missing;
// "" when there is no usable one (no home, not a directory of this user).
std::string directory();

// A descriptor reading the complete entry of `url`, or -1 when the cache
// holds none.
int open_entry(const std::string &url);

// A download on its way into the cache: a temporary file of the cache
// directory that this process alone created (exclusively, owner-only).
// Commit renames it into place as the entry of the URL, in one step; a fill
// that is never committed removes its file.
class Fill {
 public:
  explicit Fill(const std::string &url);
  ~Fill();
  Fill(const Fill &) = delete;
  Fill &operator=(const Fill &) = delete;

  bool ready() const { return descriptor_ >= 0; }
  int descriptor() const { return descriptor_; }
  bool append(const char *bytes, size_t count);
  // The entry now holds what was appended: a descriptor reading it from the
  // start, or -1 when it could not be made the entry.
  int commit();

 private:
  std::string entry_;
  std::string temporary_;
  int descriptor_ = -1;
};

}  // namespace platform::net_cache
