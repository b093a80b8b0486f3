/*
 * zemlocn.h - the suite's localisation library: the text to show for an
 * English key, in the user's language.
 *
 * Texts come from the message catalogue of the "zemsuite" domain for the
 * language that the process's locale (and $LANGUAGE) names. The library binds
 * the domain to the locale folder it was installed with when it is loaded; a
 * host that keeps its catalogues elsewhere binds the domain itself
 * (bindtextdomain) after loading. Where no catalogue or no entry exists, the
 * text of a key is the key itself.
 *
 * Texts are ANSI text: UTF-8 on POSIX, the system's code page on Windows,
 * where the library carries no catalogues and every key is its own text.
 * Every copy into a caller's buffer is cut to the buffer's size, terminator
 * included, at a character boundary.
 */
#ifndef ZEMLOCN_H
#define ZEMLOCN_H

#include <stdint.h>

#include "zemcall.h"

/* On Windows zemlocn.dll exports its functions by number alone: a host that
 * does not link its import library finds each with
 * GetProcAddress(module, MAKEINTRESOURCEA(ZEML_ORDINAL_<name>)), the number
 * defined below its declaration. The numbers are those of the library's
 * module definition file (cmake/zemlocn.def), which the build holds against
 * this header. */
#if defined(_WIN32)
#define ZEML_API
#else
#define ZEML_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Length in bytes, terminator not counted, of the text LocTextGet gives for
 * `key`; 0 for a null key. */
ZEML_API int32_t ZEM_CALL LocTextLength(const char *key);
#define ZEML_ORDINAL_LocTextLength 71

/* Copies the text of `key` into `buffer` (at most `size` bytes with the
 * terminator) and returns the buffer; with a null buffer or size 0 it copies
 * nothing and returns the text itself, which lives as long as the process.
 * A null key gives "". */
ZEML_API const char *ZEM_CALL LocTextGet(char *buffer, const char *key, uint32_t size);
#define ZEML_ORDINAL_LocTextGet 70

/* A reference to the localised text of `key`, or 0 when there is none. In
 * both cases `size` (when not null) receives the bytes to copy, terminator
 * included: the localised text's, or the key's own when there is none. */
ZEML_API uintptr_t ZEM_CALL LocTextFind(const char *key, uint32_t *size);
#define ZEML_ORDINAL_LocTextFind 64

/* Copies the text that `ref` (from LocTextFind) names into `buffer`, at most
 * `size` bytes with the terminator, and returns the buffer; a zero reference
 * copies "". */
ZEML_API const char *ZEM_CALL LocTextFetch(char *buffer, uintptr_t ref, uint32_t size);
#define ZEML_ORDINAL_LocTextFetch 67

#ifdef __cplusplus
}
#endif

#endif
