// The claims of temporary files' names (platform/file_names.h) on POSIX. A
// claim belongs to a name, not to the file under it: it is a shared
// open-file-description lock on one byte of the directory that holds the
// name, the byte chosen by the name. It is taken before the file is made, so
// no moment exists at which a sweep could take the file for abandoned; a
// rename onto the name (the rewrite putting its copy in place of a file the
// tool made) leaves it standing; and it ends with the process. The driver
// and the tool each keep their own claims: each links its own copy of this
// service.
#pragma once

#include <string>

namespace platform::posix {

// Claims the name `path`. False with the last error: kErrorFileExists when
// a live process, this one included, claims it already.
bool claim_name(const std::string &path);
// Claims `path` once more, under a claim of this process that holds it
// already (a name of a batch's salt): false (kErrorInvalidParameter) when
// none does. Each claim ends on its own.
bool claim_again(const std::string &path);
// Ends this process's claim of `path`, if it has one.
void release_name(const std::string &path);

}  // namespace platform::posix
