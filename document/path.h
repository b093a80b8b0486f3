// The document's path and the file steps that use it.
#pragma once

#include <cstdint>
#include <string>

struct TiffDoc;
struct ZemtTagList;

// Thrown inside the path code only, carrying a driver or engine code; every
// file step below catches it and returns the code.
struct ZemException {
  int32_t code;
};

// The path of property 0x1008 as UTF-16 (wide form when its tag has flag
// 0x10, ANSI otherwise), ending at its first NUL. Throws ZemException.
std::u16string DocPath(ZemtTagList *tags);

int32_t DocOpenFile(TiffDoc *doc);
int32_t DocCreateFile(TiffDoc *doc, int32_t previous, uint32_t mode);
int32_t DocDeleteFile(TiffDoc *doc);
// The path as the local-file functions take it: "file://" dropped, in the
// ANSI code page. 0, or a code.
int32_t DocLocalPath(TiffDoc *doc, std::string *out);

// Tests only: forget the looked-up ZemtTagUnicodeGetCount entry.
void reset_unicode_count_lookup_for_tests();
