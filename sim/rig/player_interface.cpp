#include "sim/rig/player_interface.h"

#include <windows.h>

#include <stdexcept>

#include "platform/kernel_handle.h"
#include "sim/player_driver/player_device_path.h"
#include "sim/player_driver/sim_player_protocol.h"
#include "sim/rig/player_presence.h"

namespace sim {
namespace {

// Through the control name, which opens the player's device pulled or not:
// a pulled player's interface path opens nothing.
void SetDevicePulled(const std::string &instanceId, bool pulled)
{
    const std::string path = "\\\\.\\" + PlayerControlName(instanceId);
    moska::KernelHandle device(
        CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!device.valid())
        throw std::runtime_error("player driver: cannot open " + path + ", error " +
                                 std::to_string(GetLastError()));
    sim_player_setting setting{SIM_SET_PULLED, pulled ? 1ul : 0ul};
    DWORD returned = 0;
    if (!DeviceIoControl(device.get(), SIM_IOCTL_SET, &setting, sizeof setting, nullptr, 0, &returned, nullptr))
        throw std::runtime_error("player driver: " + std::string(pulled ? "pulling " : "plugging ") + instanceId +
                                 " failed, error " + std::to_string(GetLastError()));
}

}  // namespace

bool InterfaceOwnedByPresenceDouble(const ScenarioSection &player) { return !player.getBool("driver", true); }

void PlugPlayerInterface(const ScenarioSection &player, bool plugged)
{
    const std::string instance = player.get("instance");
    if (InterfaceOwnedByPresenceDouble(player))
        SetPlayerPresent(instance, plugged);
    else
        SetDevicePulled(instance, !plugged);
}

}  // namespace sim
