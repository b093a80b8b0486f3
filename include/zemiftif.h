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

#include "zemcall.h"
#include "zemtiffn.h"

#if defined(_WIN32)
/* The library's module definition file names its exports and their numbers. */
#define ZEM_API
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

typedef void(ZEM_CALL *ZemIFProc)(void);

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
  kErrDocumentChanged = -4530,  /* another writer changed the document, or replaced it (reopen): nothing was written; pages are indexed anew */
  kErrDocumentBusy = -4531,     /* another writer is editing the document (its writer lock was not free in time) */
  kErrSharingViolation = -4532, /* a handle that holds the file refuses writers: an open for writing is refused */
  kErrEditBatch = -4533,        /* an edit batch call out of turn: none is open, or one is open already */
  kErrNotFlushed = -4534,       /* the edit is made, but flushing it to the disk failed: a power cut may lose it */
  kErrNotWiped = -4535,         /* the delete is made, but not every byte of the deleted pages could be zeroed */
  kErrLockViolation = -4542,
  kErrSharingBuffer = -4543,
  kErrReadFailed = -4546,
  /* A page copy (ZemTiffPageCopyTags, the rewrite on close) cannot carry a
   * block a tag points at; the tag is left in kPropBlockTag of the source's
   * document, and nothing is written. */
  kErrBlockOutsideFile = -4560, /* the block (a sub-directory, a JPEG table or stream, a value) lies outside the file */
  kErrBlockLoop = -4561,        /* the sub-directories the tag points at lead back to themselves */
  kErrBlockBound = -4562,       /* the sub-directories nest deeper, or the blocks number more, than a copy follows */
  kErrEngineTooOld = -4594,     /* the tag engine library is older than 51.180 */
  kErrNoStrips = -4617,         /* a page has neither StripOffsets nor TileOffsets */
  kErr2GBLimit = -15003         /* "TIFF file has reached the 2GB limit" */
};

/* ---- document properties (ids in the handle's tag list) ------------------- */

enum {
  kPropPath = 0x1008,    /* ASCII, or UTF-16 with tag flag 0x10 */
  kPropOpenMode = 0x907, /* LONG: 0x30000 ordinary, 0x110000 directories before data */
  kPropCreator = 0x913,  /* LONG: creator signature */
  kPropBase = 0x914,     /* LONG: base location, 0 or a string address */
                         /* 64-bit builds: value 0 the address's low 32 bits, value 1 (when present) its high 32 bits */
  kPropOpenFlags = 0x90a,      /* LONG: bits 0-1 access, 4-7 sharing, 0x10000 create, 0x20000 always create */
  kPropRewrite = 0x920,        /* SHORT: rewrite on close: see kRewrite... below */
  kPropByteOrder = 0x904,      /* SHORT: 0x4949 or 0x4D4D */
  kPropVersion = 0x905,        /* SHORT: TIFF version number */
  kPropTagDataLimit = 0x906,   /* LONG: tag data larger than this stay in the file */
  kPropIfdOffsets = 0x902,     /* LONG array: IFD offset of page k at index k */
  kPropReserved681 = 0x681,    /* LONG: created as 0, not used afterwards */
  kPropIfdEntryCounts = 0x903, /* SHORT array: IFD entry count of page k at index k */
  kPropRefuseOpen = 0x919,     /* LONG: when present and not 0, document open refuses */
  /* Properties a host adds to the list when it wants them (none is made by
   * ZemTiffNew); each overrides its setting of ZEMSUITE.INI for the handle. */
  kPropSync = 0x930,     /* SHORT: flushes of an edit: 0 none, 1 a barrier before its visible write, 2 also after it */
  kPropLockWait = 0x931, /* LONG: milliseconds an edit waits for the writer lock of another handle */
  kPropWipe = 0x932,     /* SHORT: not 0: a page delete overwrites with zeros what only the deleted pages used */
  kPropInPlace = 0x933,  /* SHORT: not 0: a changed read page's directory goes over its old self wherever it fits */
  /* Set by the driver: */
  kPropBlockTag = 0x938,        /* LONG: the tag whose block the last failed page copy could not carry (kErrBlock...) */
  kPagePropReserved700 = 0x700, /* SHORT page property, never written to a directory */
  kPagePropDamaged = 0x701      /* LONG page property of a damaged page; see below */
};

