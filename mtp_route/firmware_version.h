#pragma once

#include <cstdint>

namespace moska {

struct FirmwareNumbers {
    uint32_t major = 0;
    uint32_t minor = 0;
    uint32_t build = 0;
};

// Reads "major.minor.bb..." from a device's firmware text. Minor needs a
// second dot after it; build is the two characters after the second dot and
// is read only when at least three characters follow that dot.
FirmwareNumbers ParseFirmwareVersion(const char *text);

}  // namespace moska
