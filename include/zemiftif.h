/*
 * zemiftif.h - the ZEMTIFF file driver.
 *
 * A host loads the driver, calls ZemIFSetup or ZemIFSetupEx and receives
 * interface version 55 and a table of entry points in a fixed slot order.
 * Every entry point is also exported under its own name.
 *
 * All results are 32-bit signed: 0 or a count on success, a negative code
 * (kErr...) on failure. No entry point throws.
 *
 * Values that hold an address (the TIFF handle, a page handle, the tag list,
 * a table slot, an IOFns word, a base location) are pointer-sized; codes,
 * counts, page numbers, modes, flags and file offsets are 32-bit.
 */
#ifndef ZEMIFTIF_H
#define ZEMIFTIF_H

#include <stdint.h>

#include "zemtiffn.h"

#if defined(_WIN32)
#define ZEM_API __declspec(dllexport)
#else
#define ZEM_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- interface version and entry table ---------------------------------- */

enum { kZemInterfaceVersion = 55 };

/* Slot numbers of the entry table. ZemIFSetup fills slots 0 to 22;
 * ZemIFSetupEx fills an extended slot n (23, 24, 25) only when the host's
 * table holds more than n slots. */
enum {
  kSlotNew = 0,
  kSlotNew2 = 1,
  kSlotFree = 2,
  kSlotError = 3,
  kSlotDocOpen = 4,
  kSlotDocClose = 5,
  kSlotDocTags = 6,
  kSlotDocPageCount = 7,
  kSlotDocPageCheck = 8,
  kSlotDocPageMove = 9,
  kSlotDocPageDelete = 10,
  kSlotPageOpen = 11,
  kSlotPageReset = 12,
  kSlotPageClose = 13,
  kSlotPageTags = 14,
  kSlotPageRead = 15,
  kSlotPageWrite = 16,
  kSlotPageGetData = 17,
  kSlotGetName = 18,
  kSlotSetIOFns = 19,
  kSlotGetIOFns = 20,
  kSlotGetFormatCount = 21,
  kSlotGetFormatName = 22,
  kSlotGetIOFnsW = 23,
  kSlotGetFormatNameW = 24,
  kSlotSetIOFnsW = 25,
  kSlotCount = 26
};

typedef void (*ZemIFProc)(void);

/* ---- error codes ---------------------------------------------------------- */

enum {
  kErrShortRead = -4415, /* fewer bytes were read than needed */
  kErrNotTiff = -4453,   /* not a TIFF file, or an open that is not allowed */
  kErrNoMemory = -4500,
  kErrNoSuchPage = -4501,      /* the chain ends before the page; also system errors 1 and 87 */
  kErrMissingProperty = -4502, /* a required document property is missing */
  kErrWriteFailed = -4505,     /* a write failed, or the file opens for reading only */
  kErrCloseFailed = -4507,
  kErrCreateFailed = -4508,
  kErrDiskFull = -4509, /* disk full, or fewer bytes written than asked */
  kErrInvalidHandle = -4510,
  kErrAccessDenied = -4513,  /* access denied; any write to a URL */
  kErrNotFound = -4514,      /* file or path not found */
  kErrCannotOpen = -4515,    /* the file, URL or module document cannot be opened */
  kErrSeekFailed = -4517,    /* a seek did not land on its target */
  kErrNotSupported = -4518,  /* not offered by the module or library at hand */
  kErrDataExhausted = -4522, /* a page's data are exhausted */
  kErrRenameFailed = -4523,  /* renaming failed, and several system errors */
  kErrDeleteFailed = -4524,
  kErrLockViolation = -4542,
  kErrSharingBuffer = -4543,
  kErrReadFailed = -4546,
  kErrEngineTooOld = -4594, /* the tag engine library is older than 51.180 */
  kErrNoStrips = -4617,     /* a page has neither StripOffsets nor TileOffsets */
  kErr2GBLimit = -15003     /* "TIFF file has reached the 2GB limit" */
};

/* ---- document properties (ids in the handle's tag list) ------------------- */

