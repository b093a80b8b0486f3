/*
 * zemtiffn.h - the suite's tag engine: ordered lists of tags, each tag an id,
 * a TIFF field type, a flag word and an array of values.
 *
 * Results are 0 (or a count) on success and negative on failure. A null list
 * or tag always fails with ZEMT_E_NULL and changes nothing.
 *
 * Value types (the `type` of a tag, and the type a caller asks values in):
 *   1 BYTE, 2 ASCII, 3 SHORT, 4 LONG, 5 RATIONAL (two LONGs), 6 SBYTE,
 *   7 UTF-16 code units (2 bytes each; the engine's own text type),
 *   8 SSHORT, 9 SLONG, 10 SRATIONAL, 11 FLOAT, 12 DOUBLE, 13 IFD.
 *   Any other type number holds values of one byte.
 *   Asking for type 0 means "in the tag's own type", copied as stored.
 * Integer types convert to each other by value; a RATIONAL asked as an
 * integer gives numerator / denominator (0 when the denominator is 0); an
 * integer asked as RATIONAL gives value / 1.
 */
#ifndef ZEMTIFFN_H
#define ZEMTIFFN_H

#include <stdint.h>

#include "zemcall.h"

/* On Windows zemtiffn.dll exports its tag, list and format functions by
 * number alone: a host that does not link its import library finds each with
 * GetProcAddress(module, MAKEINTRESOURCEA(ZEMT_ORDINAL_<name>)), the number
 * defined below its declaration. ZemtTagUnicodeGetCount and
 * GetFormatNameProcExW are exported by name as well. The numbers are those
 * of the library's module definition file (cmake/zemtiffn.def), which the
 * build holds against this header. */
#if defined(_WIN32)
#define ZEMT_API
#else
#define ZEMT_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ZemtTagList ZemtTagList;
typedef struct ZemtTag ZemtTag;

enum {
  ZEMT_OK = 0,
  ZEMT_E_NULL = -20001,  /* null list, tag or buffer */
  ZEMT_E_RANGE = -20002, /* first value lies past the last value, or index out of range */
  ZEMT_E_NOMEM = -20003, /* allocation failed */
  ZEMT_E_ARG = -20004    /* an argument the call cannot take (a count too large, ...) */
};

enum {
  ZEMT_TYPE_BYTE = 1,
  ZEMT_TYPE_ASCII = 2,
  ZEMT_TYPE_SHORT = 3,
  ZEMT_TYPE_LONG = 4,
  ZEMT_TYPE_RATIONAL = 5,
  ZEMT_TYPE_SBYTE = 6,
  ZEMT_TYPE_UTF16 = 7,
  ZEMT_TYPE_SSHORT = 8,
  ZEMT_TYPE_SLONG = 9,
  ZEMT_TYPE_SRATIONAL = 10,
  ZEMT_TYPE_FLOAT = 11,
  ZEMT_TYPE_DOUBLE = 12,
  ZEMT_TYPE_IFD = 13
};

/* Flag bits the driver gives meaning to; the engine itself sets only 4. */
enum {
  ZEMT_FLAG_WRITE = 1,     /* written into the directory */
  ZEMT_FLAG_FROM_FILE = 2, /* created from an entry of a file */
  ZEMT_FLAG_CHANGED = 4,   /* values changed; set by SetValues, SetLong, SetCount */
  ZEMT_FLAG_IN_FILE = 8,   /* data left in the file; the single value is their offset */
  ZEMT_FLAG_UTF16 = 0x10   /* the values are a UTF-16 text */
};

/* Bytes of one value of `type` as the engine holds it and hands it out
 * (type 7 is the engine's UTF-16 unit); any other type number one byte. A
 * host sizes the buffer of ZemtTagGetValues with it. */
static inline uint32_t ZemtTypeSize(uint32_t type) {
  switch (type) {
    case ZEMT_TYPE_SHORT:
    case ZEMT_TYPE_UTF16:
    case ZEMT_TYPE_SSHORT: return 2;
    case ZEMT_TYPE_LONG:
    case ZEMT_TYPE_SLONG:
    case ZEMT_TYPE_FLOAT:
    case ZEMT_TYPE_IFD: return 4;
    case ZEMT_TYPE_RATIONAL:
    case ZEMT_TYPE_SRATIONAL:
    case ZEMT_TYPE_DOUBLE: return 8;
    default: return 1;
  }
}

/* Lists. A list owns the tags added to it and keeps them in the order added.
 * A tag has one owner: adding a tag that is already in a list fails with
 * ZEMT_E_ARG. */