/* A page opened for reading whose directory describes more than the file
 * holds carries kPagePropDamaged in its tag list (ZemtTagListFind(tags,
 * kPagePropDamaged)); a sound page has no such tag. Its value is a mask of
 * the kDamage... bits below. The page still reads: each strip or tile that
 * runs past the end of the file delivers the bytes the file holds, then the
 * data go on (or end) as usual; a tag whose values run past the end holds
 * only the values that lie wholly in the file, its count that many (0 when
 * none does); a directory the end of the file cuts short has the entries
 * that lie wholly in it. The property is never written to a directory; a
 * directory entry of tag 0x701 makes no tag, and neither does a second
 * entry of a tag the directory has already (the first one counts). A host
 * that copies a damaged page copies what the file holds. An edit that
 * appends to the file first fills the entries of a cut directory with
 * zeros, which make no tag, so that what it appends cannot become entries
 * of that page. */
enum {
  kDamageDataCut = 1,     /* strips or tiles (or an old-style JPEG stream) run past the end of the file */
  kDamageValuesCut = 2,   /* the values of at least one tag run past the end of the file */
  kDamageDirectoryCut = 4 /* the directory's entries run past the end of the file: those in it count */
};

/* Values of kPropRewrite. Any value but 0 and kRewriteAlways rewrites on
 * close a document from which pages were deleted (as does the "Recompress"
 * setting); kRewriteAlways rewrites it on close whatever was edited or
 * deleted, which leaves no dead space behind (a document that never had a
 * page stays as it is). */
enum { kRewriteIfDeleted = 1, kRewriteAlways = 2 };

/* Values of kPropOpenMode and bits of kPropOpenFlags. The default open
 * flags, 0x10002, are kOpenFlagCreate with access 2 (read and write) and
 * sharing with everyone: a document open of a missing file creates it. A
 * host that only reads sets kPropOpenFlags to 0 (read access, no create);
 * kOpenFlagCreate | kOpenFlagAlwaysCreate | 2 always makes a new, empty
 * document, replacing a file that exists. Bits 0-1 and 4-7 go to the I/O
 * table's open (kIOOpen... below). */
enum {
  kOpenModeOrdinary = 0x30000,    /* the default */
  kOpenModeLegacy = 0x110000,     /* creates with directories before data, default-valued tags kept */
  kOpenFlagCreate = 0x10000,      /* create the file when it cannot be opened */
  kOpenFlagAlwaysCreate = 0x20000 /* with kOpenFlagCreate: never open an existing file, create it anew */
};

/* Page open modes (bits 0-2), the raw bit and the copy bit (ZemTiffPageOpen). */
enum { kPageModeRead = 0, kPageModeInsert = 1, kPageModeReplace = 2, kPageModeRaw = 8, kPageModeCopy = 0x10 };

/* ---- I/O function table ----------------------------------------------------
 * Thirteen pointer-sized words: the version (low 16 bits: 4 = the path-taking
 * entries take UTF-16 paths, any other value = paths in the ANSI code page,
 * UTF-8 on POSIX, the system's code page on Windows), seven functions and
 * five reserved words. */

typedef int32_t(ZEM_CALL *IOCreateFn)(const void *path, uint32_t mode, uint32_t creator, const void *base,
                                      uint32_t flags);
typedef int32_t(ZEM_CALL *IODeleteFn)(const void *path, int32_t arg);
typedef int32_t(ZEM_CALL *IOOpenFn)(const void *path, uint32_t mode, uint32_t creator, const void *base,
                                    uint32_t flags);
typedef int32_t(ZEM_CALL *IOCloseFn)(int32_t handle);
typedef int32_t(ZEM_CALL *IOWriteFn)(int32_t handle, const void *buffer, uint32_t count);
typedef int32_t(ZEM_CALL *IOReadFn)(int32_t handle, void *buffer, uint32_t count);
typedef int32_t(ZEM_CALL *IOSeekFn)(int32_t handle, int32_t offset, int32_t origin);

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

/* ---- entry points -------------------------------------------------------------
 *
 * Conventions of every entry point below:
 * - Pages are numbered from 1: page 1 is the directory the file's header
 *   points to. A range `first`..`last` includes both ends.
 * - A call on a document or page that fails also keeps its code as the
 *   document's last error (ZemTiffError), unless said otherwise; a success
 *   never clears it.
 * - The driver owns what it hands out (handles' tag lists, page tag lists,
 *   texts); the host frees only the handles it made, with ZemTiffFree and
 *   ZemTiffPageClose, and keeps every buffer it passes in.
 * - Calls on one document and its pages must not overlap; the driver starts
 *   no threads and takes no locks. */

