// The device's GetDeviceInfo answer, both as a bare dataset and as a whole
// response block whose announced size and returned count come from the input.
#include <cstring>
#include <vector>

#include "mtp_route/device_info_parser.h"

namespace {

void expectTerminated(const uint16_t (&field)[moska::kMdmTextUnits])
{
    for (uint16_t unit : field)
        if (unit == 0)
            return;
    __builtin_trap();
}

void expectAllTerminated(const moska::MdmDeviceInfo &info)
{
    expectTerminated(info.manufacturer);
    expectTerminated(info.modelName);
    expectTerminated(info.serialNumber);
    expectTerminated(info.firmwareVersion);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Exact-size copies, so AddressSanitizer sees a read one byte too far.
    std::vector<uint8_t> dataset(data, data + size);
    moska::MdmDeviceInfo info;
    std::memset(&info, 0, sizeof info);
    moska::ParseDeviceInfoDataset(dataset.data(), dataset.size(), &info);
    expectAllTerminated(info);

    if (size >= 4) {
        uint32_t returned;
        std::memcpy(&returned, data, 4);
        std::vector<uint8_t> response(data + 4, data + size);
        std::memset(&info, 0, sizeof info);
        moska::ParseDeviceInfoResponse(response.data(), response.size(), returned, &info);
        expectAllTerminated(info);
    }
    return 0;
}
