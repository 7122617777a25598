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

#include <cctype>
#include <fstream>
#include <stdexcept>
#include <string>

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

// Wine reports interface paths in lower case, "\\?\" + the instance ID with
// backslashes as '#' + '#' + the class GUID.
std::string InterfacePathOf(const std::string &instance)
{
    std::string path = "\\\\?\\";
    for (char c : instance)
        path += c == '\\' ? '#' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return path + "#{3c8d1e5a-92f4-4b67-a0d3-5e6f7b8c9d01}";
}

void WriteFailures(std::ofstream &ini, const sim::ScenarioSection &section, const std::string &prefix)
{
    for (const auto &e : section.entries)
        if (e.first.compare(0, prefix.size(), prefix) == 0)
            ini << "fail." << e.first.substr(prefix.size()) << " = " << e.second << "\r\n";
}

void Install(const sim::Scenario &scenario)
{
    const sim::ScenarioSection *manager = scenario.first("pmsman");
    if (!manager)
        return;
    std::string folder = SystemFolder();
    std::string dll = folder + "\\VLPmsMan.dll";
    if (!CopyFileA((sim::SimDirectory() + "\\VLPmsMan.dll").c_str(), dll.c_str(), FALSE))
        throw std::runtime_error("cannot copy VLPmsMan.dll into " + folder);

    std::ofstream ini(folder + "\\VLPmsMan.ini", std::ios::binary | std::ios::trunc);
    if (!ini)
        throw std::runtime_error("cannot write VLPmsMan.ini");
    ini << "[manager]\r\n";
    if (manager->has("count"))
        ini << "count = " << static_cast<long>(manager->getNumber("count")) << "\r\n";
    WriteFailures(ini, *manager, "fail_");
    int number = 0;
    for (const sim::ScenarioSection *player : scenario.all("player")) {
        if (!player->getBool("pmsman", true))
            continue;
        ini << "[device" << ++number << "]\r\n";
        ini << "path = " << player->get("pmsman_path", InterfacePathOf(player->get("instance"))) << "\r\n";
        if (player->has("pmsman_length"))
            ini << "length = " << player->getNumber("pmsman_length") << "\r\n";
        if (player->has("pmsman_length2"))
            ini << "length2 = " << player->getNumber("pmsman_length2") << "\r\n";
        ini << "firmware = " << player->getNumber("firmware", 0) << "\r\n";
        ini << "uniqueid = " << player->get("unique_id", "00000000000000000000000000000000") << "\r\n";
        WriteFailures(ini, *player, "pmsman_fail_");
    }
    if (!ini.flush())
        throw std::runtime_error("cannot write VLPmsMan.ini");
}

void Remove()
{
    std::string folder = SystemFolder();
    for (const char *name : {"VLPmsMan.dll", "VLPmsMan.ini", "VLPmsMan.log"})
        DeleteFileA((folder + "\\" + name).c_str());
}

MOSKA_RIG_PART("media service manager", Install, Remove);

}  // namespace