/* Fills slots 0 to 22 of the host's `table` (kSlotNew .. kSlotGetFormatName)
 * and writes kZemInterfaceVersion (55) to *version. Always 0. Allocates
 * nothing, opens nothing; may be called any number of times. */
ZEM_API int32_t ZEM_CALL ZemIFSetup(uint32_t *version, ZemIFProc *table);
/* As ZemIFSetup, then each extended slot n (kSlotGetIOFnsW 23,
 * kSlotGetFormatNameW 24, kSlotSetIOFnsW 25) only when `slotCount`, the
 * number of slots the table holds, is greater than n; no slot past 25 is
 * written. Always 0. */
ZEM_API int32_t ZEM_CALL ZemIFSetupEx(uint32_t *version, ZemIFProc *table, int32_t slotCount);

/* Makes a document handle with a tag list of its own holding the document
 * properties (kProp..., with their defaults: kPropOpenMode 0x30000,
 * kPropOpenFlags 0x10002, kPropByteOrder 0x4949, kPropVersion 42,
 * kPropTagDataLimit 1000000, ...). 0 and the handle in *handle, or a
 * negative code (kErrNoMemory, an engine code) with nothing stored. The host
 * frees the handle with ZemTiffFree, which frees the tag list too. */
ZEM_API int32_t ZEM_CALL ZemTiffNew(TiffDoc **handle);
/* As ZemTiffNew, on the host's tag list `tags`, which stays the host's: the
 * handle adds kPropTagDataLimit, kPropIfdOffsets, kPropReserved681 and
 * kPropIfdEntryCounts to it and never frees it (the list must outlive the
 * handle). Document open needs kPropPath, kPropOpenMode, kPropCreator,
 * kPropBase and kPropOpenFlags in the list (kErrMissingProperty otherwise);
 * creating a file needs kPropByteOrder and kPropVersion. */
ZEM_API int32_t ZEM_CALL ZemTiffNew2(TiffDoc **handle, ZemtTagList *tags);
/* Closes what is open (as ZemTiffDocClose, whose result is lost), frees the
 * tag list when the handle made it, and frees the handle. 0; a null handle
 * is 0 too. The handle and every page handle of it are invalid afterwards. */
ZEM_API int32_t ZEM_CALL ZemTiffFree(TiffDoc *doc);
/* The document's last error: the code of the last failed call, 0 when none
 * failed. */
ZEM_API int32_t ZEM_CALL ZemTiffError(TiffDoc *doc);
/* The handle's tag list of document properties, owned by the handle (or by
 * the host that gave it to ZemTiffNew2). Properties are read and set with
 * the tag engine (zemtiffn.h): ZemtTagListFind(list, kPropPath) ... */
ZEM_API ZemtTagList *ZEM_CALL ZemTiffDocTags(TiffDoc *doc);

/* Opens the document named by kPropPath (a local path, a file:, http:,
 * https: or ftp: URL, read only, or a "mem:" path) through the handle's I/O
 * functions. kPropOpenFlags decides the access and what happens to a
 * missing file: with the default 0x10002 (read and write, kOpenFlagCreate)
 * A MISSING FILE IS CREATED with a TIFF header (kPropByteOrder,
 * kPropVersion) and no page, and removed again by the close when nothing
 * was added to it; kOpenFlagAlwaysCreate (with kOpenFlagCreate) replaces
 * an existing file by a new one; flags 0 open for reading and never create.
 * Only kPropOpenMode kOpenModeOrdinary or kOpenModeLegacy may create. 0, or
 * kErrNotTiff (not a TIFF file, another mode creating, kPropRefuseOpen set;
 * a refusal by kPropRefuseOpen is not kept as the last error),
 * kErrMissingProperty, kErrCannotOpen, kErrAccessDenied, kErrShortRead, ...;
 * on failure no file stays open. A handle serves one document: open another
 * on a new handle. */
