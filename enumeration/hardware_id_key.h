#pragma once

// The hardware-ID key of a device instance ID: its head up to, not including,
// the second backslash, at most 255 characters. An ID with fewer than two
// backslashes gives the empty key. Pure.

#include <string>

namespace moska {

constexpr size_t kHardwareIdKeyMax = 255;

std::string HardwareIdKey(const std::string &deviceInstanceId);

}  // namespace moska