/* A new, empty list in *out (ZEMT_E_NULL for a null out, ZEMT_E_NOMEM); the
 * caller frees it with ZemtTagListFree. A list a driver hands out (a
 * document's or a page's) is the driver's: never free it. */
ZEMT_API int32_t ZEM_CALL ZemtTagListNew(ZemtTagList **out);
#define ZEMT_ORDINAL_ZemtTagListNew 18
/* Frees the list and every tag in it. */
ZEMT_API int32_t ZEM_CALL ZemtTagListFree(ZemtTagList *list);
#define ZEMT_ORDINAL_ZemtTagListFree 19
/* Appends `tag`; the list owns it from then on. */
ZEMT_API int32_t ZEM_CALL ZemtTagListAdd(ZemtTagList *list, ZemtTag *tag);
#define ZEMT_ORDINAL_ZemtTagListAdd 21
/* The first tag of `id`, or null when the list has none (or is null). The
 * tag stays the list's. */
ZEMT_API ZemtTag *ZEM_CALL ZemtTagListFind(ZemtTagList *list, uint32_t id);
#define ZEMT_ORDINAL_ZemtTagListFind 20
/* The number of tags, or ZEMT_E_NULL. */
ZEMT_API int32_t ZEM_CALL ZemtTagListCount(ZemtTagList *list);
#define ZEMT_ORDINAL_ZemtTagListCount 23
/* The tag at `index` from 0, in the order added; null past the end. */
ZEMT_API ZemtTag *ZEM_CALL ZemtTagListGetAt(ZemtTagList *list, int32_t index);
#define ZEMT_ORDINAL_ZemtTagListGetAt 24

/* Tags. A new tag holds one value, 0. ZemtTagNew returns null when out of
 * memory. ZemtTagFree frees a tag that was never added to a list; a tag in a
 * list is left alone (ZEMT_E_ARG). ASCII tags keep each value as a UTF-16
 * unit, so a UTF-16 text set into one (flag 0x10) reads back whole as type 7;
 * read as ASCII, each unit gives its low byte. */
ZEMT_API ZemtTag *ZEM_CALL ZemtTagNew(uint32_t id, uint32_t type, uint32_t flags);
#define ZEMT_ORDINAL_ZemtTagNew 2
ZEMT_API int32_t ZEM_CALL ZemtTagFree(ZemtTag *tag);
#define ZEMT_ORDINAL_ZemtTagFree 3
/* The tag's id, type (ZEMT_TYPE_...), flag word (ZEMT_FLAG_...) and count of
 * values into the caller's word; ZEMT_E_NULL for a null tag or word. */
ZEMT_API int32_t ZEM_CALL ZemtTagGetId(ZemtTag *tag, uint32_t *id);
#define ZEMT_ORDINAL_ZemtTagGetId 8
ZEMT_API int32_t ZEM_CALL ZemtTagGetType(ZemtTag *tag, uint32_t *type);
#define ZEMT_ORDINAL_ZemtTagGetType 9
ZEMT_API int32_t ZEM_CALL ZemtTagGetFlags(ZemtTag *tag, uint32_t *flags);
#define ZEMT_ORDINAL_ZemtTagGetFlags 10
/* Replaces the flag word; the values stay as they are. */
ZEMT_API int32_t ZEM_CALL ZemtTagSetFlags(ZemtTag *tag, uint32_t flags);
#define ZEMT_ORDINAL_ZemtTagSetFlags 14
ZEMT_API int32_t ZEM_CALL ZemtTagGetCount(ZemtTag *tag, uint32_t *count);
#define ZEMT_ORDINAL_ZemtTagGetCount 11

/* Keeps the first `count` values. Raising the count above the values held
 * allocates nothing: values past those held read as 0 (a RATIONAL as 0/0). */
ZEMT_API int32_t ZEM_CALL ZemtTagSetCount(ZemtTag *tag, uint32_t count);
#define ZEMT_ORDINAL_ZemtTagSetCount 15

/* Reads `count` values from index `first`, converted to `type`, into buf.
 * Fails (nonzero) when first lies past the last value or first + count
 * passes the count. */
ZEMT_API int32_t ZEM_CALL ZemtTagGetValues(ZemtTag *tag, uint32_t first, uint32_t type, uint32_t count, void *buf);
#define ZEMT_ORDINAL_ZemtTagGetValues 12

/* Writes `count` values of `type` from buf at index `first`, converted to the
 * tag's own type. first may equal the count (the tag grows); first past the
 * count fails. ASCII with count 0 takes the text up to its NUL, NUL
 * included, and the tag then ends after it; type 7 with count 0 does the same
 * with a UTF-16 text. Values are held up to 256 MiB per tag: a write that
 * would need more (far past the values held of a tag with a raised count)
 * fails with ZEMT_E_NOMEM, an end past 2^32 - 1 values with ZEMT_E_ARG; a
 * failed write changes nothing. Sets flag 4. */
