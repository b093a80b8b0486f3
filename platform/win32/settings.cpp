// Private-profile reads through Windows' own profile reader, which looks for
// a bare file name in the Windows directory. The integer is read as text and
// converted by profile_text_to_int: GetPrivateProfileIntA reads "0x10" as 16,
// where the driver's settings are decimal and "0x10" is 0.
#include "platform/settings_value.h"

#include <windows.h>

#include <cstdlib>
#include <optional>

namespace platform {
namespace {

constexpr const char *kFileName = "ZEMSUITE.INI";
// The reader answers the default for a missing key and "" for an empty one;
// two defaults that differ tell a missing key from a value equal to either.
constexpr const char *kAbsent = "\x01zem-absent";
constexpr const char *kAbsentToo = "\x02zem-absent";
constexpr DWORD kFirstRoom = 256;
constexpr DWORD kLargestValue = 1 << 20;

// The test seam: a file that $ZEMSUITE_INI names is read in its place.
std::string profile_file() {
  if (const char *env = std::getenv("ZEMSUITE_INI"); env != nullptr && *env != '\0') {
    const DWORD attributes = GetFileAttributesA(env);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return env;
  }
  return kFileName;
}

// A value cut to the room given comes back one short of the room: the room
// doubles until it does not.
std::string read_value(const char *section, const char *key, const char *absent, const std::string &file) {
  std::string value(kFirstRoom, '\0');
  for (;;) {
    const DWORD got = GetPrivateProfileStringA(section, key, absent, value.data(), DWORD(value.size()), file.c_str());
    if (got + 1 < value.size() || value.size() >= kLargestValue) {
      value.resize(got);
      return value;
    }
    value.resize(value.size() * 2);
  }
}

}  // namespace

std::optional<std::string> profile_value(const char *section, const char *key) {
  const std::string file = profile_file();
  std::string value = read_value(section, key, kAbsent, file);
  if (value != kAbsent) return value;
  value = read_value(section, key, kAbsentToo, file);
  if (value != kAbsentToo) return value;
  return std::nullopt;
}

}  // namespace platform
