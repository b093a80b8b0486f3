// The default I/O function table, its ANSI view, and the entry points that
// install and read back a handle's table.
#include "frame/io_table.h"

#include "frame/tiff_doc.h"
#include "io/file_functions.h"

const IOFns &default_io_table() {
  static const IOFns table{kIOFnsWide, FileCreateW, FileDeleteW, FileOpenW,      FileClose,
                           FileWrite,  FileRead,    FileSeek,    {0, 0, 0, 0, 0}};
  return table;
}

const IOFns &ansi_io_table() {
  static const IOFns table{kIOFnsAnsi, FileCreateA, FileDeleteA, FileOpenA,      FileClose,
                           FileWrite,  FileRead,    FileSeek,    {0, 0, 0, 0, 0}};
  return table;
}

extern "C" {

// The version word decides from now on how paths reach the table; nothing
// else of it is checked.
ZEM_API int32_t ZemTiffSetIOFns(TiffDoc *doc, const IOFns *table) {
  doc->defaultIO = 0;
  doc->io = *table;
  return 0;
}

// A host asking for the ANSI form of the untouched default table gets its
// ANSI view; any table a host installed comes back word for word.
ZEM_API int32_t ZemTiffGetIOFns(TiffDoc *doc, IOFns *table) {
  if (doc->defaultIO == 1 && (doc->io.version & 0xFFFFu) == kIOFnsWide) {
    *table = ansi_io_table();  // all thirteen words, the reserved ones zero
  } else {
    *table = doc->io;
  }
  return 0;
}

ZEM_API int32_t ZemTiffGetIOFnsW(TiffDoc *doc, IOFns *table) {
  *table = doc->io;
  return 0;
}

}  // extern "C"

// One entry point under two names: on Windows the module definition file
// gives ZemTiffSetIOFns its second name.
#if !defined(_WIN32)
extern "C" ZEM_API int32_t ZemTiffSetIOFnsW(TiffDoc *, const IOFns *) __attribute__((alias("ZemTiffSetIOFns")));
#endif
