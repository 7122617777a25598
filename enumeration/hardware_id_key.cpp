/*
 * Cuts a device instance ID down to its first two parts: USB\VID_1234&PID_5678\6&1A2B gives
 * USB\VID_1234&PID_5678.
 */
#include "enumeration/hardware_id_key.h"

namespace moska {

std::string HardwareIdKey(const std::string &deviceInstanceId)
{
    size_t first = deviceInstanceId.find('\\');
    if (first == std::string::npos)
        return std::string();
    size_t second = deviceInstanceId.find('\\', first + 1);
    if (second == std::string::npos)
        return std::string();
    // The index of the second backslash is also the length before it.
    return deviceInstanceId.substr(0, second < kHardwareIdKeyMax ? second : kHardwareIdKeyMax);
}

}  // namespace moska