ZEM_API int32_t ZEM_CALL ZemTiffDocOpen(TiffDoc *doc);
/* Closes every page still open (writing those opened for writing), then the
 * file. When pages were deleted and kPropRewrite (or the "Recompress"
 * setting) asks for it, or kPropRewrite is kRewriteAlways, the document is
 * first rewritten compactly into a temporary file that replaces it (at the
 * file a symbolic link names); a document left without pages is deleted.
 * 0, or the code of the rewrite or the replacement (the document then stays
 * as it was): kErrNotSupported for a document with other names (hard
 * links), which would keep the old pages; kErrDocumentChanged when another
 * handle wrote the document, or put another file in its place, between the
 * copy and the replacement, which would otherwise lose that edit;
 * kErrDocumentBusy when another handle held the writer lock past
 * kPropLockWait. Closing the file itself reports nothing. */
ZEM_API int32_t ZEM_CALL ZemTiffDocClose(TiffDoc *doc);
/* The number of pages, walking the whole chain of directories; or a
 * negative code (kErrShortRead, kErrSeekFailed, ...). */
ZEM_API int32_t ZEM_CALL ZemTiffDocPageCount(TiffDoc *doc);
/* Walks the chain as far as page `page` and returns the number of pages
 * known then: `page` or more when the page exists, fewer when the chain
 * ends before it (not an error). When `chainEnded` is not null it receives
 * 1 once the end of the chain has been met, else 0. A negative code when
 * reading fails. */
ZEM_API int32_t ZEM_CALL ZemTiffDocPageCheck(TiffDoc *doc, int32_t page, int32_t *chainEnded);
/* Moves pages `first`..`last` to stand before the page numbered `dest`
 * before the move; `dest` one past the last page moves them to the end.
 * Valid: 1 <= first <= last <= pages, 1 <= dest <= pages + 1, dest not
 * inside first..last (dest = last + 1 changes nothing); anything else is
 * kErrNoSuchPage. The file changes in place and page data never move; a
 * failure (kErrWriteFailed, kErrDiskFull, ...) leaves the document as it
 * was. 0 or a negative code. */
ZEM_API int32_t ZEM_CALL ZemTiffDocPageMove(TiffDoc *doc, int32_t first, int32_t last, int32_t dest);
/* Deletes pages `first`..`last` (1 <= first <= last <= pages, else
 * kErrNoSuchPage) by linking past them; their bytes stay in the file as
 * dead space until a rewrite on close (kPropRewrite). A failure leaves the
 * document as it was. 0 or a negative code. */
ZEM_API int32_t ZEM_CALL ZemTiffDocPageDelete(TiffDoc *doc, int32_t first, int32_t last);

/* Opens page `pageNumber` (from 1) and stores its handle in *page; the host
 * closes it with ZemTiffPageClose. `mode` bits 0-2:
 *   kPageModeRead     the existing page: its directory becomes the page's
 *                     tag list, values in host byte order, data larger than
 *                     kPropTagDataLimit left in the file (ZEMT_FLAG_IN_FILE);
 *                     a page past the last is kErrNoSuchPage, a page without
 *                     StripOffsets or TileOffsets kErrNoStrips;
 *   kPageModeInsert   a new page, to become page `pageNumber` (a number past
 *                     the last page appends);
 *   kPageModeReplace  a new page, to take the place of page `pageNumber`.
 * A new page starts with default tags (ImageWidth 2544, BitsPerSample 1,
 * Compression 1, XResolution 300/1, Software, ...) and its data go to the end
 * of the file. Bit kPageModeRaw takes the tags as the file has them, without
 * repairs and derived strip tags. Bit kPageModeCopy makes a new page that is
 * to be a copy of another (ZemTiffPageCopyTags): it starts without tags, and
 * its close settles and drops nothing. 0, or a negative code with nothing
 * stored: kErrNoSuchPage (also for a page number below 1), kErrInvalidHandle
 * (a null `page`), kErrNoMemory, kErr2GBLimit (a new page in a file of 2 GB),
 * read errors. */
ZEM_API int32_t ZEM_CALL ZemTiffPageOpen(TiffDoc *doc, TiffPage **page, int32_t pageNumber, uint32_t mode);
/* Rewinds the page's data: the next ZemTiffPageRead starts again at its
 * first strip. 0; kErrInvalidHandle for a null page. */
ZEM_API int32_t ZEM_CALL ZemTiffPageReset(TiffPage *page);
/* Closes the page and frees its handle, whatever the result. A page read and
 * not changed is only freed; a new or changed page has its tags settled,
 * its directory written and linked into the chain (inserted, appended or
 * replacing), all so that a failure leaves the document as it was. 0, or a
 * negative code, also kept as the last error. */
