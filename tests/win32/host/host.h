/*
 * The two halves of the host: the system half (host.c) is compiled as
 * Windows programs are and makes every call of the system; the suite half
 * (suite_calls.c) is compiled with another default calling convention
 * (-mrtd: stdcall) and makes every call of the suite, through the headers'
 * declarations and function types alone, so that each call goes by the
 * convention the headers name. What one half calls of the other names its
 * convention too.
 */
#ifndef ZEM_TESTS_WIN32_HOST_HOST_H
#define ZEM_TESTS_WIN32_HOST_HOST_H

/* Counts and prints a failed check. */
void __cdecl check(int ok, const char *what);
/* GetProcAddress by number and by name; null when the module has none. */
void *__cdecl entry_by_number(void *module, unsigned number);
void *__cdecl entry_by_name(void *module, const char *name);

/* The driver's entries by name and through its table: its first calls,
 * which load the tag engine and the localisation library. */
void __cdecl first_calls(void *driver);
/* Every function of the tag engine and of the localisation library by the
 * number its header gives, each called; then `document` (the sample) read
 * through the driver's table. */
void __cdecl use_the_suite(void *engine, void *localisation, const char *document);

#endif
