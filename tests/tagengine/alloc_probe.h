// Watches the largest single allocation made through operator new by this
// test program (the tag engine included) between start and stop.
#pragma once

#include <cstddef>

void alloc_probe_start();
size_t alloc_probe_stop();
