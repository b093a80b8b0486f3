// The check that the tag engine library is recent enough to read the format
// table: its file version is read once per process from the library file of
// the loaded engine, and compared with the version the table needs at every
// catalogue call.
#pragma once

#include <cstdint>
#include <string>

namespace catalogue {

constexpr int32_t kRequiredMajor = 51;
constexpr int32_t kRequiredMinor = 180;
constexpr size_t kMessageChars = 260;
constexpr size_t kPhraseChars = 40;
constexpr size_t kPathChars = 260;

// The tag engine's library, as found among the loaded modules.
constexpr const char *kEngineModule = "ZEMTIFFN.DLL";

struct EngineVersion {
  int32_t major = -1;  // -1 until read
  int32_t minor = -1;  // -1 until read, and after reading when no version is available
};

// Fills the process's engine version: (0, -1) no version available, (0, 0)
// the library has no usable file version, otherwise the version read.
void EngineVersionRead();

// 0 when a catalogue call may go on; kErrEngineTooOld after warning the user,
// whose warning names the driver by its localised name.
int32_t EngineVersionCheck();

// The version as read so far.
EngineVersion engine_version();

// Tests only: forget the version read, and look for the engine under
// `moduleName` (kEngineModule when empty) at the next read.
void reset_engine_version_for_tests(const std::string &moduleName);

// Tests only: forget the address of the engine's wide name service, so that
// the next call looks it up again.
void forget_format_name_ex_for_tests();

}  // namespace catalogue
