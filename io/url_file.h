// The URL back end of the default I/O functions: documents behind http,
// https and ftp URLs, read-only, always read from the net service's cache.
#pragma once

#include <cstdint>

struct IOFile;

// The URL branch of FileOpenW. When the record's path, combined with
// `base` (a wide string, or null), is a URL that opens, the record is a URL
// record holding the combined URL as its path: true. Otherwise the path is
// to be opened as a local file (false); what the branch loaded stays in the
// record and goes with it.
bool UrlOpen(IOFile &record, const void *base);

// Opens the record's URL again from the cache and sets the ftp position to
// 0; false (the record as it was) when the URL no longer opens.
bool UrlReopen(IOFile &record);

// The seek of an ftp: record, emulated by reading: the position reached, or
// -1 for a target before the start or a failed re-open.
int32_t FtpSeek(IOFile &record, int32_t offset, int32_t origin);

// Reads through the record's net library: bytes delivered, or -1.
int32_t UrlRead(IOFile &record, void *buffer, uint32_t count);

// Tests only: forget that the net library was found unavailable, and the
// download limit read from the settings.
void reset_url_state_for_tests();
