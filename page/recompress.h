// The rewrite on close (declared for document close in document/rewrite.h)
// and the temporary file it writes into.
#pragma once

#include <cstdint>
#include <string>

// *path holds a directory with its trailing separator. Appends the first
// name "rcp" + five digits + ".tmp" (00000 to 31999) under which a new file
// could be created there, empty and for its owner alone, and claims it
// (platform/file_names.h): the claim ends when the file is deleted or put in
// place of the document. The copies of earlier rewrites whose process is gone
// are removed first; any other name that exists, a link included, is passed
// over and left alone. 0; kErrCreateFailed when every name exists; else the
// code of the failed create.
int32_t MakeTempName(std::string *path);
