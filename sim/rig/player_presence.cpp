#include "sim/rig/player_presence.h"

#include <windows.h>

#include <stdexcept>

#include "platform/kernel_handle.h"
#include "sim/player_presence/presence_protocol.h"
#include "sim/rig/kernel_service.h"
#include "sim/rig/rig.h"

namespace sim {
namespace {

const char kService[] = "MoskaSimPresence";
const char kDriverFile[] = "moska_sim_presence.sys";

}  // namespace

void StartPresenceDouble() { StartKernelService(kService, kDriverFile); }

void StopPresenceDouble() { StopKernelService(kService, kDriverFile); }

void SetPlayerPresent(const std::string &instanceId, bool present)
{
    moska::KernelHandle control(CreateFileA(SIM_PRESENCE_DEVICE_PATH, GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                            OPEN_EXISTING, 0, nullptr));
    if (!control.valid())
        throw std::runtime_error("player presence: cannot open " + std::string(SIM_PRESENCE_DEVICE_PATH) +
                                 ", error " + std::to_string(GetLastError()));
    const std::wstring id(instanceId.begin(), instanceId.end());
    DWORD returned = 0;
    if (!DeviceIoControl(control.get(), present ? SIM_IOCTL_PRESENCE_PLUG : SIM_IOCTL_PRESENCE_PULL,
                         const_cast<wchar_t *>(id.c_str()), DWORD((id.size() + 1) * sizeof(wchar_t)), nullptr, 0,
                         &returned, nullptr))
        throw std::runtime_error("player presence: " + std::string(present ? "plugging " : "pulling ") +
                                 instanceId + " failed, error " + std::to_string(GetLastError()));
}

}  // namespace sim
