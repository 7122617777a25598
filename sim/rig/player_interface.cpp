#include "sim/rig/player_interface.h"

#include <windows.h>

#include <stdexcept>

#include "platform/registry_key.h"
#include "sim/player_driver/player_device_path.h"
#include "sim/rig/player_presence.h"

namespace sim {
namespace {

const char kClassKey[] =
    "System\\CurrentControlSet\\Control\\DeviceClasses\\{3C8D1E5A-92F4-4B67-A0D3-5E6F7B8C9D01}";

}  // namespace

void SetInterfaceLinked(const std::string &devicePath, bool linked)
{
    // The interface key is named after the path with "\\?\" written "##?#".
    std::string key = std::string(kClassKey) + "\\##?#" + devicePath.substr(4) + "\\#\\Control";
    moska::RegistryKey k;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, k.put(),
                        nullptr) != ERROR_SUCCESS)
        throw std::runtime_error("cannot create " + key);
    const DWORD value = linked ? 1 : 0;
    if (RegSetValueExA(k.get(), "Linked", 0, REG_DWORD, reinterpret_cast<const BYTE *>(&value),
                       sizeof value) != ERROR_SUCCESS)
        throw std::runtime_error("cannot set Linked under " + key);
}

bool InterfaceOwnedByPresenceDouble(const ScenarioSection &player) { return !player.getBool("driver", true); }

void PlugPlayerInterface(const ScenarioSection &player, bool plugged)
{
    const std::string instance = player.get("instance");
    if (InterfaceOwnedByPresenceDouble(player))
        SetPlayerPresent(instance, plugged);
    else
        SetInterfaceLinked(PlayerDevicePath(instance), plugged);
}

}  // namespace sim
