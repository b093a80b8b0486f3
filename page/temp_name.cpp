// The temporary file of the rewrite: created where a name is free, never
// opened where one is taken, so that no file or link planted in the shared
// temporary directory is followed or overwritten.
#include <cstdio>

#include "io/file_functions.h"
#include "page/recompress.h"
#include "platform/files.h"
#include "zemiftif.h"

namespace {

constexpr uint32_t kTempNameCount = 32000;

// The name of candidate n, "rcp" and its five digits and ".tmp".
std::string candidate_name(uint32_t n) {
  char name[sizeof "rcp00000.tmp"];
  std::snprintf(name, sizeof name, "rcp%05u.tmp", static_cast<unsigned>(n));
  return name;
}

}  // namespace

int32_t MakeTempName(std::string *path) {
  for (uint32_t n = 0; n < kTempNameCount; ++n) {
    std::string candidate = *path + candidate_name(n);
    platform::File *file = platform::file_open(
        candidate, platform::kAccessRead | platform::kAccessWrite, platform::kShareRead | platform::kShareWrite,
        platform::Disposition::CreateNew, platform::kAttrNormal | platform::kAttrTemporary);
    if (file != nullptr) {
      // The file exists and is empty whatever its close says.
      platform::file_close(file);
      path->swap(candidate);
      return 0;
    }
    if (platform::last_error() != platform::kErrorFileExists) return MapLastError(kErrCreateFailed);
  }
  // Every name is taken: there is no file to create, the same failure.
  return kErrCreateFailed;
}
