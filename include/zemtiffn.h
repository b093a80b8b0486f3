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

#if defined(_WIN32)
#define ZEMT_API __declspec(dllexport)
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
ZEMT_API int32_t ZemtTagListNew(ZemtTagList **out);
ZEMT_API int32_t ZemtTagListFree(ZemtTagList *list);
ZEMT_API int32_t ZemtTagListAdd(ZemtTagList *list, ZemtTag *tag);
ZEMT_API ZemtTag *ZemtTagListFind(ZemtTagList *list, uint32_t id);
ZEMT_API int32_t ZemtTagListCount(ZemtTagList *list);
ZEMT_API ZemtTag *ZemtTagListGetAt(ZemtTagList *list, int32_t index);

/* Tags. A new tag holds one value, 0. ZemtTagNew returns null when out of
 * memory. ZemtTagFree frees a tag that was never added to a list; a tag in a
 * list is left alone (ZEMT_E_ARG). ASCII tags keep each value as a UTF-16
 * unit, so a UTF-16 text set into one (flag 0x10) reads back whole as type 7;
 * read as ASCII, each unit gives its low byte. */
ZEMT_API ZemtTag *ZemtTagNew(uint32_t id, uint32_t type, uint32_t flags);
ZEMT_API int32_t ZemtTagFree(ZemtTag *tag);
ZEMT_API int32_t ZemtTagGetId(ZemtTag *tag, uint32_t *id);
ZEMT_API int32_t ZemtTagGetType(ZemtTag *tag, uint32_t *type);
ZEMT_API int32_t ZemtTagGetFlags(ZemtTag *tag, uint32_t *flags);
ZEMT_API int32_t ZemtTagSetFlags(ZemtTag *tag, uint32_t flags);
ZEMT_API int32_t ZemtTagGetCount(ZemtTag *tag, uint32_t *count);

/* Keeps the first `count` values. Raising the count above the values held
 * allocates nothing: values past those held read as 0 (a RATIONAL as 0/0). */
ZEMT_API int32_t ZemtTagSetCount(ZemtTag *tag, uint32_t count);

/* Reads `count` values from index `first`, converted to `type`, into buf.
 * Fails (nonzero) when first lies past the last value or first + count
 * passes the count. */
ZEMT_API int32_t ZemtTagGetValues(ZemtTag *tag, uint32_t first, uint32_t type, uint32_t count, void *buf);

/* Writes `count` values of `type` from buf at index `first`, converted to the
 * tag's own type. first may equal the count (the tag grows); first past the
 * count fails. ASCII with count 0 takes the text up to its NUL, NUL
 * included, and the tag then ends after it; type 7 with count 0 does the same
 * with a UTF-16 text. Values are held up to 256 MiB per tag: a write that
 * would need more (far past the values held of a tag with a raised count)
 * fails with ZEMT_E_NOMEM, an end past 2^32 - 1 values with ZEMT_E_ARG; a
 * failed write changes nothing. Sets flag 4. */
ZEMT_API int32_t ZemtTagSetValues(ZemtTag *tag, uint32_t first, uint32_t type, uint32_t count, const void *buf);

/* First value as 32 bits; a tag with no values reads as 0 and fails. */
ZEMT_API int32_t ZemtTagGetLong(ZemtTag *tag, uint32_t *value);
/* Exactly this one value (count 1), converted to the tag's type. The 32 bits
 * are also kept whole until value 0 is written again: GetLong and reads of
 * value 0 in another type give them back even when the tag's type is
 * narrower (the single value of a tag whose data stay in the file is their
 * offset, whatever the type). Sets flag 4. */
ZEMT_API int32_t ZemtTagSetLong(ZemtTag *tag, uint32_t value);

/* A saved copy of one tag's values and count. A second snapshot replaces the
 * first; rollback restores the copy and drops it; rollback and commit without
 * a copy fail with ZEMT_E_ARG. */
ZEMT_API int32_t ZemtTagSnapshot(ZemtTag *tag);
ZEMT_API int32_t ZemtTagRollback(ZemtTag *tag);
ZEMT_API int32_t ZemtTagCommit(ZemtTag *tag);

/* Length of the tag's text: the number of values before its first value 0
 * (for a tag of type 7, its UTF-16 units before the terminator). */
ZEMT_API int32_t ZemtTagUnicodeGetCount(ZemtTag *tag, uint32_t *count);

#ifdef __cplusplus
}
#endif

#endif
