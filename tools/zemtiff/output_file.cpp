/*
 * Settles where an output goes and puts it there. place_output or place_of_rewrite decides the
 * place before anything is written; OutputFile then takes bytes from the tool itself, while
 * DocumentOutput hands out a temporary name for the driver to write under. A file gets its final
 * name only in commit(), and an object destroyed before that discards what it made. Handles and
 * temporary names are therefore cleared once they are handed over, so that a destructor leaves
 * finished output alone. Most messages take their reason from the platform's last error, which has
 * to be read before another call changes it.
 */
#include "tools/zemtiff/output_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <random>
#include <set>
#include <system_error>
#include <vector>

#include "platform/files.h"
#include "tools/zemtiff/source_state.h"
#include "tools/zemtiff/tool_error.h"

namespace zemtiff {
namespace {

namespace fs = std::filesystem;

constexpr int kNameAttempts = 16;
constexpr size_t kCopyBlockSize = 64 * 1024;

// Takes an errno value; 0 adds nothing, so a message never ends in the text for success.
std::string why(int error) { return error != 0 ? std::string(": ") + std::strerror(error) : std::string(); }

// Reads the last error at the moment of the call, so it must follow the failed call directly.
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
  // symlink_status looks at the name itself, where status would already follow it. canonical then
  // follows the whole chain, so a link to a link gives the final file.
  std::error_code ec;
  if (!fs::is_symlink(fs::symlink_status(name, ec))) return name;
  const fs::path resolved = fs::canonical(name, ec);
  if (ec) throw HostError{"cannot write " + name + ": it is a link to nothing"};
  return resolved.string();
}

// A bare "out.tif" has an empty parent, for which "." stands; "a/out.tif" gives "a".
fs::path directory_of(const std::string &path) {
  const fs::path parent = fs::path(path).parent_path();
  return parent.empty() ? fs::path(".") : parent;
}

// The temporary names of killed runs go first, then one of this run's own
// is claimed.
// What earlier runs left in a directory goes once per command: a command
// that writes thousands of files there (split) looks at it once, not once
// for each file it adds.
void sweep_once(const std::string &directory) {
  // insert() reports true only the first time a directory is seen. The set lasts as long as the
  // process and compares spellings, so two spellings of one directory are swept separately.
  static std::set<std::string> swept;
  if (swept.insert(directory).second) platform::temp_sweep(directory, platform::is_temp_name_beside);
}

// `stem` decides the directory and the temporary name, while `name` appears only in the message.
// Creating the file is what claims the name.
std::string claim_temp_beside(const std::string &stem, const std::string &name) {
  sweep_once(directory_of(stem).string());
  std::random_device random;
  for (int i = 0; i < kNameAttempts; ++i) {
    const std::string temp = platform::temp_name_beside(stem, random());
    if (platform::temp_create(temp, platform::kAttrNormal)) return temp;
    // Only a name already taken is worth another random number; a denied or missing directory
    // would fail the same way each time.
    if (platform::last_error() != platform::kErrorFileExists) break;
  }
  throw HostError{"cannot create " + name + system_why()};
}

}  // namespace

void refuse_same_file(const std::string &target, const std::string &input) {
  std::error_code ec;
  // Compares the files, not the spellings, so a symbolic or hard link to the input is refused too.
  // An error, as for a target that does not exist, is no refusal.
  if (fs::equivalent(target, input, ec) && !ec) {
    throw HostError{"refusing to write " + target + ": it is the input file " + input};
  }
}

OutputPlace place_output(const std::string &out, const std::string &input) {
  // Decided on the exact text before the file system is asked, so a file of that name is reached
  // as "./-".
  if (out == "-") return {OutputPlace::Kind::StandardOutput, out, out};
  // Where nothing is, a new file goes, and that is all there is to ask: a
  // command that names thousands of outputs (split) looks at each once.
  std::error_code ec;
  // Asks about the name itself, not what it links to: a link to nothing is not "not found" here
  // and goes on to through_links, which refuses it.
  if (fs::symlink_status(out, ec).type() == fs::file_type::not_found) return {OutputPlace::Kind::File, out, out};
  if (!input.empty()) refuse_same_file(out, input);
  OutputPlace place{OutputPlace::Kind::File, out, through_links(out)};
  switch (fs::status(place.path, ec).type()) {
    // Something was there a moment ago, so it vanished between the two looks; a new file can take
    // the place.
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
  // Refuses only when nobody has a write bit: mode 0444 is refused, 0644 passes. Whether this user
  // may write shows in the later steps.
  if ((status.permissions() & kWrite) == fs::perms::none) {
    throw HostError{"cannot write " + document + ": it is read-only"};
  }
  const uintmax_t names = fs::hard_link_count(place.path, ec);
  // A link count that cannot be read does not stop the rewrite.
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
      // Sweeping comes before this run makes its own file in the directory.
      sweep_once(directory_of(place_.path).string());
      file_ = platform::new_file_create(place_.path);
      if (file_ == nullptr) throw HostError{"cannot create " + place_.name + system_why()};
      return;
  }
}