ZEMT_API int32_t ZEM_CALL ZemtTagSetValues(ZemtTag *tag, uint32_t first, uint32_t type, uint32_t count,
                                           const void *buf);
#define ZEMT_ORDINAL_ZemtTagSetValues 16

/* First value as 32 bits; a tag with no values reads as 0 and fails. */
ZEMT_API int32_t ZEM_CALL ZemtTagGetLong(ZemtTag *tag, uint32_t *value);
#define ZEMT_ORDINAL_ZemtTagGetLong 13
/* Exactly this one value (count 1), converted to the tag's type. The 32 bits
 * are also kept whole until value 0 is written again: GetLong and reads of
 * value 0 in another type give them back even when the tag's type is
 * narrower (the single value of a tag whose data stay in the file is their
 * offset, whatever the type). Sets flag 4. */
ZEMT_API int32_t ZEM_CALL ZemtTagSetLong(ZemtTag *tag, uint32_t value);
#define ZEMT_ORDINAL_ZemtTagSetLong 17

/* A saved copy of one tag's values and count. A second snapshot replaces the
 * first; rollback restores the copy and drops it; rollback and commit without
 * a copy fail with ZEMT_E_ARG. */
ZEMT_API int32_t ZEM_CALL ZemtTagSnapshot(ZemtTag *tag);
#define ZEMT_ORDINAL_ZemtTagSnapshot 4
ZEMT_API int32_t ZEM_CALL ZemtTagRollback(ZemtTag *tag);
#define ZEMT_ORDINAL_ZemtTagRollback 5
ZEMT_API int32_t ZEM_CALL ZemtTagCommit(ZemtTag *tag);
#define ZEMT_ORDINAL_ZemtTagCommit 6

/* Length of the tag's text: the number of values before its first value 0
 * (for a tag of type 7, its UTF-16 units before the terminator). */
ZEMT_API int32_t ZEM_CALL ZemtTagUnicodeGetCount(ZemtTag *tag, uint32_t *count);
#define ZEMT_ORDINAL_ZemtTagUnicodeGetCount 25

/* ---- format services ---------------------------------------------------------
 * A file driver describes the formats it writes in a table of its own and
 * hands it to these calls with each question of its host; the engine reads the
 * table and answers. A host fills a save dialog with them: the formats, each
 * format's pixel types, each pixel type's compressions, their display names,
 * and for the choice the user makes the tags a page of that kind carries.
 *
 * The table's layout is fixed: the engine and every driver of the suite share
 * it, and on a 32-bit build each record is exactly as many bytes as given
 * (pointers widen on 64-bit builds). Entries whose counts pass the room of
 * their arrays, a missing name, or a name block without its terminators make
 * the call fail with ZEMT_E_ARG; nothing is read past the records. */

enum { ZEMT_FORMAT_MAX_IMAGE_TYPES = 16, ZEMT_FORMAT_MAX_COMPRESSIONS = 16, ZEMT_FORMAT_MAX_ENTRIES = 64 };

/* 8 bytes on a 32-bit build: a compression's display name and its code. */
typedef struct ZemtCompressionEntry {
  const char *name;
  uint32_t code;
} ZemtCompressionEntry;

/* 144 bytes on a 32-bit build: a pixel type the format can be written in. */
typedef struct ZemtImageTypeEntry {
  uint32_t first; /* 1 in the entry's first record, the pixel type offered first */
  const char *name;
  uint32_t code;
  uint32_t compressionCount;
  ZemtCompressionEntry compressions[ZEMT_FORMAT_MAX_COMPRESSIONS];
} ZemtImageTypeEntry;

/* 2332 bytes on a 32-bit build: one format. The name block is a list of
 * zero-terminated ANSI strings closed by an empty one, nameBlockLength bytes
 * with every terminator: the display name, then the file pattern. */
typedef struct ZemtFormatEntry {
  uint16_t header1;
  uint16_t header2;
  uint32_t nameBlockLength;
  const char *nameBlock;
  uint32_t formatId; /* what a host asks for when it creates a document of this format */
  uint32_t header3;
  uint32_t flags;
  uint32_t imageTypeCount;
  ZemtImageTypeEntry imageTypes[ZEMT_FORMAT_MAX_IMAGE_TYPES];
} ZemtFormatEntry;

