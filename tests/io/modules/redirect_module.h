// What the stand-in redirect module records of the calls it receives, and
// the values it answers with; a test reaches the record through the
// module's entry "RedirectModuleRecord".
#pragma once

#include <cstdint>

#include "zemiftif.h"

inline constexpr size_t kRecordedPathLength = 64;
inline constexpr int32_t kModuleCreateHandle = 7;
inline constexpr int32_t kModuleOpenHandle = 9;
inline constexpr int32_t kModuleDeleteResult = 3;
inline constexpr int32_t kModuleCloseResult = -77;  // a close that fails
inline constexpr int32_t kModuleWriteResult = 5;
inline constexpr int32_t kModuleSeekBias = 1000;  // seek answers offset + bias + origin

struct RedirectModuleCalls {
  int tableRequests = 0;
  int creates = 0, opens = 0, deletes = 0, closes = 0, writes = 0, reads = 0, seeks = 0;
  char16_t widePath[kRecordedPathLength] = {};  // the last path, from a wide table
  char ansiPath[kRecordedPathLength] = {};      // the last path, from an ANSI table
  uint32_t mode = 0, creator = 0, flags = 0;
  const void *base = nullptr;
  int32_t deleteArg = 0;
  int32_t handle = 0;
  const void *buffer = nullptr;
  uint32_t count = 0;
  int32_t offset = 0, origin = 0;
};

using RedirectModuleRecordFn = RedirectModuleCalls *(*)();
