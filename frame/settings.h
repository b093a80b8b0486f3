// The two settings of "ZEMSUITE.INI", section "ZEMIFTIF", each read once per
// process at its first use.
#pragma once

#include <cstdint>

// "IFDBeforeData": on unless its text starts with a decimal 0 or no number.
int32_t setting_ifd_before_data();
// "Recompress": the integer value, default 0.
int32_t setting_recompress();
// True once "Recompress" has been read; document close needs this.
bool setting_recompress_read();

// "Sync": how an edit flushes (0 none, 1 a barrier before the write that
// makes it visible, 2 also a flush after it); default 1, clamped to 0..2.
int32_t setting_sync();
// "LockWait": milliseconds an edit waits for another handle's writer lock;
// default 5000, below 0 counting as 0.
int32_t setting_lock_wait();

// "InPlace": not 0: a changed read page's directory goes over its old self
// wherever it fits, even where another handle may be reading the document;
// default 0: only where nobody else can read it.
int32_t setting_in_place();

// Tests only: forget the cached values.
void reset_settings_for_tests();
