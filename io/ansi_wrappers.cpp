// The ANSI view of the default table: the path-taking functions with paths
// in the ANSI code page, converted and handed to the wide functions.
#include "io/file_functions.h"
#include "support/memory.h"
#include "support/strings.h"

namespace {

char16_t *to_wide(const void *ansi) { return AnsiToWide(static_cast<const char *>(ansi)); }

}  // namespace

int32_t FileCreateA(const void *path, uint32_t mode, uint32_t creator, const void *base, uint32_t flags) {
  char16_t *widePath = to_wide(path);
  const int32_t result = FileCreateW(widePath, mode, creator, base, flags);
  MemFreeLocked(widePath);
  return result;
}

int32_t FileOpenA(const void *path, uint32_t mode, uint32_t creator, const void *base, uint32_t flags) {
  char16_t *widePath = to_wide(path);
  char16_t *wideBase = to_wide(base);
  const int32_t result = FileOpenW(widePath, mode, creator, wideBase, flags);
  MemFreeLocked(wideBase);
  MemFreeLocked(widePath);
  return result;
}

int32_t FileDeleteA(const void *path, int32_t arg) {
  char16_t *widePath = to_wide(path);
  const int32_t result = FileDeleteW(widePath, arg);
  MemFreeLocked(widePath);
  return result;
}
