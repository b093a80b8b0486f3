// Internals of page read shared with its tests.
#pragma once

#include <cstdint>

struct TiffPage;

// Restart interval of an old-style JPEG page: MCUs per row times the 8-row
// MCU rows of one strip, kept to 16 bits.
uint16_t RestartInterval(TiffPage *page);
