// The temporary file of the rewrite: created where a name is free, never
// opened where one is taken, so that no file or link planted in the shared
// temporary directory is followed or overwritten. The name is claimed while
// the rewrite lasts, so that the copy of a killed rewrite is recognised and
// removed by the next one.
#include <cstdio>

#include "io/file_functions.h"
#include "page/recompress.h"
#include "platform/file_names.h"
#include "platform/files.h"
#include "zemiftif.h"

namespace {

constexpr uint32_t kTempNameCount = 32000;
constexpr char kPrefix[] = "rcp";
constexpr size_t kPrefixLength = sizeof kPrefix - 1;
constexpr size_t kDigits = 5;
constexpr char kSuffix[] = ".tmp";

// The name of candidate n, "rcp" and its five digits and ".tmp".
std::string candidate_name(uint32_t n) {
  char name[sizeof "rcp00000.tmp"];
  std::snprintf(name, sizeof name, "%s%05u%s", kPrefix, static_cast<unsigned>(n), kSuffix);
  return name;
}

bool is_candidate_name(const std::string &name) {
  if (name.size() != sizeof "rcp00000.tmp" - 1 || name.compare(0, kPrefixLength, kPrefix) != 0) return false;
  if (name.compare(kPrefixLength + kDigits, std::string::npos, kSuffix) != 0) return false;
  for (size_t k = kPrefixLength; k < kPrefixLength + kDigits; ++k) {
    if (name[k] < '0' || name[k] > '9') return false;
  }
  return true;
}

}  // namespace

int32_t MakeTempName(std::string *path) {
  platform::temp_sweep(*path, is_candidate_name);
  for (uint32_t n = 0; n < kTempNameCount; ++n) {
    std::string candidate = *path + candidate_name(n);
    if (platform::temp_create(candidate, platform::kAttrNormal | platform::kAttrTemporary)) {
      path->swap(candidate);
      return 0;
    }
    if (platform::last_error() != platform::kErrorFileExists) return MapLastError(kErrCreateFailed);
  }
  // Every name is taken: there is no file to create, the same failure.
  return kErrCreateFailed;
}
