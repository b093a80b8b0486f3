// The edits two processes make of one document at once, each a call
// sequence on an open handle that answers the code a host would see.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "zemiftif.h"

namespace concurrency {

// A 700-character ImageDescription made of `letter`: a value that never
// fits where the old one lay.
std::string LongText(char letter);

struct Edit {
  std::string name;
  std::function<int32_t(TiffDoc *)> apply;
};

// Page `page` opened for reading, its ImageDescription set to `text`, and
// closed: the close writes the change.
Edit SetDescription(int page, const std::string &text);
Edit Move(int first, int last, int dest);
Edit Delete(int first, int last);
// A new page of mark `mark` after the last, described as "appended page".
Edit AppendPage(int mark);
// The edits between ZemTiffDocEditBegin and ZemTiffDocEditCommit; the
// first code that is not 0 ends it (with ZemTiffDocEditAbort after a
// failed edit).
Edit Batch(const std::vector<Edit> &edits);

// How an editor's handle is made.
struct HandleOptions {
  uint32_t openFlags = 2;            // read and write, sharing with everyone, never creating
  std::optional<uint32_t> lockWait;  // kPropLockWait; the setting otherwise
  std::optional<uint32_t> sync;      // kPropSync; the setting otherwise
};

// A handle on the document at `path`, opened with the options' flags: 0
// and the handle in *doc, or the code (*doc may then hold a handle to
// free).
int32_t OpenForEditing(const std::string &path, const HandleOptions &options, TiffDoc **doc);

// Applies `edits` to the document at `path` one after the other, each on a
// handle of its own at Sync 0, as a host running them in turn would: ""
// or what failed.
std::string ApplyInTurn(const std::string &path, const std::vector<const Edit *> &edits);

}  // namespace concurrency
