// Rig part for the player driver double: copies the driver into the prefix,
// writes one PlayerN subkey per present [player] under its service key and
// starts the service, which creates the simulated devices.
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
#include <windows.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/registry_key.h"
#include "sim/player_driver/player_device_path.h"
#include "sim/rig/rig.h"

namespace {

const char kService[] = "MoskaSimPlayer";
const char kDriverFile[] = "moska_sim_player.sys";
const char kServiceKey[] = "System\\CurrentControlSet\\Services\\MoskaSimPlayer";

class ScHandle {
public:
    explicit ScHandle(SC_HANDLE h = nullptr) : h_(h) {}
    ~ScHandle()
    {
        if (h_)
            CloseServiceHandle(h_);
    }
    ScHandle(const ScHandle &) = delete;
    ScHandle &operator=(const ScHandle &) = delete;
    SC_HANDLE get() const { return h_; }
    explicit operator bool() const { return h_ != nullptr; }

private:
    SC_HANDLE h_;
};

std::string Win32Error(const std::string &what)
{
    return what + " failed, error " + std::to_string(GetLastError());
}

std::string DriverTarget()
{
    char dir[MAX_PATH];
    UINT n = GetSystemDirectoryA(dir, sizeof(dir));
    if (n == 0 || n >= sizeof(dir))
        throw std::runtime_error(Win32Error("GetSystemDirectoryA"));
    return std::string(dir) + "\\drivers\\" + kDriverFile;
}

bool WaitForState(SC_HANDLE service, DWORD state)
{
    for (int i = 0; i < 200; ++i) {
        SERVICE_STATUS status;
        if (!QueryServiceStatus(service, &status))
            return false;
        if (status.dwCurrentState == state)
            return true;
        Sleep(50);
    }
    return false;
}

void SetDword(HKEY key, const char *name, DWORD value)
{
    if (RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE *>(&value), sizeof(value)) !=
        ERROR_SUCCESS)
        throw std::runtime_error(std::string("player driver: cannot set ") + name);
}

void WritePlayer(int index, const sim::ScenarioSection &player)
{
    std::string keyName = std::string(kServiceKey) + "\\Player" + std::to_string(index);
    moska::RegistryKey key;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, keyName.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, key.put(),
                        nullptr) != ERROR_SUCCESS)
        throw std::runtime_error("player driver: cannot create " + keyName);
    std::string link = "\\??\\" + sim::PlayerInterfaceName(player.get("instance"));
    if (RegSetValueExA(key.get(), "Link", 0, REG_SZ, reinterpret_cast<const BYTE *>(link.c_str()),
                       static_cast<DWORD>(link.size() + 1)) != ERROR_SUCCESS)
        throw std::runtime_error("player driver: cannot set Link");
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

void Install(const sim::Scenario &scenario)
{
    std::vector<const sim::ScenarioSection *> players;
    for (const sim::ScenarioSection *p : scenario.all("player"))
        if (p->has("instance") && p->getBool("present", true) && p->getBool("driver", true))
            players.push_back(p);
    if (players.empty())
        return;

    std::string source = sim::SimDirectory() + "\\" + kDriverFile;
    std::string target = DriverTarget();
    if (!CopyFileA(source.c_str(), target.c_str(), FALSE))
        throw std::runtime_error(Win32Error("player driver: copying " + source));

    ScHandle manager(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    if (!manager)
        throw std::runtime_error(Win32Error("OpenSCManagerA"));
    ScHandle service(CreateServiceA(manager.get(), kService, kService, SERVICE_ALL_ACCESS, SERVICE_KERNEL_DRIVER,
                                    SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, target.c_str(), nullptr, nullptr,
                                    nullptr, nullptr, nullptr));
    if (!service)
        throw std::runtime_error(Win32Error("player driver: CreateServiceA"));
    int index = 0;
    for (const sim::ScenarioSection *p : players)
        WritePlayer(index++, *p);
    if (!StartServiceA(service.get(), 0, nullptr))
        throw std::runtime_error(Win32Error("player driver: StartServiceA"));
    if (!WaitForState(service.get(), SERVICE_RUNNING))
        throw std::runtime_error("player driver: service did not start");
}

void Remove()
{
    ScHandle manager(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    if (manager) {
        ScHandle service(OpenServiceA(manager.get(), kService, SERVICE_ALL_ACCESS));
        if (service) {
            SERVICE_STATUS status;
            if (ControlService(service.get(), SERVICE_CONTROL_STOP, &status))
                WaitForState(service.get(), SERVICE_STOPPED);
            DeleteService(service.get());
        }
    }
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, kServiceKey);
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, kServiceKey);
    DeleteFileA(DriverTarget().c_str());
}

}  // namespace

MOSKA_RIG_PART("player_driver", Install, Remove);
