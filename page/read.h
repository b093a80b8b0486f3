// Internals of page read shared with its tests.
#pragma once

#include <cstdint>

struct TiffPage;

// Restart interval of an old-style JPEG page: MCUs per row times the MCU
// rows of one strip, kept to 16 bits. An MCU is 8 times the YCbCr
// subsampling factors wide and high.
uint16_t RestartInterval(TiffPage *page);
