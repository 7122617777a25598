// rig install SCENARIO | rig remove | rig pull|plug SCENARIO player|mtp N
// rig replug SCENARIO player|mtp N [GAP_MS]
//
// install prints what the scenario put into the prefix, so that a person
// setting players up by hand sees what the plug-in will find; pull and plug
// change one player of the installed scenario as a running scenario does;
// replug pulls it and plugs it back GAP_MS later (0 by default), within one
// process, as fast as a hand can.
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
    "       rig replug SCENARIO player|mtp N [GAP_MS]\n"
    "         (the Nth [player] or [mtp_device] of the installed SCENARIO, counted from 1 as\n"
    "          moska_host explain counts a route's devices while all are plugged in;\n"
    "          every other player stays as SCENARIO installed it; replug plugs it back\n"
    "          GAP_MS milliseconds after the pull, 0 by default)\n";

bool Number(const char *text, unsigned long *n)
{
    char *end = nullptr;
    *n = std::strtoul(text, &end, 10);
    return *text >= '0' && *text <= '9' && *end == 0;
}

int Misuse(const char *what)
{
    std::fprintf(stderr, "rig: %s\n%s", what, kUsage);
    return 2;
}

enum class Change { kPull, kPlug, kReplug };

// pull/plug/replug SCENARIO player|mtp N [GAP_MS]; 2 for misuse.
int Plug(Change change, const char *file, const char *kind, const char *number, const char *gapText)
{
    const bool player = std::strcmp(kind, "player") == 0;
    if (!player && std::strcmp(kind, "mtp") != 0)
        return Misuse((std::string("not player or mtp: ") + kind).c_str());
    unsigned long n = 0, gap = 0;
    if (!Number(number, &n) || n == 0)
        return Misuse((std::string("N is a number from 1: ") + number).c_str());
    if (gapText && !Number(gapText, &gap))
        return Misuse((std::string("GAP_MS is a number of milliseconds: ") + gapText).c_str());
    const sim::Scenario scenario = sim::LoadScenario(file);
    sim::LiveScenario live(scenario);
    if (n > (player ? live.playerCount() : live.mtpDeviceCount())) {
        std::fprintf(stderr, "rig: %s has no %s %lu\n", file, player ? "[player]" : "[mtp_device]", n);
        return 1;
    }
    auto plug = [&](bool plugged) {
        if (player)
            live.PlugPlayer(n - 1, plugged);
        else
            live.PlugMtpDevice(n - 1, plugged);
    };
    const char *what = player ? "player" : "device";
    if (change == Change::kReplug) {
        plug(false);
        if (gap)
            Sleep(DWORD(gap));
        plug(true);
        std::printf("%s %lu pulled out and plugged back in %lu ms later\n", what, n, gap);
    } else {
        plug(change == Change::kPlug);
        std::printf("%s %s %lu %s\n", what, change == Change::kPlug ? "plugged" : "pulled", n,
                    change == Change::kPlug ? "in" : "out");
    }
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
            return Plug(std::strcmp(argv[1], "plug") == 0 ? Change::kPlug : Change::kPull, argv[2], argv[3],
                        argv[4], nullptr);
        if ((argc == 5 || argc == 6) && std::strcmp(argv[1], "replug") == 0)
            return Plug(Change::kReplug, argv[2], argv[3], argv[4], argc == 6 ? argv[5] : nullptr);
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
