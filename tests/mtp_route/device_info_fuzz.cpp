// Native fuzz target for the MTP device-info decoder (not part of the cross
// build). Build and run on the Debian host:
//   clang++ -std=c++17 -g -O1 -fsanitize=fuzzer,address,undefined -I. \
//     tests/mtp_route/device_info_fuzz.cpp mtp_route/device_info_parser.cpp \
//     mtp_route/firmware_version.cpp -o /tmp/device_info_fuzz && /tmp/device_info_fuzz -max_total_time=60
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "mtp_route/device_info_parser.h"
#include "mtp_route/firmware_version.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The first two bytes pick the returned size; the rest is the response
    // block, copied so that the buffer ends exactly where the input does.
    if (size < 2)
        return 0;
    size_t returned = size_t(data[0] | data[1] << 8);
    std::vector<uint8_t> response(data + 2, data + size);
    moska::MdmDeviceInfo info;
    std::memset(&info, 0, sizeof info);
    moska::ParseDeviceInfoResponse(response.data(), response.size(), returned, &info);
    moska::ParseDeviceInfoDataset(response.data(), response.size(), &info);
    for (const uint16_t *field : {info.manufacturer, info.modelName, info.serialNumber, info.firmwareVersion}) {
        bool terminated = false;
        for (int i = 0; i < moska::kMdmTextUnits && !terminated; ++i)
            terminated = field[i] == 0;
        if (!terminated)
            __builtin_trap();
    }
    std::vector<char> text(response.begin(), response.end());
    text.push_back(0);
    moska::ParseFirmwareVersion(text.data());
    return 0;
}
