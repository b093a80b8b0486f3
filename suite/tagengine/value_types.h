// Field types as the engine holds them, and the conversion of one value
// between any two of them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zemt {

// Bytes of one value of `type` as callers exchange it; unknown types hold
// one byte.
size_t type_size(uint32_t type);

// The type a tag of `type` keeps its values in. ASCII text is kept in
// 16-bit units so that a UTF-16 text set into an ASCII tag (the wide form of
// a path) survives whole; every other type is kept as it is.
uint32_t held_type(uint32_t type);

// Converts `count` values from `src` (of type `from`) to `dst` (of type `to`),
// by value. Both buffers hold exactly count values of their types.
void convert(uint32_t from, const void *src, uint32_t to, void *dst, size_t count);

// True when the value at `p` (of type `type`) is zero.
bool is_zero(uint32_t type, const void *p);

}  // namespace zemt
