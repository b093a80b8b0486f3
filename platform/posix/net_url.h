// URLs of the net service: combining a base location and a path.
#pragma once

#include <string>

namespace platform::net_url {

// `relative` resolved against `base` (RFC 3986) in libcurl's URL parser,
// or `relative` alone when `base` is empty; false when either is no URL.
bool combine(const std::string &base, const std::string &relative, std::string *combined);

}  // namespace platform::net_url