// After commit(), and for the other kinds, `file_` is null here. A stream still open is only
// closed; what was written to it stays written.
OutputFile::~OutputFile() {
  platform::new_file_discard(file_);
  if (stream_ != nullptr) platform::stream_close(stream_);
}

void OutputFile::write(const void *bytes, size_t n) {
  switch (place_.kind) {
    case OutputPlace::Kind::StandardOutput:
      // A short count leaves the error flag set on stdout, which makes finish_standard_output
      // throw.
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

// To be called once, after the last write(): it gives up the handle that write() needs.
void OutputFile::commit() {
  bool flushed = true;
  switch (place_.kind) {
    case OutputPlace::Kind::StandardOutput: finish_standard_output(); return;
    case OutputPlace::Kind::Stream: {
      platform::OutputStream *stream = stream_;
      // Cleared before the close, so that the destructor does not close the stream again when this
      // throws.
      stream_ = nullptr;
      if (!platform::stream_close(stream)) throw HostError{"cannot write " + place_.name + system_why()};
      return;
    }
    case OutputPlace::Kind::File: {
      platform::NewFile *file = file_;
      // Cleared first for the same reason: a failed commit must not be followed by a discard of
      // the same handle.
      file_ = nullptr;
      if (!platform::new_file_commit(file, &flushed)) throw HostError{"cannot write " + place_.name + system_why()};
      if (!flushed) warn_not_flushed(place_.name);
      return;
    }
  }
}

OutputBatch::OutputBatch(const std::string &beside) {
  const std::string directory = directory_of(beside).string();
  sweep_once(directory);
  // A null batch is no error: claim() then returns empty names, and each DocumentOutput claims one
  // for itself.
  batch_ = platform::temp_batch_begin(directory);
}

OutputBatch::~OutputBatch() { platform::temp_batch_end(batch_); }

std::string OutputBatch::claim(const std::string &target) {
  std::string temp;
  if (batch_ != nullptr) platform::temp_batch_name(batch_, target, &temp);
  return temp;
}

// Only a file asks the batch, whose names lie beside the targets. An empty answer, or a stream,
// leads to a claim of its own, for a stream in the temporary directory.
DocumentOutput::DocumentOutput(const OutputPlace &place, OutputBatch *batch) : place_(place) {
  const bool file = place_.kind == OutputPlace::Kind::File;
  if (file && batch != nullptr) temp_ = batch->claim(place_.path);
  if (!temp_.empty()) return;
  temp_ = claim_temp_beside(file ? place_.path : platform::temp_directory() + "zemtiff", place_.name);
}

// An empty name means that the file has been moved into place and is no longer this object's to
// remove.
DocumentOutput::~DocumentOutput() {
  if (!temp_.empty()) platform::temp_discard(temp_);
}

void DocumentOutput::take_permissions(fs::perms perms) { perms_ = perms; }

void DocumentOutput::commit() {
  // A stream cannot be renamed into, so the finished document is copied. `temp_` stays set, and
  // the destructor removes the temporary file afterwards.
  if (place_.kind != OutputPlace::Kind::File) {
    OutputFile out(place_);
    std::ifstream in(temp_, std::ios::binary);
    std::vector<char> block(kCopyBlockSize);
    // The last block usually comes up short, which fails the read but still counts its bytes:
    // 150,000 bytes are written as 65,536, 65,536 and 18,928.
    while (in.read(block.data(), static_cast<std::streamsize>(block.size())) || in.gcount() > 0) {
      out.write(block.data(), static_cast<size_t>(in.gcount()));
    }
    if (in.bad()) throw HostError{"cannot read the document made for " + place_.name};
    out.commit();
    return;
  }
  // Set before the rename, so the file never stands under its final name with other permissions.
  give_permissions();
  if (source_ != nullptr) return replace_source();
  bool flushed = true;
  if (!platform::temp_rename(temp_, place_.path, &flushed)) {
    throw HostError{"cannot write " + place_.name + system_why()};
  }
  temp_.clear();
  if (!flushed) warn_not_flushed(place_.name);
}

// A rename that was made but not flushed leaves the temporary name empty.
void DocumentOutput::replace_source() {
  const SourceState &source = *source_;
  if (platform::file_replace(temp_, place_.path, &source.identity, &source.stamp, source.waitMilliseconds)) {
    temp_.clear();
    return;
  }
  // Kept because the existence check below can change the last error, which the warning and the
  // messages still need.
  const uint32_t error = platform::last_error();
  std::error_code ec;
  // With the temporary name gone, the rename did happen. If the check itself fails, nothing is
  // proved, and the failure is reported as one.
  if (!fs::exists(temp_, ec) && !ec) {
    temp_.clear();
    platform::set_last_error(error);
    warn_not_flushed(place_.name);
    return;
  }
  if (error == platform::kErrorFileInvalid) {
    throw HostError{"refusing to replace " + place_.name +
                    ": another process changed it, or put another file in its place, while it was rewritten; it "
                    "stays as that process left it"};
  }
  if (error == platform::kErrorLockViolation) {
    throw HostError{"cannot replace " + place_.name + ": another process is editing it; --wait SECONDS waits for it"};
  }
  throw HostError{"cannot write " + place_.name + system_why()};
}

void DocumentOutput::give_permissions(fs::perms *made) {
  if (perms_ == fs::perms::unknown) return;
  std::error_code ec;
  // Only the first output is asked for its mode. If that is already the one wanted, say 0644, the
  // outputs that want 0644 are left as they are; if it is 0600, each is changed. `made` keeps the
  // mode found, since the files still to come have it.
  if (made != nullptr && *made == fs::perms::unknown) *made = fs::status(temp_, ec).permissions();
  if (made != nullptr && *made == perms_) return;
  fs::permissions(temp_, perms_, ec);
  if (ec) throw HostError{"cannot write " + place_.name + ": " + ec.message()};
}

void DocumentOutput::commit_all(const std::vector<std::unique_ptr<DocumentOutput>> &outputs, size_t *placed) {
  *placed = 0;
  const bool files = std::all_of(outputs.begin(), outputs.end(), [](const std::unique_ptr<DocumentOutput> &out) {
    return out->place_.kind == OutputPlace::Kind::File;
  });
  // One output that is not a file sends them all through commit() singly. The count goes up after
  // each, so it is right when one throws.
  if (!files) {
    for (const std::unique_ptr<DocumentOutput> &out : outputs) {
      out->commit();
      ++*placed;
    }
    return;
  }
  std::vector<std::pair<std::string, std::string>> moves;
  // Files the driver made one after another in one process have one mode:
  // where the first has the permissions wanted, the others are not changed.
  fs::perms made = fs::perms::unknown;
  // All permissions are set before the first rename, so a failure here leaves no output in place.
  for (const std::unique_ptr<DocumentOutput> &out : outputs) {
    out->give_permissions(&made);
    moves.emplace_back(out->temp_, out->place_.path);
  }
  bool flushed = true;
  const bool renamed = platform::temp_rename_all(moves, placed, &flushed);
  // Done before the throw, so that the destructors remove only what was not placed. With five
  // outputs and `*placed` at 3, the first three are kept and the message names the fourth,
  // outputs[3].
  for (size_t k = 0; k < *placed; ++k) outputs[k]->temp_.clear();
  if (!renamed) throw HostError{"cannot write " + outputs[*placed]->place_.name + system_why()};
  if (!flushed && !outputs.empty()) warn_not_flushed(outputs.front()->place_.name);
}

void finish_standard_output() {
  // A flush can succeed although an earlier write failed; the error flag still remembers that one.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    throw HostError{"cannot write to standard output" + why(errno)};
  }
}

}  // namespace zemtiff
