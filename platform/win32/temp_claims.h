// The claims of temporary files' names (platform/file_names.h) on Windows:
// a named mutex of the session whose name the file's full path decides (for
// a name beside a target, its directory and its salt). It
// binds no handle to the file, so a rename onto the name (the rewrite putting
// its copy in place of a file the tool made) leaves it standing, and it ends
// with the process.
#pragma once

#include <string>

namespace platform::win32 {

// Claims the name `path` (UTF-16). False with the last error:
// kErrorFileExists when a live process, this one included, claims it already.
bool claim_name(const std::wstring &path);
// Claims `path` once more, under a claim of this process that holds it
// already (a name of a batch's salt): false (kErrorInvalidParameter) when
// none does. Each claim ends on its own.
bool claim_again(const std::wstring &path);
// Ends this process's claim of `path`, if it has one.
void release_name(const std::wstring &path);
// True when a live process claims `path`.
bool name_is_claimed(const std::wstring &path);

}  // namespace platform::win32