enum {
  kPropPath = 0x1008,    /* ASCII, or UTF-16 with tag flag 0x10 */
  kPropOpenMode = 0x907, /* LONG: 0x30000 ordinary, 0x110000 directories before data */
  kPropCreator = 0x913,  /* LONG: creator signature */
  kPropBase = 0x914,     /* LONG: base location, 0 or a string address */
                         /* 64-bit builds: value 0 the address's low 32 bits, value 1 (when present) its high 32 bits */
  kPropOpenFlags = 0x90a,      /* LONG: bits 0-1 access, 4-7 sharing, 0x10000 create, 0x20000 always create */
  kPropRewrite = 0x920,        /* SHORT: rewrite a document from which pages were deleted */
  kPropByteOrder = 0x904,      /* SHORT: 0x4949 or 0x4D4D */
  kPropVersion = 0x905,        /* SHORT: TIFF version number */
  kPropTagDataLimit = 0x906,   /* LONG: tag data larger than this stay in the file */
  kPropIfdOffsets = 0x902,     /* LONG array: IFD offset of page k at index k */
  kPropReserved681 = 0x681,    /* LONG: created as 0, not used afterwards */
  kPropIfdEntryCounts = 0x903, /* SHORT array: IFD entry count of page k at index k */
  kPropRefuseOpen = 0x919,     /* LONG: when present and not 0, document open refuses */
  kPagePropReserved700 = 0x700 /* SHORT page property, never written to a directory */
};

enum {
  kOpenModeOrdinary = 0x30000,
  kOpenModeLegacy = 0x110000,
  kOpenFlagCreate = 0x10000,
  kOpenFlagAlwaysCreate = 0x20000
};

/* Page open modes (bits 0-2) and the raw bit. */
enum { kPageModeRead = 0, kPageModeInsert = 1, kPageModeReplace = 2, kPageModeRaw = 8 };

/* ---- I/O function table ----------------------------------------------------
 * Thirteen pointer-sized words: the version (low 16 bits: 4 = the path-taking
 * entries take UTF-16 paths, any other value = paths in the ANSI code page,
 * UTF-8 on POSIX), seven functions and five reserved words. */

typedef int32_t (*IOCreateFn)(const void *path, uint32_t mode, uint32_t creator, const void *base, uint32_t flags);
typedef int32_t (*IODeleteFn)(const void *path, int32_t arg);
typedef int32_t (*IOOpenFn)(const void *path, uint32_t mode, uint32_t creator, const void *base, uint32_t flags);
typedef int32_t (*IOCloseFn)(int32_t handle);
typedef int32_t (*IOWriteFn)(int32_t handle, const void *buffer, uint32_t count);
typedef int32_t (*IOReadFn)(int32_t handle, void *buffer, uint32_t count);
typedef int32_t (*IOSeekFn)(int32_t handle, int32_t offset, int32_t origin);

typedef struct IOFns {
  uintptr_t version;
  IOCreateFn create;
  IODeleteFn remove;
  IOOpenFn open;
  IOCloseFn close;
  IOWriteFn write;
  IOReadFn read;
  IOSeekFn seek;
  uintptr_t reserved[5];
} IOFns;

enum { kIOFnsWide = 4, kIOFnsAnsi = 3 };

/* Flag words of the create and open entries of the default I/O functions
 * (and of the memory I/O module, zemramn.h). Create: read-only access and
 * attribute, hidden, system, and refusal of an existing file. Open: bits 0-1
 * the access (0 read, 1 write, 2 and 3 both), bits 4-7 what the handle
 * refuses to others (everything, writing, reading; any other value nothing). */
enum {
  kIOCreateReadOnly = 0x0001,
  kIOCreateHidden = 0x0002,
  kIOCreateSystem = 0x0004,
  kIOCreateNew = 0x8000,
  kIOOpenAccessMask = 0x3,
  kIOOpenShareMask = 0xF0,
  kIOOpenShareExclusive = 0x10,
  kIOOpenShareDenyWrite = 0x20,
  kIOOpenShareDenyRead = 0x30
};

/* ---- handles ---------------------------------------------------------------- */

typedef struct TiffDoc TiffDoc;
typedef struct TiffPage TiffPage;

/* ---- entry points ----------------------------------------------------------- */

ZEM_API int32_t ZemIFSetup(uint32_t *version, ZemIFProc *table);
ZEM_API int32_t ZemIFSetupEx(uint32_t *version, ZemIFProc *table, int32_t slotCount);

ZEM_API int32_t ZemTiffNew(TiffDoc **handle);
ZEM_API int32_t ZemTiffNew2(TiffDoc **handle, ZemtTagList *tags);
ZEM_API int32_t ZemTiffFree(TiffDoc *doc);
ZEM_API int32_t ZemTiffError(TiffDoc *doc);
ZEM_API ZemtTagList *ZemTiffDocTags(TiffDoc *doc);

ZEM_API int32_t ZemTiffDocOpen(TiffDoc *doc);
ZEM_API int32_t ZemTiffDocClose(TiffDoc *doc);
ZEM_API int32_t ZemTiffDocPageCount(TiffDoc *doc);
ZEM_API int32_t ZemTiffDocPageCheck(TiffDoc *doc, int32_t page, int32_t *chainEnded);
ZEM_API int32_t ZemTiffDocPageMove(TiffDoc *doc, int32_t first, int32_t last, int32_t dest);
ZEM_API int32_t ZemTiffDocPageDelete(TiffDoc *doc, int32_t first, int32_t last);

