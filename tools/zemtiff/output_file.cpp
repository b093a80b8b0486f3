#include "tools/zemtiff/output_file.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <random>
#include <system_error>
#include <vector>

#include "platform/files.h"
#include "tools/zemtiff/tool_error.h"

namespace zemtiff {
namespace {

namespace fs = std::filesystem;

constexpr int kNameAttempts = 16;
constexpr size_t kCopyBlockSize = 64 * 1024;

std::string why(int error) { return error != 0 ? std::string(": ") + std::strerror(error) : std::string(); }

std::string system_why() { return std::string(": ").append(platform::error_message(platform::last_error())); }

// The rename is made, only its flush failed: the command did what it was
// asked, and says what a power cut might still undo.
void warn_not_flushed(const std::string &name) {
  std::fprintf(stderr, "zemtiff: warning: %s is written, but the system did not flush it to disk%s\n", name.c_str(),
               system_why().c_str());
}

// A link's target, which then stands for the link; a link to nothing names
// no place a file could go.
std::string through_links(const std::string &name) {
  std::error_code ec;
  if (!fs::is_symlink(fs::symlink_status(name, ec))) return name;
  const fs::path resolved = fs::canonical(name, ec);
  if (ec) throw HostError{"cannot write " + name + ": it is a link to nothing"};
  return resolved.string();
}

fs::path directory_of(const std::string &path) {
  const fs::path parent = fs::path(path).parent_path();
  return parent.empty() ? fs::path(".") : parent;
}

// The temporary names of killed runs go first, then one of this run's own
// is claimed.
std::string claim_temp_beside(const std::string &stem, const std::string &name) {
  platform::temp_sweep(directory_of(stem).string(), platform::is_temp_name_beside);
  std::random_device random;
  for (int i = 0; i < kNameAttempts; ++i) {
    const std::string temp = platform::temp_name_beside(stem, random());
    if (platform::temp_create(temp, platform::kAttrNormal)) return temp;
    if (platform::last_error() != platform::kErrorFileExists) break;
  }
  throw HostError{"cannot create " + name + system_why()};
}

// Every byte of `source` into the existing file `target`, which is empty.
void copy_bytes(const std::string &source, const std::string &target, const std::string &name) {
  using platform::File;
  constexpr uint32_t kShareBoth = platform::kShareRead | platform::kShareWrite;
  File *from = platform::file_open(source, platform::kAccessRead, kShareBoth, platform::Disposition::OpenExisting,
                                   platform::kAttrNormal);
  if (from == nullptr) throw HostError{"cannot read " + source + system_why()};
  File *to = platform::file_open(target, platform::kAccessWrite, kShareBoth, platform::Disposition::OpenExisting,
                                 platform::kAttrNormal);
  if (to == nullptr) {
    platform::file_close(from);
    throw HostError{"cannot write " + name + system_why()};
  }
  std::vector<char> block(kCopyBlockSize);
  bool read_failed = false, write_failed = false;
  for (;;) {
    uint32_t got = 0, written = 0;
    if (!platform::file_read(from, block.data(), uint32_t(block.size()), &got)) {
      read_failed = true;
      break;
    }
    if (got == 0) break;
    if (!platform::file_write(to, block.data(), got, &written) || written != got) {
      write_failed = true;
      break;
    }
  }
  const std::string failure = read_failed || write_failed ? system_why() : std::string();
  platform::file_close(from);
  const bool closed = platform::file_close(to);
  if (read_failed) throw HostError{"cannot read " + source + failure};
  if (write_failed) throw HostError{"cannot write " + name + failure};
  if (!closed) throw HostError{"cannot write " + name + system_why()};
}

}  // namespace

void refuse_same_file(const std::string &target, const std::string &input) {
  std::error_code ec;
  if (fs::equivalent(target, input, ec) && !ec) {
    throw HostError{"refusing to write " + target + ": it is the input file " + input};
  }
}

OutputPlace place_output(const std::string &out, const std::string &input) {
  if (out == "-") return {OutputPlace::Kind::StandardOutput, out, out};
  if (!input.empty()) refuse_same_file(out, input);
  OutputPlace place{OutputPlace::Kind::File, out, through_links(out)};
  std::error_code ec;
  switch (fs::status(place.path, ec).type()) {
    case fs::file_type::not_found:
    case fs::file_type::regular: return place;
    case fs::file_type::character:
    case fs::file_type::block:
    case fs::file_type::fifo: place.kind = OutputPlace::Kind::Stream; return place;
    case fs::file_type::directory: throw HostError{"cannot write " + out + ": it is a directory"};
    default: throw HostError{"cannot write " + out + ": it is not a file, a device or a FIFO"};
  }
}

OutputPlace place_of_rewrite(const std::string &document) {
  OutputPlace place{OutputPlace::Kind::File, document, through_links(document)};
  constexpr fs::perms kWrite = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
  std::error_code ec;
  const fs::file_status status = fs::status(place.path, ec);
  if (ec) throw HostError{"cannot rewrite " + document + why(ec.value())};
  if ((status.permissions() & kWrite) == fs::perms::none) {
    throw HostError{"cannot write " + document + ": it is read-only"};
  }
  const uintmax_t names = fs::hard_link_count(place.path, ec);
  if (!ec && names > 1) {
    throw HostError{"refusing to rewrite " + document + ": the file has " + std::to_string(names) +
                    " names (hard links), and a rewrite would give this name a new file while the others kept "
                    "the old pages; compact a copy instead, or remove the other names first"};
  }
  return place;
}

OutputFile::OutputFile(const std::string &out, const std::string &input) : OutputFile(place_output(out, input)) {}

OutputFile::OutputFile(const OutputPlace &place) : place_(place) {
  switch (place_.kind) {
    case OutputPlace::Kind::StandardOutput: return;
    case OutputPlace::Kind::Stream:
      stream_ = platform::stream_open(place_.path);
      if (stream_ == nullptr) throw HostError{"cannot write " + place_.name + system_why()};
      return;
    case OutputPlace::Kind::File:
      platform::temp_sweep(directory_of(place_.path).string(), platform::is_temp_name_beside);
      file_ = platform::new_file_create(place_.path);
      if (file_ == nullptr) throw HostError{"cannot create " + place_.name + system_why()};
      return;
  }
}

OutputFile::~OutputFile() {
  platform::new_file_discard(file_);
  if (stream_ != nullptr) platform::stream_close(stream_);
}

void OutputFile::write(const void *bytes, size_t n) {
  switch (place_.kind) {
    case OutputPlace::Kind::StandardOutput:
      if (std::fwrite(bytes, 1, n, stdout) != n) finish_standard_output();
      return;
    case OutputPlace::Kind::Stream:
      if (!platform::stream_write(stream_, bytes, n)) throw HostError{"cannot write " + place_.name + system_why()};
      return;
    case OutputPlace::Kind::File:
      if (!platform::new_file_write(file_, bytes, n)) throw HostError{"cannot write " + place_.name + system_why()};
      return;
  }
}

void OutputFile::commit() {
  bool flushed = true;
  switch (place_.kind) {
    case OutputPlace::Kind::StandardOutput: finish_standard_output(); return;
    case OutputPlace::Kind::Stream: {
      platform::OutputStream *stream = stream_;
      stream_ = nullptr;
      if (!platform::stream_close(stream)) throw HostError{"cannot write " + place_.name + system_why()};
      return;
    }
    case OutputPlace::Kind::File: {
      platform::NewFile *file = file_;
      file_ = nullptr;
      if (!platform::new_file_commit(file, &flushed)) throw HostError{"cannot write " + place_.name + system_why()};
      if (!flushed) warn_not_flushed(place_.name);
      return;
    }
  }
}

DocumentOutput::DocumentOutput(const OutputPlace &place) : place_(place) {
  const std::string stem = place_.kind == OutputPlace::Kind::File ? place_.path : platform::temp_directory() + "zemtiff";
  temp_ = claim_temp_beside(stem, place_.name);
}

DocumentOutput::~DocumentOutput() {
  if (!temp_.empty()) platform::temp_discard(temp_);
}

// Through the files service rather than std::filesystem::copy_file, which
// on Windows takes the claimed file for the source itself (its stat has no
// file number) and refuses to overwrite it.
void DocumentOutput::copy_from(const std::string &source) {
  copy_bytes(source, temp_, place_.name);
  std::error_code ec;
  perms_ = fs::status(source, ec).permissions();
  if (!ec) fs::permissions(temp_, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add, ec);
  if (ec) throw HostError{"cannot write " + place_.name + ": " + ec.message()};
}

void DocumentOutput::commit() {
  if (place_.kind != OutputPlace::Kind::File) {
    OutputFile out(place_);
    std::ifstream in(temp_, std::ios::binary);
    std::vector<char> block(kCopyBlockSize);
    while (in.read(block.data(), static_cast<std::streamsize>(block.size())) || in.gcount() > 0) {
      out.write(block.data(), static_cast<size_t>(in.gcount()));
    }
    if (in.bad()) throw HostError{"cannot read the document made for " + place_.name};
    out.commit();
    return;
  }
  std::error_code ec;
  if (perms_ != fs::perms::unknown) fs::permissions(temp_, perms_, ec);
  if (ec) throw HostError{"cannot write " + place_.name + ": " + ec.message()};
  bool flushed = true;
  if (!platform::temp_rename(temp_, place_.path, &flushed)) {
    throw HostError{"cannot write " + place_.name + system_why()};
  }
  temp_.clear();
  if (!flushed) warn_not_flushed(place_.name);
}

void finish_standard_output() {
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    throw HostError{"cannot write to standard output" + why(errno)};
  }
}

}  // namespace zemtiff
