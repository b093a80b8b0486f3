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

// Tests only: forget both cached values.
void reset_settings_for_tests();
