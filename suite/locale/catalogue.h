// The catalogue of localised texts behind the library's functions.
#pragma once

// The localised text of `key` (not null), or `key` itself when the
// catalogue has none; a text lives as long as the process.
const char *catalogue_text(const char *key);
