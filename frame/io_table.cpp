// The default I/O function table, its ANSI view, and the entry points that
// install and read back a handle's table.
#include "frame/io_table.h"

#include <cstddef>
#include <type_traits>

#include "frame/tiff_doc.h"
#include "io/file_functions.h"

// Hosts hand the table over by address: thirteen pointer-sized words, the
// version, the seven functions, five reserved; 52 bytes on a 32-bit build.
static_assert(sizeof(IOFns) == 13 * sizeof(uintptr_t));
static_assert(offsetof(IOFns, create) == 1 * sizeof(uintptr_t) && offsetof(IOFns, seek) == 7 * sizeof(uintptr_t) &&
              offsetof(IOFns, reserved) == 8 * sizeof(uintptr_t));
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(IOFns) == 52);
static_assert(offsetof(IOFns, create) == 4 && offsetof(IOFns, remove) == 8 && offsetof(IOFns, open) == 12 &&
              offsetof(IOFns, close) == 16 && offsetof(IOFns, write) == 20 && offsetof(IOFns, read) == 24 &&
              offsetof(IOFns, seek) == 28 && offsetof(IOFns, reserved) == 32);
#endif
// An I/O handle is the signed 32-bit result of the open and create entries,
// kept as it came in the document's fileHandle.
static_assert(std::is_same_v<decltype(TiffDoc::fileHandle),
                             std::invoke_result_t<IOOpenFn, const void *, uint32_t, uint32_t, const void *, uint32_t>>);
static_assert(
    std::is_same_v<decltype(TiffDoc::fileHandle),
                   std::invoke_result_t<IOCreateFn, const void *, uint32_t, uint32_t, const void *, uint32_t>>);
static_assert(std::is_same_v<decltype(TiffDoc::fileHandle), int32_t>);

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
