#pragma once

// The device interface path under which a simulated player's device appears:
// what the enumeration reports for its instance ID, from the interface the
// player driver double registers on the player's device.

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

// The player's control name, which names its device while it is pulled too:
// "MoskaSimPlayer#usb#vid_0f3a&pid_411e#ser001". The rig opens it as
// \\.\ + name; the player driver double links it as \??\ + name.
inline std::string PlayerControlName(const std::string &instanceId)
{
    const std::string name = PlayerInterfaceName(instanceId);
    return "MoskaSimPlayer#" + name.substr(0, name.rfind('#'));
}

// The user-mode path, \\?\ + interface name.
inline std::string PlayerDevicePath(const std::string &instanceId)
{
    return "\\\\?\\" + PlayerInterfaceName(instanceId);
}

}  // namespace sim
