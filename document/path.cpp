// The document's path and the file steps that use it. The readers
// throw ZemException; each file step catches it, so no exception leaves it.
#include "document/path.h"

#include <new>
#include <stdexcept>
#include <vector>

#include "frame/tiff_doc.h"
#include "io/local_path.h"
#include "platform/modules.h"
#include "support/iocall.h"
#include "support/strings.h"

namespace {

using UnicodeGetCountFn = int32_t (*)(ZemtTag *, uint32_t *);

// The engine entry is looked up at the first wide path of the process; a
// miss is remembered as well as a hit.
struct UnicodeCountLookup {
  bool done = false;
  UnicodeGetCountFn entry = nullptr;
};
UnicodeCountLookup g_unicodeCount;

UnicodeGetCountFn unicode_get_count() {
  if (!g_unicodeCount.done) {
    g_unicodeCount.done = true;
    // The module's reference is kept for good: the remembered entry lives in it.
    if (platform::Module *engine = platform::module_find_loaded("ZEMTIFFN.DLL"))
      g_unicodeCount.entry =
          reinterpret_cast<UnicodeGetCountFn>(platform::module_entry(engine, "ZemtTagUnicodeGetCount"));
  }
  return g_unicodeCount.entry;
}

void check(int32_t rc) {
  if (rc < 0) throw ZemException{rc};
}

std::u16string read_wide_path(ZemtTag *tag) {
  UnicodeGetCountFn count_units = unicode_get_count();
  if (count_units == nullptr) throw ZemException{kErrNotSupported};
  uint32_t n = 0;
  check(count_units(tag, &n));
  std::vector<char16_t> text(n);
  if (n != 0) check(ZemtTagGetValues(tag, 0, ZEMT_TYPE_UTF16, n, text.data()));
  std::u16string path(text.begin(), text.end());
  return path.substr(0, path.find(u'\0'));
}

std::u16string read_ansi_path(ZemtTag *tag) {
  uint32_t n = 0;
  check(ZemtTagGetCount(tag, &n));
  std::vector<char> text(n);
  if (n != 0) check(ZemtTagGetValues(tag, 0, ZEMT_TYPE_ASCII, n, text.data()));
  std::string path(text.begin(), text.end());
  return ToWideString(path.substr(0, path.find('\0')));
}

ZemtTag *required_property(ZemtTagList *tags, uint32_t id) {
  ZemtTag *tag = ZemtTagListFind(tags, id);
  if (tag == nullptr) throw ZemException{kErrMissingProperty};
  return tag;
}

uint32_t read_long_property(ZemtTagList *tags, uint32_t id) {
  uint32_t value = 0;
  check(ZemtTagGetLong(required_property(tags, id), &value));
  return value;
}

// A LONG tag cannot hold a 64-bit address, so the base location may carry
// its high half as a second value (see kPropBase).
const void *read_base_property(ZemtTagList *tags) {
  ZemtTag *tag = required_property(tags, kPropBase);
  uint32_t low = 0;
  check(ZemtTagGetLong(tag, &low));
  uint64_t address = low;
  if constexpr (sizeof(uintptr_t) > sizeof(uint32_t)) {
    uint32_t count = 0;
    uint32_t high = 0;
    if (ZemtTagGetCount(tag, &count) == 0 && count >= 2) {
      check(ZemtTagGetValues(tag, 1, ZEMT_TYPE_LONG, 1, &high));
      address |= uint64_t{high} << 32;
    }
  }
  return reinterpret_cast<const void *>(static_cast<uintptr_t>(address));
}

struct OpenParameters {
  std::u16string path;
  uint32_t mode = 0;
  uint32_t creator = 0;
  const void *base = nullptr;
  uint32_t flags = 0;
};

OpenParameters read_open_parameters(TiffDoc *doc) {
  OpenParameters p;
  p.path = DocPath(doc->docTags);
  p.mode = read_long_property(doc->docTags, kPropOpenMode);
  p.creator = read_long_property(doc->docTags, kPropCreator);
  p.base = read_base_property(doc->docTags);
  p.flags = read_long_property(doc->docTags, kPropOpenFlags);
  return p;
}

// Runs one file step with the path code's exceptions turned into codes.
template <typename Step>
int32_t run_file_step(Step step) {
  try {
    return step();
  } catch (const ZemException &e) {
    return e.code;
  } catch (const std::exception &) {
    // Out of memory, or a count no buffer can hold (std::length_error).
    return kErrNoMemory;
  }
}

}  // namespace

std::u16string DocPath(ZemtTagList *tags) {
  ZemtTag *tag = required_property(tags, kPropPath);
  uint32_t flags = 0;
  check(ZemtTagGetFlags(tag, &flags));
  return (flags & ZEMT_FLAG_UTF16) != 0 ? read_wide_path(tag) : read_ansi_path(tag);
}

int32_t DocOpenFile(TiffDoc *doc) {
  return run_file_step([doc] {
    OpenParameters p = read_open_parameters(doc);
    if ((p.flags & kOpenFlagAlwaysCreate) != 0) return int32_t{kErrCannotOpen};
    return IOCallOpen(doc->io, p.path.c_str(), p.mode, p.creator, p.base,
                      p.flags & ~uint32_t{kOpenFlagCreate | kOpenFlagAlwaysCreate});
  });
}

int32_t DocCreateFile(TiffDoc *doc, int32_t previous, uint32_t mode) {
  return run_file_step([doc, previous, mode] {
    OpenParameters p = read_open_parameters(doc);
    // A file that is there and refuses this writer is never made anew.
    if ((p.flags & kOpenFlagCreate) == 0 || previous == kErrSharingViolation) return previous;
    if (p.mode != mode) return int32_t{kErrNotTiff};
    return IOCallCreate(doc->io, p.path.c_str(), p.mode, p.creator, p.base, 0);
  });
}

int32_t DocDeleteFile(TiffDoc *doc) {
  return run_file_step([doc] { return IOCallDelete(doc->io, DocPath(doc->docTags).c_str(), 0); });
}

int32_t DocLocalPath(TiffDoc *doc, std::string *out) {
  return run_file_step([doc, out] {
    std::u16string path = DocPath(doc->docTags);
    StripFileScheme(&path);
    return LocalPathText(path, out) ? 0 : int32_t{kErrNoMemory};
  });
}

void reset_unicode_count_lookup_for_tests() { g_unicodeCount = UnicodeCountLookup{}; }
