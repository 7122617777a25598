#pragma once

// Decoding of what the media service manager hands back for a device. Pure
// functions over byte buffers, free of platform headers.

#include <cstddef>
#include <cstdint>

namespace moska {

constexpr size_t kDeviceInfoBlockSize = 60;
constexpr size_t kUniqueIdSize = 16;
constexpr size_t kUniqueIdTextSize = 2 * kUniqueIdSize + 1;

struct FirmwareVersion {
    uint32_t major;
    uint32_t minor;
    uint32_t build;
};

// The firmware word at bytes 16 to 19 (little-endian) of the device
// information block: top byte major, next byte minor, low 16 bits build.
FirmwareVersion FirmwareFromDeviceInfo(const uint8_t (&block)[kDeviceInfoBlockSize]);

// The unique ID as 32 lowercase hexadecimal digits in buffer order.
void FormatUniqueId(const uint8_t (&id)[kUniqueIdSize], char (&text)[kUniqueIdTextSize]);

}  // namespace moska