ZEM_API int32_t ZEM_CALL ZemTiffPageClose(TiffPage *page);
/* The page's tag list, owned by the page until it is closed; the host reads
 * and changes tags in it with the tag engine. Null for a null page. */
ZEM_API ZemtTagList *ZEM_CALL ZemTiffPageTags(TiffPage *page);
/* Delivers the page's data as stored (still compressed), strip by strip (or
 * tile by tile), into `buffer` of `size` bytes:
 *   > 0  that many bytes were stored at the start of the buffer;
 *   0    nothing stored: `size` was 0, or the next strip begins (for tiles,
 *        a second 0 may follow at a tile boundary);
 *   -1   nothing stored and the data are exhausted or reading failed: the
 *        last error (ZemTiffError) is kErrDataExhausted at the end, another
 *        code for a failure (kErrInvalidHandle for a null buffer with a
 *        size, kErrSeekFailed, kErrShortRead, ...).
 * Old-style JPEG pages come with their stream prefix and restart markers. */
ZEM_API int32_t ZEM_CALL ZemTiffPageRead(TiffPage *page, void *buffer, uint32_t size);
/* Appends `count` bytes of coded data from `buffer` to the current strip of
 * a page opened for writing; a call with `count` 0 ends the strip (the next
 * bytes begin another). `count`, 0 for `count` 0, or -1 with the code as the
 * last error (kErrWriteFailed for a null buffer, kErrDiskFull, kErr2GBLimit
 * when the file would pass 2^31 - 1 bytes, ...). StripOffsets and
 * StripByteCounts follow what is written. */
ZEM_API int32_t ZEM_CALL ZemTiffPageWrite(TiffPage *page, const void *buffer, uint32_t count);
/* Values of one of the page's tags. For a tag held in memory, as
 * ZemtTagGetValues (tag, first, type, count, buffer): `count` values from
 * index `first`, converted to `type`. For a tag whose data stay in the file
 * (ZEMT_FLAG_IN_FILE), `first` and `count` are a byte offset into the data
 * and a number of bytes, `type` is not used, and the bytes are read from the
 * file with the values they hold in host byte order (a value the range cuts
 * is put in order whole, then cut). 0, or a negative code
 * (engine codes, kErrSeekFailed, kErrShortRead, kErrInvalidHandle). */
ZEM_API int32_t ZEM_CALL ZemTiffPageGetData(TiffPage *page, ZemtTag *tag, uint32_t first, uint32_t type, uint32_t count,
                                            void *buffer);

/* The driver's display name ("TIFF (*.TIF)", localised), with its
 * terminator, into `buffer`, which must hold it; 0. A null buffer gives
 * kErrInvalidHandle. */
ZEM_API int32_t ZEM_CALL ZemTiffGetName(char *buffer);
/* Installs the host's I/O table (13 words copied from `table`, none
 * checked): from then on every create, open, read, write, seek, close and
 * delete of the document goes through it, with paths in UTF-16 when the low
 * 16 bits of its version are kIOFnsWide, in the ANSI code page (UTF-8 here)
 * otherwise. Install it before ZemTiffDocOpen. 0. ZemTiffSetIOFnsW is the
 * same entry point under a second name. */
ZEM_API int32_t ZEM_CALL ZemTiffSetIOFns(TiffDoc *doc, const IOFns *table);
ZEM_API int32_t ZEM_CALL ZemTiffSetIOFnsW(TiffDoc *doc, const IOFns *table);
/* Copies the handle's I/O table into *table. While the default table is in
 * use, its ANSI view (version kIOFnsAnsi, path-taking entries that take
 * ANSI paths); a table the host installed, word for word. 0. */
ZEM_API int32_t ZEM_CALL ZemTiffGetIOFns(TiffDoc *doc, IOFns *table);
/* Copies the handle's I/O table into *table as held: the default one is
 * version kIOFnsWide. 0. */
ZEM_API int32_t ZEM_CALL ZemTiffGetIOFnsW(TiffDoc *doc, IOFns *table);
/* The format catalogue: the arguments go to the tag engine's ZemtFormatCount,
 * ZemtFormatName and GetFormatNameProcExW (zemtiffn.h gives their meaning).
 * When the loaded engine is older than 51.180 the user is warned, the count
 * is 0 (with 0 in *a3) and the names give kErrEngineTooOld; the wide form
 * gives kErrNotSupported when the engine offers none. */
