#pragma once

// The device interface path under which a simulated player's device appears:
// what the enumeration reports for its instance ID, and the name the player
// driver double links its device under.

#include <string>

namespace sim {

// "USB\VID_0F3A&PID_411E\SER001" -> "usb#vid_0f3a&pid_411e#ser001#{3c8d...9d01}"
inline std::string PlayerInterfaceName(const std::string &instanceId)
{
    std::string name;
    for (char c : instanceId) {
        if (c == '\\')
            c = '#';
        else if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        name += c;
    }
    return name + "#{3c8d1e5a-92f4-4b67-a0d3-5e6f7b8c9d01}";
}

// The user-mode path, \\?\ + interface name.
inline std::string PlayerDevicePath(const std::string &instanceId)
{
    return "\\\\?\\" + PlayerInterfaceName(instanceId);
}

}  // namespace sim
