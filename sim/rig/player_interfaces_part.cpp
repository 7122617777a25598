// Device interfaces of the player driver's class, one per [player]:
//
//   [player]
//   instance = USB\VID_0f3a&PID_411E\SER001   device instance ID
//   present = yes | no                        no: the interface exists but is unplugged
//
// Every player's device instance is registered here, first: a kernel
// driver can register an interface only on a registered instance. The player
// driver double then owns the interfaces of the players it has a device of;
// the player presence double owns those of the players without one
// ("driver = no"), plugged here. Either enables an interface as a driver
// does on Windows, and programs are told.
#include <windows.h>
#include <setupapi.h>

#include <stdexcept>
#include <string>

#include "platform/device_info_set.h"
#include "sim/rig/player_driver_part.h"
#include "sim/rig/player_interface.h"
#include "sim/rig/player_presence.h"
#include "sim/rig/rig.h"

namespace {

// The same GUID as the text in kClassKey here and in player_interface.cpp. All three must agree,
// or Linked lands under a class other than the one registered.
const GUID kPlayerClass = {0x3c8d1e5a, 0x92f4, 0x4b67, {0xa0, 0xd3, 0x5e, 0x6f, 0x7b, 0x8c, 0x9d, 0x01}};
const char kClassKey[] =
    "System\\CurrentControlSet\\Control\\DeviceClasses\\{3C8D1E5A-92F4-4B67-A0D3-5E6F7B8C9D01}";

void Fail(const std::string &what)
{
    throw std::runtime_error(what + " failed, error " + std::to_string(GetLastError()));
}

void Install(const sim::Scenario &scenario)
{
    bool presenceStarted = false;
    for (const sim::ScenarioSection *player : scenario.all("player")) {
        std::string instance = player->get("instance");
        if (instance.empty())
            throw std::runtime_error("[player] without instance");
        moska::DeviceInfoSet list(SetupDiCreateDeviceInfoList(&kPlayerClass, nullptr));
        if (!list.valid())
            Fail("SetupDiCreateDeviceInfoList");
        SP_DEVINFO_DATA device{sizeof device};
        if (!SetupDiCreateDeviceInfoA(list.get(), instance.c_str(), &kPlayerClass, nullptr, nullptr, 0,
                                      &device))
            Fail("SetupDiCreateDeviceInfo " + instance);
        if (!SetupDiRegisterDeviceInfo(list.get(), &device, 0, nullptr, nullptr, nullptr))
            Fail("SetupDiRegisterDeviceInfo " + instance);
        if (!sim::InterfaceOwnedByPresenceDouble(*player))
            continue; // the player driver double's, below
        if (!presenceStarted)
            sim::StartPresenceDouble();
        presenceStarted = true;
        if (player->getBool("present", true))
            sim::PlugPlayerInterface(*player, true);
    }
    sim::InstallPlayerDriver(scenario);
}

void Remove()
{
    // First: their unloads disable the interfaces they enabled.
    sim::RemovePlayerDriver();
    sim::StopPresenceDouble();
    // The devices with an interface of the class, and those of the class
    // that never got one (a player the presence double never plugged).
    for (DWORD flags : {DWORD(DIGCF_DEVICEINTERFACE), DWORD(0)}) {
        moska::DeviceInfoSet list(SetupDiGetClassDevsA(&kPlayerClass, nullptr, nullptr, flags));
        if (!list.valid())
            continue;
        SP_DEVINFO_DATA device{sizeof device};
        for (DWORD i = 0; SetupDiEnumDeviceInfo(list.get(), i, &device); ++i)
            SetupDiRemoveDevice(list.get(), &device);
    }
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, kClassKey);
}

MOSKA_RIG_PART("player interfaces", Install, Remove);

}  // namespace