ZEM_API int32_t ZEM_CALL ZemTiffGetFormatCount(uintptr_t a1, uintptr_t a2, uint16_t *a3);
ZEM_API int32_t ZEM_CALL ZemTiffGetFormatName(uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4, uintptr_t a5);
ZEM_API int32_t ZEM_CALL ZemTiffGetFormatNameW(uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4, uintptr_t a5);

/* Not in the entry table: the English text of `code`, any code an entry point
 * returns (the kErr... codes above and the tag engine's ZEMT_E_... codes).
 * The text is static, owned by the driver, never null; a code the driver
 * does not return gives "unknown error". A host looks it up by name. */
ZEM_API const char *ZEM_CALL ZemTiffErrorText(int32_t code);

/* Not in the entry table: an edit batch, several edits made as one. Between
 * Begin and Commit, page closes, moves and deletes of the document write
 * only into room that no reader of the file reaches, and the handle sees
 * the document as the edits leave it; Commit makes all of them visible with
 * one write, after a flush (kPropSync). Abort, a failure of Commit, a
 * ZemTiffDocClose without Commit, or a process that dies before it, leaves
 * the document as it was. The batch holds the document's writer lock from
 * Begin to its end: other handles' edits wait for it (kPropLockWait) or fail
 * with kErrDocumentBusy. Begin: 0, or kErrEditBatch (one is open already),
 * kErrDocumentBusy, kErrDocumentChanged (another writer changed the document
 * since this handle read it: the pages are indexed anew, Begin again),
 * kErrWriteFailed (the file can only be read). An edit of the batch that
 * fails after changing it leaves the batch able only to abort: later edits
 * and Commit return its code. Commit and Abort: 0, or kErrEditBatch when no
 * batch is open, or the code that stopped the commit. A host looks them up
 * by name. */
ZEM_API int32_t ZEM_CALL ZemTiffDocEditBegin(TiffDoc *doc);
ZEM_API int32_t ZEM_CALL ZemTiffDocEditCommit(TiffDoc *doc);
ZEM_API int32_t ZEM_CALL ZemTiffDocEditAbort(TiffDoc *doc);

/* Not in the entry table: overwrites with zeros, and flushes, every byte of
 * the file past the header that no page of the document uses (its
 * directories, their values out of line, its strips or tiles, old-style JPEG
 * streams and tables, and the same of the directories its pages point at):
 * the dead space deleted pages left. Bytes reached only through an offset in
 * a tag the driver does not know count as unused. With kPropWipe set, every
 * page delete does the same for what only the deleted pages used, once the
 * delete is made (a failure of that wipe is kErrNotWiped, with the pages
 * deleted). An edit whose flush after its visible write fails (kPropSync 2)
 * is made all the same and answers kErrNotFlushed.
 * The number of bytes zeroed, or kErrEditBatch within a batch, or the code of
 * the lock or of an I/O call. A host looks it up by name. */
ZEM_API int32_t ZEM_CALL ZemTiffDocWipe(TiffDoc *doc);

/* Not in the entry table: makes the new page `to` (opened to insert or
 * replace, with kPageModeCopy) a copy of the page `from`, of this document or
 * another. Every tag of `from` is copied with its values and its type (data
 * left in the file fetched), and `to` holds those tags and no others: its
 * close writes them as they are, settling and dropping nothing. Its
 * StripOffsets and StripByteCounts (or tile arrays) keep their length with
 * every piece empty, for the pieces that
 * ZemTiffPageRead of `from` hands to ZemTiffPageWrite of `to`; from this call
 * on, `from` delivers its pieces exactly as stored (no JPEG stream or restart
 * markers made up in front of or between them). Free space (FreeOffsets,
 * FreeByteCounts) stays behind. Every block a tag points at (kOffsetTags of
 * the vocabulary: sub-directories such as SubIFDs, Exif, GPS and
 * interoperability, recursively with their own values and pieces; old-style
 * JPEG tables and interchange stream) is read now and written by the close of
 * `to`, in `to`'s byte order, with the tags' values set to the new offsets;
 * a block within one of the page's own pieces goes where that piece goes.
 * 0; or kErrBlockOutsideFile, kErrBlockLoop, kErrBlockBound (the tag is left
 * in kPropBlockTag of `from`'s document), kErrNotSupported (`to` is not a new
 * page opened with kPageModeCopy), kErrInvalidHandle, or the code of a read
 * or of the tag engine. After a failure the close of `to` writes nothing and
 * returns the code. A host looks it up by name. */
