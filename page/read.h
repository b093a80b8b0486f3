// Internals of page read shared with its tests.
#pragma once

#include <cstdint>

struct TiffPage;

// Restart interval of an old-style JPEG page: MCUs per row times the MCU
// rows of one strip, kept to 16 bits. An MCU is 8 times the YCbCr
// subsampling factors wide and high.
uint16_t RestartInterval(TiffPage *page);

// True when every byte page read delivers of the page lies in the file as
// it is delivered: no prefix, no JPEG stream put together from apart, no
// markers added. Only such a page can be read by PageReadSpan.
bool PageDataLieInFile(const TiffPage *page);

// ZemTiffPageRead without the bytes: the same result, strip boundaries and
// failures, and the same state afterwards, but nothing is read; *from
// receives the file offset where the result's bytes lie (when it is above
// 0). For a page of PageDataLieInFile alone.
int32_t PageReadSpan(TiffPage *page, uint32_t size, uint32_t *from);
