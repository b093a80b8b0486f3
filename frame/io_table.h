// The default I/O function table and its ANSI view.
#pragma once

#include "zemiftif.h"

const IOFns &default_io_table();  // version 4: FileCreateW, FileDeleteW, FileOpenW, ...
const IOFns &ansi_io_table();     // version 3: FileCreateA, FileDeleteA, FileOpenA, ...
