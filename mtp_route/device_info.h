#pragma once

// One device's identity as the device manager and the device report it.
// Plain data, free of platform headers, so the decoder that fills it can be
// built and fuzzed natively.

#include <cstdint>

namespace moska {

const int kMdmTextUnits = 260;

struct MdmDeviceInfo {
    uint16_t manufacturer[kMdmTextUnits];  // UTF-16, null-terminated
    uint16_t modelName[kMdmTextUnits];
    uint16_t serialNumber[kMdmTextUnits];
    uint16_t firmwareVersion[kMdmTextUnits];
    uint32_t deviceVersion;
};

}  // namespace moska
