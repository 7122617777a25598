#pragma once

#include <cstdint>

namespace moska {

// The media-device-manager route's models, tried in this order.
struct MdmModelRow {
    const char *matchName;
    const char *reportedName;
    uint8_t productCode[8];
};

const int kMdmModelRowCount = 10;
extern const MdmModelRow kMdmModelTable[kMdmModelRowCount];

}  // namespace moska