ZEM_API int32_t ZEM_CALL ZemTiffPageCopyTags(TiffPage *from, TiffPage *to);

/* Appends pages of the open document `from` to the open document `to`, as
 * the rewrite on close copies them: pages[0] .. pages[count - 1] (numbers of
 * `from`, from 1, in the order given) become the pages after the last page
 * of `to`. Each page is opened raw, copied with ZemTiffPageCopyTags (its tags
 * and every block they point at), its data as stored (from file to file when
 * both documents are local files of the default I/O functions) and its
 * directory after its data. Walks `from`'s chain only as far as the pages
 * named. 0; or the code of the first page that failed (kErrNoSuchPage for a
 * number past the end of the chain, a kErrBlock... code with the tag in
 * kPropBlockTag of `from`), the pages before it copied; kErrInvalidHandle for
 * a null or unopened handle, `to` equal to `from`, or no list. A host looks
 * it up by name. */
ZEM_API int32_t ZEM_CALL ZemTiffDocCopyPages(TiffDoc *to, TiffDoc *from, const int32_t *pages, int32_t count);

/* Function types of the table's slots, for hosts that call through it. */
typedef int32_t(ZEM_CALL *ZemTiffNewFn)(TiffDoc **);
typedef int32_t(ZEM_CALL *ZemTiffNew2Fn)(TiffDoc **, ZemtTagList *);
typedef int32_t(ZEM_CALL *ZemTiffDocFn)(TiffDoc *);
typedef ZemtTagList *(ZEM_CALL *ZemTiffDocTagsFn)(TiffDoc *);
typedef int32_t(ZEM_CALL *ZemTiffDocPageCheckFn)(TiffDoc *, int32_t, int32_t *);
typedef int32_t(ZEM_CALL *ZemTiffDocPageMoveFn)(TiffDoc *, int32_t, int32_t, int32_t);
typedef int32_t(ZEM_CALL *ZemTiffDocPageDeleteFn)(TiffDoc *, int32_t, int32_t);
typedef int32_t(ZEM_CALL *ZemTiffPageOpenFn)(TiffDoc *, TiffPage **, int32_t, uint32_t);
typedef int32_t(ZEM_CALL *ZemTiffPageFn)(TiffPage *);
typedef ZemtTagList *(ZEM_CALL *ZemTiffPageTagsFn)(TiffPage *);
typedef int32_t(ZEM_CALL *ZemTiffPageReadFn)(TiffPage *, void *, uint32_t);
typedef int32_t(ZEM_CALL *ZemTiffPageWriteFn)(TiffPage *, const void *, uint32_t);
typedef int32_t(ZEM_CALL *ZemTiffPageGetDataFn)(TiffPage *, ZemtTag *, uint32_t, uint32_t, uint32_t, void *);
typedef int32_t(ZEM_CALL *ZemTiffGetNameFn)(char *);
typedef int32_t(ZEM_CALL *ZemTiffSetIOFnsFn)(TiffDoc *, const IOFns *);
typedef int32_t(ZEM_CALL *ZemTiffGetIOFnsFn)(TiffDoc *, IOFns *);
typedef int32_t(ZEM_CALL *ZemTiffGetFormatCountFn)(uintptr_t, uintptr_t, uint16_t *);
typedef int32_t(ZEM_CALL *ZemTiffGetFormatNameFn)(uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t);
typedef int32_t(ZEM_CALL *ZemIFSetupExFn)(uint32_t *, ZemIFProc *, int32_t);
typedef const char *(ZEM_CALL *ZemTiffErrorTextFn)(int32_t);
typedef int32_t(ZEM_CALL *ZemTiffDocEditFn)(TiffDoc *);
typedef int32_t(ZEM_CALL *ZemTiffDocWipeFn)(TiffDoc *);
typedef int32_t(ZEM_CALL *ZemTiffPageCopyTagsFn)(TiffPage *, TiffPage *);
typedef int32_t(ZEM_CALL *ZemTiffDocCopyPagesFn)(TiffDoc *, TiffDoc *, const int32_t *, int32_t);

#ifdef __cplusplus
}
#endif

#endif
