// What a command writes, and where it goes. A file appears whole or not at
// all: it replaces a regular file of its name only once it is complete and
// flushed, and a name that is a link is written where the link leads, the
// link staying a link. Standard output ("-"), a device and a FIFO are
// written into, never replaced. Temporary files are made so that a killed
// run leaves nothing that a later run does not remove (platform/file_names.h).
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/file_names.h"

namespace zemtiff {

struct SourceState;

// Where an output goes, decided once, before anything is written.
struct OutputPlace {
  enum class Kind { File, Stream, StandardOutput };
  Kind kind = Kind::File;
  std::string name;  // as the command line gave it, for messages
  std::string path;  // the file its links lead to, or where a new file goes
};

// "-" is standard output. Refuses (HostError) `input` under any name (when
// not empty), a directory, a link to nothing, and what is neither a file, a
// device nor a FIFO.
OutputPlace place_output(const std::string &out, const std::string &input);

// The document `document` as the place of its own rewrite: its links
// followed to the file. Refuses (HostError) a document that is read-only,
// as an edit in place would be refused, or that has other names (hard
// links), which would keep the old pages.
OutputPlace place_of_rewrite(const std::string &document);

// Bytes the tool writes itself, in order.
class OutputFile {
 public:
  OutputFile(const std::string &out, const std::string &input);
  explicit OutputFile(const OutputPlace &place);
  ~OutputFile();
  OutputFile(const OutputFile &) = delete;
  OutputFile &operator=(const OutputFile &) = delete;

  // Throws HostError when the bytes could not all be written.
  void write(const void *bytes, size_t n);
  // A file is flushed and takes its name; a stream is flushed. Throws HostError.
  void commit();

 private:
  OutputPlace place_;
  platform::NewFile *file_ = nullptr;
  platform::OutputStream *stream_ = nullptr;
};

// The temporary names of documents made side by side in one directory,
// claimed at once (platform::temp_batch_begin), so that a command that makes
// thousands of them (split) pays for one claim, not one for each.
class OutputBatch {
 public:
  // For files in the directory of the file `beside`.
  explicit OutputBatch(const std::string &beside);
  ~OutputBatch();
  OutputBatch(const OutputBatch &) = delete;
  OutputBatch &operator=(const OutputBatch &) = delete;

  // A temporary name for `target` under the batch's claim, with no file
  // yet; empty when the batch cannot give one (another directory, a name
  // taken).
  std::string claim(const std::string &target);

 private:
  platform::TempBatch *batch_ = nullptr;
};

// A document the driver writes, under a claimed temporary name: beside its
// target, so that a rename puts it in place, or, for a stream, in the
// temporary directory. Until commit() the file goes with the object. A
// `batch` claims the name where it can.
class DocumentOutput {
 public:
  explicit DocumentOutput(const OutputPlace &place, OutputBatch *batch = nullptr);
  ~DocumentOutput();
  DocumentOutput(const DocumentOutput &) = delete;
  DocumentOutput &operator=(const DocumentOutput &) = delete;

  // The temporary file, for the driver to create or write anew: empty, or
  // not there yet (a name of a batch).
  const std::string &path() const { return temp_; }
  const OutputPlace &place() const { return place_; }
  // commit() gives the file `perms` (perms::unknown leaves the new file's own).
  void take_permissions(std::filesystem::perms perms);
  // The output is the rewrite of the document `source` describes, which
  // commit() replaces only while it is still that file, unwritten since
  // (platform::file_replace); `source` must outlive the commit.
  void replace_unchanged(const SourceState &source) { source_ = &source; }
  // A file: flushed and renamed into place, its directory flushed after. A
  // stream: the document's bytes written into it. Throws HostError.
  void commit();
  // commit() of each output in order, files at the cost of one flush for
  // all of them (platform::temp_rename_all). Throws HostError naming the
  // output that failed; `*placed` says how many are in place by then.
  static void commit_all(const std::vector<std::unique_ptr<DocumentOutput>> &outputs, size_t *placed);

 private:
  // `made`, when given, is the mode of the outputs made alike, learnt from
  // the first.
  void give_permissions(std::filesystem::perms *made = nullptr);
  void replace_source();

  OutputPlace place_;
  const SourceState *source_ = nullptr;
  std::string temp_;
  std::filesystem::perms perms_ = std::filesystem::perms::unknown;
};

// Standard output must have taken everything: throws HostError when a write
// to it failed (a full disk, a closed pipe).
void finish_standard_output();

// Refuses (HostError) a target that names the same file as `input`.
void refuse_same_file(const std::string &target, const std::string &input);

}  // namespace zemtiff