ZEM_API int32_t ZemTiffPageOpen(TiffDoc *doc, TiffPage **page, int32_t pageNumber, uint32_t mode);
ZEM_API int32_t ZemTiffPageReset(TiffPage *page);
ZEM_API int32_t ZemTiffPageClose(TiffPage *page);
ZEM_API ZemtTagList *ZemTiffPageTags(TiffPage *page);
ZEM_API int32_t ZemTiffPageRead(TiffPage *page, void *buffer, uint32_t size);
ZEM_API int32_t ZemTiffPageWrite(TiffPage *page, const void *buffer, uint32_t count);
ZEM_API int32_t ZemTiffPageGetData(TiffPage *page, ZemtTag *tag, uint32_t first, uint32_t type, uint32_t count,
                                   void *buffer);

/* The driver's display name, localised, with its terminator; a null buffer
 * gives kErrInvalidHandle. */
ZEM_API int32_t ZemTiffGetName(char *buffer);
ZEM_API int32_t ZemTiffSetIOFns(TiffDoc *doc, const IOFns *table);
ZEM_API int32_t ZemTiffSetIOFnsW(TiffDoc *doc, const IOFns *table);
ZEM_API int32_t ZemTiffGetIOFns(TiffDoc *doc, IOFns *table);
ZEM_API int32_t ZemTiffGetIOFnsW(TiffDoc *doc, IOFns *table);
/* The format catalogue: the arguments go to the tag engine's ZemtFormatCount,
 * ZemtFormatName and GetFormatNameProcExW (zemtiffn.h gives their meaning).
 * When the loaded engine is older than 51.180 the user is warned, the count
 * is 0 (with 0 in *a3) and the names give kErrEngineTooOld; the wide form
 * gives kErrNotSupported when the engine offers none. */
ZEM_API int32_t ZemTiffGetFormatCount(uintptr_t a1, uintptr_t a2, uint16_t *a3);
ZEM_API int32_t ZemTiffGetFormatName(uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4, uintptr_t a5);
ZEM_API int32_t ZemTiffGetFormatNameW(uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4, uintptr_t a5);

/* Not in the entry table: the English text of `code`, any code an entry point
 * returns (the kErr... codes above and the tag engine's ZEMT_E_... codes).
 * The text is static, owned by the driver, never null; a code the driver
 * does not return gives "unknown error". A host looks it up by name. */
ZEM_API const char *ZemTiffErrorText(int32_t code);

/* Function types of the table's slots, for hosts that call through it. */
typedef int32_t (*ZemTiffNewFn)(TiffDoc **);
typedef int32_t (*ZemTiffNew2Fn)(TiffDoc **, ZemtTagList *);
typedef int32_t (*ZemTiffDocFn)(TiffDoc *);
typedef ZemtTagList *(*ZemTiffDocTagsFn)(TiffDoc *);
typedef int32_t (*ZemTiffDocPageCheckFn)(TiffDoc *, int32_t, int32_t *);
typedef int32_t (*ZemTiffDocPageMoveFn)(TiffDoc *, int32_t, int32_t, int32_t);
typedef int32_t (*ZemTiffDocPageDeleteFn)(TiffDoc *, int32_t, int32_t);
typedef int32_t (*ZemTiffPageOpenFn)(TiffDoc *, TiffPage **, int32_t, uint32_t);
typedef int32_t (*ZemTiffPageFn)(TiffPage *);
typedef ZemtTagList *(*ZemTiffPageTagsFn)(TiffPage *);
typedef int32_t (*ZemTiffPageReadFn)(TiffPage *, void *, uint32_t);
typedef int32_t (*ZemTiffPageWriteFn)(TiffPage *, const void *, uint32_t);
typedef int32_t (*ZemTiffPageGetDataFn)(TiffPage *, ZemtTag *, uint32_t, uint32_t, uint32_t, void *);
typedef int32_t (*ZemTiffGetNameFn)(char *);
typedef int32_t (*ZemTiffSetIOFnsFn)(TiffDoc *, const IOFns *);
typedef int32_t (*ZemTiffGetIOFnsFn)(TiffDoc *, IOFns *);
typedef int32_t (*ZemTiffGetFormatCountFn)(uintptr_t, uintptr_t, uint16_t *);
typedef int32_t (*ZemTiffGetFormatNameFn)(uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t);
typedef int32_t (*ZemIFSetupExFn)(uint32_t *, ZemIFProc *, int32_t);
typedef const char *(*ZemTiffErrorTextFn)(int32_t);

#ifdef __cplusplus
}
#endif

#endif
