// Loading the driver the way the imaging host does: find the library, call
// its setup entry and keep the table of entry points. The host calls the
// driver through this table only.
#pragma once

#include <string>
#include <vector>

#include "zemiftif.h"

namespace zemtiff {

struct DriverTable {
  ZemTiffNewFn newDoc = nullptr;
  ZemTiffDocFn freeDoc = nullptr;
  ZemTiffDocFn error = nullptr;
  ZemTiffDocFn docOpen = nullptr;
  ZemTiffDocFn docClose = nullptr;
  ZemTiffDocTagsFn docTags = nullptr;
  ZemTiffDocFn docPageCount = nullptr;
  ZemTiffDocPageCheckFn docPageCheck = nullptr;
  ZemTiffGetIOFnsFn getIOFns = nullptr;
  ZemTiffPageOpenFn pageOpen = nullptr;
  ZemTiffPageFn pageReset = nullptr;
  ZemTiffPageFn pageClose = nullptr;
  ZemTiffPageTagsFn pageTags = nullptr;
  ZemTiffPageReadFn pageRead = nullptr;
  ZemTiffPageWriteFn pageWrite = nullptr;
  ZemTiffPageGetDataFn pageGetData = nullptr;
  ZemTiffDocPageMoveFn docPageMove = nullptr;
  ZemTiffDocPageDeleteFn docPageDelete = nullptr;
  ZemTiffGetNameFn getName = nullptr;
  ZemTiffGetFormatCountFn getFormatCount = nullptr;
  ZemTiffGetFormatNameFn getFormatName = nullptr;
  ZemTiffErrorTextFn errorText = nullptr;  // outside the table: looked up by name
  ZemTiffDocEditFn editBegin = nullptr;    // the edit batch, outside the table too
  ZemTiffDocEditFn editCommit = nullptr;
  ZemTiffDocEditFn editAbort = nullptr;
  ZemTiffDocWipeFn docWipe = nullptr;
  ZemTiffPageCopyTagsFn pageCopyTags = nullptr;  // outside the table
  ZemTiffDocCopyPagesFn docCopyPages = nullptr;  // outside the table
  std::string path;  // the library file the table came from
};

// Where to look, in order. An explicit path (--driver) or $ZEM_DRIVER_LIB is
// the only candidate when given: a host told which driver to use must not
// quietly run another one. Otherwise: next to the program (the build tree),
// then the installed layout, <prefix>/bin/zemtiff and <prefix>/<libdir>/.
std::vector<std::string> driver_candidates(const std::string &explicitPath, const std::string &programPath);

// Loads the first candidate that opens and fills the table through
// ZemIFSetupEx; throws HostError naming what was tried when none serves.
DriverTable load_driver(const std::string &explicitPath);

// The English text of a driver code, from the loaded driver's
// ZemTiffErrorText; "unknown error" while no driver is loaded.
const char *error_text(int32_t code);

// "ZEMTIFF 58.5.0.0": the driver's name and the file version its library carries.
std::string driver_version(const DriverTable &driver);

}  // namespace zemtiff
