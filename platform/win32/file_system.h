// The Win32 declarations the files service uses, with the trimmings that
// keep <windows.h> from defining min, max and the rarely used APIs.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
