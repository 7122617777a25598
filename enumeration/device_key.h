#pragma once

// The key a watch keeps for a device: the name the platform gives it (the
// interface path, the device manager's canonical name), as 8-bit text.

#include <cstring>
#include <string>
#include <vector>

namespace moska {

// The platform's names of one device may differ in case; an empty key names
// no device.
inline bool SameDeviceKey(const std::string &a, const std::string &b)
{
    return !a.empty() && _stricmp(a.c_str(), b.c_str()) == 0;
}

inline bool AmongDeviceKeys(const std::vector<std::string> &keys, const std::string &key)
{
    for (const std::string &k : keys)
        if (SameDeviceKey(k, key))
            return true;
    return false;
}

}  // namespace moska
