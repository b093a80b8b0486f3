// A file the tool writes appears whole or not at all: the bytes go to a
// temporary file in the target's own directory, which replaces the target
// by a rename only once everything is written and flushed. Whatever happens
// before commit(), the temporary file is removed and the target untouched.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

namespace zemtiff {

class OutputFile {
 public:
  // Refuses (HostError) a target that is `input` itself, under any name.
  OutputFile(const std::string &target, const std::string &input);
  ~OutputFile();
  OutputFile(const OutputFile &) = delete;
  OutputFile &operator=(const OutputFile &) = delete;

  FILE *stream() const { return stream_; }
  // Throws HostError when the bytes could not all be written.
  void write(const void *bytes, size_t n);
  // Flushes, closes and renames into place; throws HostError on failure.
  void commit();

 private:
  void discard();

  std::string target_;
  std::filesystem::path temp_;
  FILE *stream_ = nullptr;
};

// A file the driver writes, under a fresh name beside its target: made by
// copying `source` there, or left for the driver to create. commit() renames
// it into place; until then it goes with the object.
class TempBeside {
 public:
  // Refuses (HostError) a target that is `input` itself, unless `replacing`
  // says so on purpose: the file is then put in place of itself, and must
  // be writable, as an edit in place would need.
  TempBeside(const std::string &target, const std::string &input, bool replacing = false);
  ~TempBeside();
  TempBeside(const TempBeside &) = delete;
  TempBeside &operator=(const TempBeside &) = delete;

  std::string path() const { return temp_.string(); }
  // The bytes of `source`, writable by its owner until commit() gives them
  // the source's permissions; throws HostError.
  void copy_from(const std::string &source);
  // The name stays claimed only by the object: the driver creates the file.
  void leave_to_driver();
  // Throws HostError when the rename fails.
  void commit();

 private:
  std::string target_;
  std::filesystem::path temp_;
  std::filesystem::perms perms_ = std::filesystem::perms::unknown;
};

// Standard output must have taken everything: throws HostError when a write
// to it failed (a full disk, a closed pipe).
void finish_standard_output();

// Refuses (HostError) a target that names the same file as `input`.
void refuse_same_file(const std::string &target, const std::string &input);

}  // namespace zemtiff
