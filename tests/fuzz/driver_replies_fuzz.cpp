// What the media service manager writes into the device information block
// and the unique ID buffer.
#include <cstring>
#include <memory>

#include "driver_route/device_replies.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace moska;
    if (size < kDeviceInfoBlockSize + kUniqueIdSize)
        return 0;
    // Exact-size heap copies, so a byte too far on either side is seen.
    std::unique_ptr<uint8_t[][kDeviceInfoBlockSize]> block(new uint8_t[1][kDeviceInfoBlockSize]);
    std::memcpy(block[0], data, kDeviceInfoBlockSize);
    std::unique_ptr<uint8_t[][kUniqueIdSize]> id(new uint8_t[1][kUniqueIdSize]);
    std::memcpy(id[0], data + kDeviceInfoBlockSize, kUniqueIdSize);
    std::unique_ptr<char[][kUniqueIdTextSize]> text(new char[1][kUniqueIdTextSize]);

    FirmwareVersion fw = FirmwareFromDeviceInfo(block[0]);
    if (fw.major > 0xFF || fw.minor > 0xFF || fw.build > 0xFFFF)
        __builtin_trap();
    FormatUniqueId(id[0], text[0]);
    if (text[0][2 * kUniqueIdSize] != '\0' || std::strlen(text[0]) != 2 * kUniqueIdSize)
        __builtin_trap();
    for (size_t i = 0; i < 2 * kUniqueIdSize; ++i)
        if (!std::strchr("0123456789abcdef", text[0][i]))
            __builtin_trap();
    return 0;
}
