// rig install SCENARIO | rig remove | rig pull|plug SCENARIO player|mtp N
//
// install prints what the scenario put into the prefix, so that a person
// setting players up by hand sees what the plug-in will find; pull and plug
// change one player of the installed scenario as a running scenario does.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "sim/mdm/mdm_double_config.h"
#include "sim/rig/live_scenario.h"
#include "sim/rig/rig.h"

namespace {

const char kUsage[] =
    "usage: rig install SCENARIO | rig remove\n"
    "       rig pull SCENARIO player|mtp N | rig plug SCENARIO player|mtp N\n"
    "         (the Nth [player] or [mtp_device] of the installed SCENARIO, counted from 0;\n"
    "          every other player stays as SCENARIO installed it)\n";

// pull/plug SCENARIO player|mtp N; 2 for misuse.
int Plug(bool plugged, const char *file, const char *kind, const char *number)
{
    char *end = nullptr;
    const unsigned long n = std::strtoul(number, &end, 10);
    const bool player = std::strcmp(kind, "player") == 0;
    if ((!player && std::strcmp(kind, "mtp") != 0) || *number == 0 || *end != 0) {
        std::fprintf(stderr, "%s", kUsage);
        return 2;
    }
    const sim::Scenario scenario = sim::LoadScenario(file);
    sim::LiveScenario live(scenario);
    if (n >= (player ? live.playerCount() : live.mtpDeviceCount())) {
        std::fprintf(stderr, "rig: %s has no %s %lu\n", file, player ? "[player]" : "[mtp_device]", n);
        return 1;
    }
    if (player)
        live.PlugPlayer(n, plugged);
    else
        live.PlugMtpDevice(n, plugged);
    std::printf("%s %s %lu %s\n", player ? "player" : "device", plugged ? "plugged" : "pulled", n,
                plugged ? "in" : "out");
    return 0;
}

// The doubles are copied from the build; without their folder nothing of the
// prefix is touched.
bool SimDirectoryKnown()
{
    const char *dir = std::getenv("MOSKA_SIM_DIR");
    if (dir && *dir)
        return true;
    std::fprintf(stderr,
                 "rig: MOSKA_SIM_DIR is not set: set it to the Unix path of the build's sim folder, which "
                 "holds the doubles the rig installs (make test and make demo use BUILD/sim), for example\n"
                 "  export MOSKA_SIM_DIR=$PWD/build/sim\n");
    return false;
}

void PrintInstalled(const sim::Scenario &scenario, const char *path)
{
    std::printf("scenario installed from %s\n", path);
    const auto players = scenario.all("player");
    if (!players.empty()) {
        size_t present = 0;
        for (const sim::ScenarioSection *player : players)
            present += player->getBool("present", true) ? 1 : 0;
        std::printf("  %u player(s) on the player driver, %u of them plugged in\n",
                    static_cast<unsigned>(players.size()), static_cast<unsigned>(present));
    }
    if (scenario.first("pmsman"))
        std::printf("  the media service manager double VLPmsMan.dll in the system folder\n");
    if (const sim::ScenarioSection *drivers = scenario.first("drivers")) {
        if (drivers->has("program_files_dir"))
            std::printf("  ProgramFilesDir: %s\n", drivers->get("program_files_dir").c_str());
        for (const char *bus : {"usb", "ieee1394"})
            if (drivers->has(bus))
                std::printf("  the maker's driver file %s\\Vantrel\\Cantor 3 Drivers\\%s\n", drivers->get(bus).c_str(),
                            std::strcmp(bus, "usb") == 0 ? "vlpdusb.sys" : "vlpd1394.sys");
    }
    if (const sim::ScenarioSection *language = scenario.first("language"))
        std::printf("  the driver package's language: %s\n", language->get("ids").c_str());
    if (const sim::ScenarioSection *mdm = scenario.first("mdm"))
        std::printf("  the device manager double %s (version %s) with %u device(s)\n",
                    sim::MdmDoubleDllPath().c_str(), mdm->get("version", "10").c_str(),
                    static_cast<unsigned>(scenario.all("mtp_device").size()));
    if (scenario.first("credentials"))
        std::printf("  test credentials, provisioned for this user\n");
    if (scenario.first("credential_files"))
        std::printf("  test credential files for moska_host credentials provision: %s %s\n",
                    sim::MdmSystemFile("moska_test_certificate.bin").c_str(),
                    sim::MdmSystemFile("moska_test_key.bin").c_str());
}

}  // namespace

int main(int argc, char **argv)
{
    try {
        if (argc == 3 && std::strcmp(argv[1], "install") == 0) {
            if (!SimDirectoryKnown())
                return 1;
            const sim::Scenario scenario = sim::LoadScenario(argv[2]);
            sim::InstallScenario(scenario);
            PrintInstalled(scenario, argv[2]);
            return 0;
        }
        if (argc == 5 && (std::strcmp(argv[1], "pull") == 0 || std::strcmp(argv[1], "plug") == 0))
            return Plug(std::strcmp(argv[1], "plug") == 0, argv[2], argv[3], argv[4]);
        if (argc == 2 && std::strcmp(argv[1], "remove") == 0) {
            sim::RemoveScenario();
            std::printf("scenario removed\n");
            return 0;
        }
        std::fprintf(stderr, "%s", kUsage);
        return 2;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "rig: %s\n", e.what());
        return 1;
    }
}