/* The choice the engine hands the driver's describe callback. */
typedef struct ZemtFormatSelection {
  uint32_t format;      /* index of the format in the table, from 0 */
  uint32_t imageType;   /* index of the pixel type in the format, from 0 */
  uint32_t compression; /* index of the compression in the pixel type, from 0 */
  uint32_t formatId;
  uint32_t flags;           /* the format's flag word */
  uint32_t imageTypeCode;   /* at byte offset 20 */
  uint32_t compressionCode; /* at byte offset 24 */
} ZemtFormatSelection;

/* 76 bytes: the tags (id, value) a page of the chosen kind carries; only the
 * first `count` pairs are valid. */
typedef struct ZemtFormatDescriptor {
  uint32_t count;
  struct {
    uint32_t id;
    uint32_t value;
  } pairs[9];
} ZemtFormatDescriptor;

typedef int32_t (ZEM_CALL *ZemtFormatDescribeFn)(const ZemtFormatSelection *selection, uintptr_t reserved,
                                                 ZemtFormatDescriptor *descriptor);

/* A choice names one item of the table by its indexes from 0: the format in
 * bits 0-7, the pixel type in bits 8-15, the compression in bits 16-23. Bits
 * above are 0. */
#define ZEMT_FORMAT_CHOICE(format, imageType, compression) \
  ((uintptr_t)(format) | ((uintptr_t)(imageType) << 8) | ((uintptr_t)(compression) << 16))

/* What ZemtFormatCount counts. */
enum {
  ZEMT_FORMAT_COUNT_FORMATS = 0,     /* the table's formats; the choice is ignored */
  ZEMT_FORMAT_COUNT_IMAGE_TYPES = 1, /* the pixel types of the chosen format */
  ZEMT_FORMAT_COUNT_COMPRESSIONS = 2 /* the compressions of the chosen pixel type */
};

/* What ZemtFormatName gives for a choice. */
enum {
  ZEMT_FORMAT_NAME = 0,             /* the format's display name; code: the format id */
  ZEMT_FORMAT_PATTERN = 1,          /* the format's file pattern; code: the format id */
  ZEMT_FORMAT_IMAGE_TYPE_NAME = 2,  /* the pixel type's display name; code: the pixel type code */
  ZEMT_FORMAT_COMPRESSION_NAME = 3, /* the compression's display name; code: the compression code */
  ZEMT_FORMAT_DESCRIPTOR = 4        /* the descriptor of the choice; code: the compression code */
};

/* The number of items at `level` (ZEMT_FORMAT_COUNT_*) below `choice`, or a
 * negative code (ZEMT_E_RANGE for an index past the items there). When
 * `preferred` is not null it receives the index of the item to offer first:
 * for pixel types the record whose first flag is 1, otherwise 0. */
ZEMT_API int32_t ZEM_CALL ZemtFormatCount(uintptr_t level, uintptr_t choice, uint16_t *preferred, int32_t entries,
                                          const ZemtFormatEntry *table);
#define ZEMT_ORDINAL_ZemtFormatCount 78

/* The item `what` (ZEMT_FORMAT_*) of `choice`. A name goes into `buffer` cut to
 * `size` bytes with its terminator, and the result is its whole length in
 * bytes, terminator not counted, so that a call with size 0 (or a null buffer)
 * asks for the room a name needs. The descriptor is made by `describe` and
 * copied into a buffer of at least sizeof(ZemtFormatDescriptor) bytes; the
 * result is its count. When `code` is not null it receives the item's code. */
ZEMT_API int32_t ZEM_CALL ZemtFormatName(uintptr_t what, uintptr_t choice, void *buffer, uintptr_t size, uint32_t *code,
                                         int32_t entries, const ZemtFormatEntry *table, ZemtFormatDescribeFn describe);
#define ZEMT_ORDINAL_ZemtFormatName 79

/* Looked up by name ("GetFormatNameProcExW"): ZemtFormatName with a choice of
 * text form. wide 1: names come as UTF-16, size and result count UTF-16 units
 * (the descriptor is the same); wide 0: as ZemtFormatName. */
typedef int32_t (ZEM_CALL *ZemtFormatNameExFn)(uintptr_t what, uintptr_t choice, void *buffer, uintptr_t size,
                                               uint32_t *code, int32_t entries, const ZemtFormatEntry *table,
                                               ZemtFormatDescribeFn describe, uint32_t wide);
ZEMT_API int32_t ZEM_CALL GetFormatNameProcExW(uintptr_t what, uintptr_t choice, void *buffer, uintptr_t size,
                                               uint32_t *code, int32_t entries, const ZemtFormatEntry *table,
                                               ZemtFormatDescribeFn describe, uint32_t wide);
#define ZEMT_ORDINAL_GetFormatNameProcExW 80

#ifdef __cplusplus
}
#endif

#endif
