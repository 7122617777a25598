// The media service manager double, VLPmsMan.dll, in the system folder with
// its device list in VLPmsMan.ini beside it. Installed only when the scenario
// has a [pmsman] section:
//
//   [pmsman]
//   count = N               what the manager reports as its device count
//                           (default: the number of players it serves)
//   fail_<command> = R      that command fails with result R
//
//   [player]                each player the manager serves is one device,
//   pmsman = yes | no       numbered from 1 in scenario order (default yes)
//   pmsman_path = ...       the path it reports (default: the interface path
//                           SetupAPI gives for the instance ID)
//   pmsman_length = N       length the first path call reports
//   pmsman_length2 = N      length the second path call reports
//   firmware = 0x01020304   firmware word
//   unique_id = 32 hex digits
//   pmsman_fail_<command> = R   that command fails for this device only
#include <windows.h>

#include <sstream>
#include <stdexcept>
#include <string>

#include "sim/player_driver/player_device_path.h"
#include "sim/rig/file_replacement.h"
#include "sim/rig/pmsman_part.h"
#include "sim/rig/rig.h"

namespace {

std::string SystemFolder()
{
    char dir[MAX_PATH];
    UINT n = GetSystemDirectoryA(dir, sizeof dir);
    if (n == 0 || n >= sizeof dir)
        throw std::runtime_error("GetSystemDirectory failed");
    return dir;
}

void WriteFailures(std::ostringstream &ini, const sim::ScenarioSection &section, const std::string &prefix)
{
    for (const auto &e : section.entries)
        if (e.first.compare(0, prefix.size(), prefix) == 0)
            ini << "fail." << e.first.substr(prefix.size()) << " = " << e.second << "\r\n";
}

void Install(const sim::Scenario &scenario)
{
    if (!scenario.first("pmsman"))
        return;
    std::string folder = SystemFolder();
    std::string dll = folder + "\\VLPmsMan.dll";
    if (!CopyFileA((sim::SimDirectory() + "\\VLPmsMan.dll").c_str(), dll.c_str(), FALSE))
        throw std::runtime_error("cannot copy VLPmsMan.dll into " + folder);
    sim::ReplaceFileContents(sim::PmsManSettingsPath(), sim::PmsManSettingsText(scenario));
}

void Remove()
{
    std::string folder = SystemFolder();
    for (const char *name : {"VLPmsMan.dll", "VLPmsMan.ini", "VLPmsMan.log"})
        DeleteFileA((folder + "\\" + name).c_str());
}

MOSKA_RIG_PART("media service manager", Install, Remove);

}  // namespace

namespace sim {

std::string PmsManSettingsPath() { return SystemFolder() + "\\VLPmsMan.ini"; }

std::string PmsManSettingsText(const Scenario &scenario)
{
    std::ostringstream ini;
    ini << "[manager]\r\n";
    if (const ScenarioSection *manager = scenario.first("pmsman")) {
        if (manager->has("count"))
            ini << "count = " << static_cast<long>(manager->getNumber("count")) << "\r\n";
        WriteFailures(ini, *manager, "fail_");
    }
    int number = 0;
    for (const ScenarioSection *player : scenario.all("player")) {
        if (!player->getBool("pmsman", true))
            continue;
        ini << "[device" << ++number << "]\r\n";
        ini << "path = " << player->get("pmsman_path", PlayerDevicePath(player->get("instance"))) << "\r\n";
        if (player->has("pmsman_length"))
            ini << "length = " << player->getNumber("pmsman_length") << "\r\n";
        if (player->has("pmsman_length2"))
            ini << "length2 = " << player->getNumber("pmsman_length2") << "\r\n";
        ini << "firmware = " << player->getNumber("firmware", 0) << "\r\n";
        ini << "uniqueid = " << player->get("unique_id", "00000000000000000000000000000000") << "\r\n";
        WriteFailures(ini, *player, "pmsman_fail_");
    }
    return ini.str();
}

}  // namespace sim
