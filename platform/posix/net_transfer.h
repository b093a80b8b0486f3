// One download of the net service: a whole resource into a cache fill.
#pragma once

#include <cstdint>
#include <string>

#include "platform/posix/net_cache.h"

namespace platform::net_transfer {

// Downloads `url` into `fill`: true when the transfer completed, the server
// reported success and at most `max_bytes` arrived.
bool download(const std::string &url, uint64_t max_bytes, net_cache::Fill &fill);

// Test seam: a CA file trusted besides the system's store; empty for none.
void set_extra_ca_file(const std::string &pem_file);

}  // namespace platform::net_transfer
