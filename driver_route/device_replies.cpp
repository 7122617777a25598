/*
 * Turns raw device bytes into a firmware version and a printable ID.
 */
#include "driver_route/device_replies.h"

namespace moska {

FirmwareVersion FirmwareFromDeviceInfo(const uint8_t (&block)[kDeviceInfoBlockSize])
{
    // Bytes 05 01 02 03 make 0x03020105: major 3, minor 2, build 0x0105, which is 261. Assembling
    // by shifts works whatever the host's byte order or the block's alignment.
    uint32_t v = static_cast<uint32_t>(block[16]) | static_cast<uint32_t>(block[17]) << 8 |
                 static_cast<uint32_t>(block[18]) << 16 | static_cast<uint32_t>(block[19]) << 24;
    return {v >> 24, (v >> 16) & 0xFFu, v & 0xFFFFu};
}

void FormatUniqueId(const uint8_t (&id)[kUniqueIdSize], char (&text)[kUniqueIdTextSize])
{
    static const char digits[] = "0123456789abcdef";
    for (size_t i = 0; i < kUniqueIdSize; ++i) {
        text[2 * i] = digits[id[i] >> 4];
        text[2 * i + 1] = digits[id[i] & 0x0F];
    }
    text[2 * kUniqueIdSize] = '\0';
}

}  // namespace moska
