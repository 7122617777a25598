// The player driver double's share of the rig: copies the driver into the prefix,
// writes one PlayerN subkey per [player] with a device of the double under
// its service key and starts the service, which creates the simulated
// devices and enables the interfaces of the present ones (the player
// interfaces part has registered their device instances before).
//
// Keys of [player] read here (all optional):
//   driver_chunk_limit     value of the chunk limit control (default 4096)
//   driver_open_check      value of the open check control (default 1)
//   driver_flags           device flags (default 0)
//   driver_param           initial driver parameter (default 0)
//   driver_echo            yes: each request is answered with 00 00 + its
//                          bytes 4..7 (default no)
//   driver_greeting_check  yes: a wrong greeting makes the open check 0
//                          (default yes)
//   driver_reads_wait      yes: a read with nothing queued waits for data, as
//                          a bulk-in read does (default no: it answers 0 bytes)
//   driver_reply_delay_ms  an echo reply comes this long after its request
//                          (default 0: inside the write)
//   driver_read_piece      a read returns at most this many bytes, one USB
//                          packet (64 or 512; default 0: no limit)
//   driver                 no: this player has no device of the double
//   present                no: the device waits pulled, its interface off
//                          (every device starts so; once the service runs,
//                          each is plugged or pulled, which registers its
//                          interface)
#include <windows.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/registry_key.h"
#include "sim/player_driver/player_device_path.h"
#include "sim/rig/kernel_service.h"
#include "sim/rig/player_driver_part.h"
#include "sim/rig/player_interface.h"

namespace {

// The last component of kServiceKey must equal this name: CreateServiceA makes the service's key
// under Services by that name, and WritePlayer adds its subkeys there.
const char kService[] = "MoskaSimPlayer";
const char kDriverFile[] = "moska_sim_player.sys";
const char kServiceKey[] = "System\\CurrentControlSet\\Services\\MoskaSimPlayer";

void SetDword(HKEY key, const char *name, DWORD value)
{
    if (RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE *>(&value), sizeof(value)) !=
        ERROR_SUCCESS)
        throw std::runtime_error(std::string("player driver: cannot set ") + name);
}

void SetString(HKEY key, const char *name, const std::string &value)
{
    if (RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE *>(value.c_str()),
                       static_cast<DWORD>(value.size() + 1)) != ERROR_SUCCESS)
        throw std::runtime_error(std::string("player driver: cannot set ") + name);
}

void WritePlayer(int index, const sim::ScenarioSection &player)
{
    std::string keyName = std::string(kServiceKey) + "\\Player" + std::to_string(index);
    moska::RegistryKey key;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, keyName.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, key.put(),
                        nullptr) != ERROR_SUCCESS)
        throw std::runtime_error("player driver: cannot create " + keyName);
    const std::string instance = player.get("instance");
    SetString(key.get(), "Instance", instance);
    SetString(key.get(), "Control", "\\??\\" + sim::PlayerControlName(instance));
    SetDword(key.get(), "ChunkLimit", player.getNumber("driver_chunk_limit", 4096));
    SetDword(key.get(), "OpenCheck", player.getNumber("driver_open_check", 1));
    SetDword(key.get(), "Flags", player.getNumber("driver_flags", 0));
    SetDword(key.get(), "Param", player.getNumber("driver_param", 0));
    SetDword(key.get(), "Echo", player.getBool("driver_echo", false) ? 1 : 0);
    SetDword(key.get(), "GreetingCheck", player.getBool("driver_greeting_check", true) ? 1 : 0);
    SetDword(key.get(), "ReadsWait", player.getBool("driver_reads_wait", false) ? 1 : 0);
    SetDword(key.get(), "ReplyDelayMs", player.getNumber("driver_reply_delay_ms", 0));
    SetDword(key.get(), "ReadPiece", player.getNumber("driver_read_piece", 0));
}

}  // namespace

namespace sim {

void InstallPlayerDriver(const Scenario &scenario)
{
    std::vector<const sim::ScenarioSection *> players;
    for (const sim::ScenarioSection *p : scenario.all("player"))
        if (p->has("instance") && !sim::InterfaceOwnedByPresenceDouble(*p))
            players.push_back(p);
    if (players.empty())
        return;
    sim::StartKernelService(kService, kDriverFile, [&] {
        int index = 0;
        for (const sim::ScenarioSection *p : players)
            WritePlayer(index++, *p);
    });
    // A pull of an unplugged device registers its interface, disabled.
    for (const sim::ScenarioSection *p : players)
        sim::PlugPlayerInterface(*p, p->getBool("present", true));
}

void RemovePlayerDriver()
{
    // Its unload disables every interface it enabled.
    StopKernelService(kService, kDriverFile);
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, kServiceKey);
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, kServiceKey);
}

}  // namespace sim
