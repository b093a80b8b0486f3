// A stand-in for the module behind "mem:" paths, built in several forms
// (one per folder, each as libzemramn.so), that records every call the
// driver forwards to it and answers with values a test can recognise.
//
//   MODULE_VERSION n   the version word of its table
//   EXPORT_WIDE        exports "RIOGetIOFuncsW"
//   EXPORT_ANSI        exports "RIOGetIOFuncs" (a version 3 table beside a wide one)
//   NULL_TABLE         its entry answers null
//   PARTIAL_TABLE      its table has only create and open
//   MARK_LOADED        being loaded creates the file $ZEM_PLANTED_MARKER
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string_view>

#include "redirect_module.h"

namespace {

RedirectModuleCalls g_calls;

#ifdef MARK_LOADED
__attribute__((constructor)) void mark_loaded() {
  if (const char *marker = std::getenv("ZEM_PLANTED_MARKER")) std::ofstream(marker) << "loaded\n";
}
#endif

void keep_path(const void *path, bool wide) {
  g_calls.widePath[0] = 0;
  g_calls.ansiPath[0] = 0;
  if (path == nullptr) return;
  if (wide) {
    const auto *text = static_cast<const char16_t *>(path);
    size_t n = 0;
    for (; text[n] != 0 && n + 1 < kRecordedPathLength; ++n) g_calls.widePath[n] = text[n];
    g_calls.widePath[n] = 0;
  } else {
    std::strncpy(g_calls.ansiPath, static_cast<const char *>(path), kRecordedPathLength - 1);
    g_calls.ansiPath[kRecordedPathLength - 1] = 0;
  }
}

// Create and open keep what they were given and answer `handle`, or 0 for a
// name ending in "zero", as a module that cannot serve it.
int32_t keep_opening(const void *path, bool wide, uint32_t mode, uint32_t creator, const void *base, uint32_t flags,
                     int32_t handle) {
  keep_path(path, wide);
  g_calls.mode = mode, g_calls.creator = creator, g_calls.base = base, g_calls.flags = flags;
  const bool zero = wide ? std::u16string_view(g_calls.widePath).ends_with(u"zero")
                         : std::string_view(g_calls.ansiPath).ends_with("zero");
  return zero ? 0 : handle;
}

template <bool wide>
int32_t create_entry(const void *path, uint32_t mode, uint32_t creator, const void *base, uint32_t flags) {
  ++g_calls.creates;
  return keep_opening(path, wide, mode, creator, base, flags, kModuleCreateHandle);
}

template <bool wide>
int32_t open_entry(const void *path, uint32_t mode, uint32_t creator, const void *base, uint32_t flags) {
  ++g_calls.opens;
  return keep_opening(path, wide, mode, creator, base, flags, kModuleOpenHandle);
}

template <bool wide>
int32_t delete_entry(const void *path, int32_t arg) {
  ++g_calls.deletes;
  keep_path(path, wide);
  g_calls.deleteArg = arg;
  return kModuleDeleteResult;
}

int32_t close_entry(int32_t handle) {
  ++g_calls.closes;
  g_calls.handle = handle;
  return kModuleCloseResult;
}

int32_t write_entry(int32_t handle, const void *buffer, uint32_t count) {
  ++g_calls.writes;
  g_calls.handle = handle, g_calls.buffer = buffer, g_calls.count = count;
  return kModuleWriteResult;
}

int32_t read_entry(int32_t handle, void *buffer, uint32_t count) {
  ++g_calls.reads;
  g_calls.handle = handle, g_calls.buffer = buffer, g_calls.count = count;
  return static_cast<int32_t>(count / 2);
}

int32_t seek_entry(int32_t handle, int32_t offset, int32_t origin) {
  ++g_calls.seeks;
  g_calls.handle = handle, g_calls.offset = offset, g_calls.origin = origin;
  return offset + kModuleSeekBias + origin;
}

#ifdef PARTIAL_TABLE
constexpr bool kPartial = true;
#else
constexpr bool kPartial = false;
#endif

constexpr bool kWide = MODULE_VERSION == kIOFnsWide;
// Unused by the forms that export no entry.
[[maybe_unused]] const IOFns kTable = {MODULE_VERSION,
                                       create_entry<kWide>,
                                       kPartial ? nullptr : delete_entry<kWide>,
                                       open_entry<kWide>,
                                       kPartial ? nullptr : close_entry,
                                       kPartial ? nullptr : write_entry,
                                       kPartial ? nullptr : read_entry,
                                       kPartial ? nullptr : seek_entry,
                                       {0, 0, 0, 0, 0}};

#if defined(EXPORT_ANSI) && defined(EXPORT_WIDE)
// The ANSI table a module that offers both forms hands out under the ANSI name.
const IOFns kAnsiTable = {kIOFnsAnsi,  create_entry<false>, delete_entry<false>, open_entry<false>, close_entry,
                          write_entry, read_entry,          seek_entry,          {0, 0, 0, 0, 0}};
#endif

}  // namespace

extern "C" {

__attribute__((visibility("default"))) RedirectModuleCalls *RedirectModuleRecord() { return &g_calls; }

#ifdef EXPORT_WIDE
__attribute__((visibility("default"))) const IOFns *RIOGetIOFuncsW() {
  ++g_calls.tableRequests;
#ifdef NULL_TABLE
  return nullptr;
#else
  return &kTable;
#endif
}
#endif

#ifdef EXPORT_ANSI
__attribute__((visibility("default"))) const IOFns *RIOGetIOFuncs() {
  ++g_calls.tableRequests;
#ifdef EXPORT_WIDE
  return &kAnsiTable;
#else
  return &kTable;
#endif
}
#endif
}
