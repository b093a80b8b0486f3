/*
 * zemcall.h - the calling convention of the suite's public functions.
 *
 * Every function the public headers declare, and every function type they
 * name, uses the C calling convention, as the libraries are built. On
 * Windows the headers name it (__cdecl), so that a host compiled with
 * another default convention (/Gz, -mrtd) still calls them rightly, and a
 * host's own functions handed to the driver (an I/O table, a describe
 * callback) must be __cdecl too. Elsewhere there is one convention and the
 * macro is empty.
 */
#ifndef ZEMCALL_H
#define ZEMCALL_H

#if defined(_WIN32)
#define ZEM_CALL __cdecl
#else
#define ZEM_CALL
#endif

#endif
