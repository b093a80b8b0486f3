/*
 * Finds a driver library, loads it and fills the table of entry points the rest of the tool calls
 * through. load_driver tries the candidates in order; a library serves only if its setup succeeds,
 * its interface version matches and the required entries are there. A rejected library is
 * unloaded, while the accepted one stays loaded because the table and the shared error text
 * pointer refer to its code. error_text depends on a successful load_driver, and driver_version on
 * the path kept in the table.
 */
#include "tools/zemtiff/driver.h"

#include <cstdlib>
#include <filesystem>

#include "platform/modules.h"
#include "platform/version_info.h"
#include "tools/zemtiff/tool_error.h"

#ifndef ZEM_INSTALL_LIBDIR
// Used when the build gives no directory of its own. It must be relative, since joining an
// absolute path would discard the prefix in driver_candidates.
#define ZEM_INSTALL_LIBDIR "lib"
#endif

namespace zemtiff {
namespace {

#if defined(_WIN32)
// Windows finds a program's DLLs beside it, installed or not.
constexpr const char *kDriverFile = "zemiftif.dll";
constexpr bool kInstalledBeside = true;
#else
constexpr const char *kDriverFile = "libzemiftif.so";
constexpr bool kInstalledBeside = false;
#endif
// The string table for language 0409 (US English) and code page 04b0 (Unicode); a version stored
// under another pair is not found.
constexpr const char *kVersionKey = "\\StringFileInfo\\040904b0\\FileVersion";
constexpr size_t kNameBuffer = 256;

// Null until load_driver succeeds; a later successful load replaces it.
ZemTiffErrorTextFn g_errorText = nullptr;

template <typename Fn>
Fn entry(const ZemIFProc *slots, int slot) {
  // Nothing checks Fn against the slot: a wrong pairing in table_from_slots compiles and then
  // calls through the wrong signature.
  return reinterpret_cast<Fn>(slots[slot]);
}

DriverTable table_from_slots(const ZemIFProc *slots) {
  DriverTable t;
  t.newDoc = entry<ZemTiffNewFn>(slots, kSlotNew);
  t.freeDoc = entry<ZemTiffDocFn>(slots, kSlotFree);
  t.error = entry<ZemTiffDocFn>(slots, kSlotError);
  t.docOpen = entry<ZemTiffDocFn>(slots, kSlotDocOpen);
  t.docClose = entry<ZemTiffDocFn>(slots, kSlotDocClose);
  t.docTags = entry<ZemTiffDocTagsFn>(slots, kSlotDocTags);
  t.docPageCount = entry<ZemTiffDocFn>(slots, kSlotDocPageCount);
  t.docPageCheck = entry<ZemTiffDocPageCheckFn>(slots, kSlotDocPageCheck);
  t.getIOFns = entry<ZemTiffGetIOFnsFn>(slots, kSlotGetIOFns);
  t.pageOpen = entry<ZemTiffPageOpenFn>(slots, kSlotPageOpen);
  t.pageReset = entry<ZemTiffPageFn>(slots, kSlotPageReset);
  t.pageClose = entry<ZemTiffPageFn>(slots, kSlotPageClose);
  t.pageTags = entry<ZemTiffPageTagsFn>(slots, kSlotPageTags);
  t.pageRead = entry<ZemTiffPageReadFn>(slots, kSlotPageRead);
  t.pageWrite = entry<ZemTiffPageWriteFn>(slots, kSlotPageWrite);
  t.pageGetData = entry<ZemTiffPageGetDataFn>(slots, kSlotPageGetData);
  t.docPageMove = entry<ZemTiffDocPageMoveFn>(slots, kSlotDocPageMove);
  t.docPageDelete = entry<ZemTiffDocPageDeleteFn>(slots, kSlotDocPageDelete);
  t.getName = entry<ZemTiffGetNameFn>(slots, kSlotGetName);
  t.getFormatCount = entry<ZemTiffGetFormatCountFn>(slots, kSlotGetFormatCount);
  t.getFormatName = entry<ZemTiffGetFormatNameFn>(slots, kSlotGetFormatName);
  return t;
}

bool complete(const DriverTable &t) {
  // getName, the two format entries and errorText are left out, so a library without them still
  // serves; code that uses those must test for null, as driver_version and error_text do. An entry
  // called without a test belongs in this list.
  return t.newDoc && t.freeDoc && t.error && t.docOpen && t.docClose && t.docTags && t.docPageCount && t.docPageCheck &&
         t.getIOFns && t.pageOpen &&
         t.pageReset && t.pageClose && t.pageTags && t.pageRead && t.pageWrite && t.pageGetData && t.docPageMove &&
         t.docPageDelete && t.editBegin && t.editCommit && t.editAbort && t.docWipe && t.pageCopyTags &&
         t.docCopyPages;
}

// Why the library at `path` cannot serve, or "" with `table` filled.
std::string try_driver(const std::string &path, DriverTable &table) {
  platform::Module *module = platform::module_load_path(path);
  if (module == nullptr) return "cannot be loaded";
  auto setup = reinterpret_cast<ZemIFSetupExFn>(platform::module_entry(module, "ZemIFSetupEx"));
  if (setup == nullptr) {
    platform::module_free(module);
    return "has no ZemIFSetupEx";
  }
  // Zeroed so that a slot the setup leaves alone stays null and is caught by complete().
  ZemIFProc slots[kSlotCount] = {};
  uint32_t version = 0;
  int32_t rc = setup(&version, slots, kSlotCount);
  if (rc != 0 || version != kZemInterfaceVersion) {
    platform::module_free(module);
    return "answers setup with " + std::to_string(rc) + ", interface version " + std::to_string(version) +
           " (55 expected)";
  }
  // This replaces the whole table, so the entries looked up by name have to be filled in after it.
  table = table_from_slots(slots);
  table.errorText = reinterpret_cast<ZemTiffErrorTextFn>(platform::module_entry(module, "ZemTiffErrorText"));
  table.editBegin = reinterpret_cast<ZemTiffDocEditFn>(platform::module_entry(module, "ZemTiffDocEditBegin"));
  table.editCommit = reinterpret_cast<ZemTiffDocEditFn>(platform::module_entry(module, "ZemTiffDocEditCommit"));
  table.editAbort = reinterpret_cast<ZemTiffDocEditFn>(platform::module_entry(module, "ZemTiffDocEditAbort"));
  table.docWipe = reinterpret_cast<ZemTiffDocWipeFn>(platform::module_entry(module, "ZemTiffDocWipe"));
  table.pageCopyTags =
      reinterpret_cast<ZemTiffPageCopyTagsFn>(platform::module_entry(module, "ZemTiffPageCopyTags"));
  table.docCopyPages =
      reinterpret_cast<ZemTiffDocCopyPagesFn>(platform::module_entry(module, "ZemTiffDocCopyPages"));
  table.path = path;
  if (!complete(table)) {
    // From here the table points into an unloaded module, so the caller must drop it when a reason
    // comes back.
    platform::module_free(module);
    return "leaves entries of its table empty";
  }
  // The module stays loaded for the rest of the process: the table points into it.
  return {};
}

}  // namespace

std::vector<std::string> driver_candidates(const std::string &explicitPath, const std::string &programPath) {
  if (!explicitPath.empty()) return {explicitPath};
  // Reached only without an explicit path, which therefore wins; a variable set to nothing counts
  // as unset.
  if (const char *env = std::getenv("ZEM_DRIVER_LIB"); env != nullptr && *env != '\0') return {env};
  std::vector<std::string> out;
  if (!programPath.empty()) {
    // The program's path is UTF-8 text: taken apart as text, not as a path
    // of the ANSI code page.
    size_t slash = programPath.find_last_of(kInstalledBeside ? "\\/" : "/");
    // A bare program name gives ".", the current directory.
    std::string dir = slash == std::string::npos ? std::string(".") : programPath.substr(0, slash);
    out.push_back(dir + "/" + kDriverFile);
    if (!kInstalledBeside) {
      // With /opt/z/bin/zemtiff and the default directory, the candidates are
      // /opt/z/bin/libzemiftif.so and then /opt/z/lib/libzemiftif.so.
      out.push_back((std::filesystem::path(dir).parent_path() / ZEM_INSTALL_LIBDIR / kDriverFile).string());
    }
  }
  return out;
}

DriverTable load_driver(const std::string &explicitPath) {
  std::vector<std::string> candidates = driver_candidates(explicitPath, platform::program_file_path());
  std::string tried;
  for (const std::string &path : candidates) {
    // A fresh table for each candidate, so nothing from a rejected library carries over.
    DriverTable table;
    std::string problem = try_driver(path, table);
    if (problem.empty()) {
      g_errorText = table.errorText;
      return table;
    }
    tried += "\n  " + path + ": " + problem;
  }
  // Happens only when there is no explicit path, no variable and no program path.
  if (candidates.empty()) tried = "\n  (the program's own location is unknown; use --driver PATH)";
  throw HostError{"no usable driver found; tried:" + tried};
}

const char *error_text(int32_t code) { return g_errorText ? g_errorText(code) : "unknown error"; }

std::string driver_version(const DriverTable &driver) {
  std::string name = "ZEMTIFF";
  if (driver.getName != nullptr) {
    char buffer[kNameBuffer] = {};
    // A negative result keeps the default name, whatever the call left in the buffer.
    if (driver.getName(buffer) >= 0) name = buffer;
  }
  const uint32_t size = platform::version_info_size(driver.path);
  std::vector<uint8_t> block(size);
  platform::VersionValue value;
  // The order matters: a size of 0 skips the read, and the block is queried only once it has been
  // read. A value that is not text also ends in "version unknown".
  if (size > 0 && platform::version_info_read(driver.path, block.data(), size) &&
      platform::version_info_query(block.data(), size, kVersionKey, value) && value.text) {
    return name + " " + platform::version_text(value);
  }
  return name + " (version unknown)";
}

}  // namespace zemtiff
