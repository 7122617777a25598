#include "sim/rig/rig.h"

#include <windows.h>

#include <cstdlib>
#include <stdexcept>
#include <vector>

namespace sim {
namespace {

std::vector<RigPart> &parts()
{
    static std::vector<RigPart> list;
    return list;
}

}  // namespace

void RegisterRigPart(const RigPart &part) { parts().push_back(part); }

void RemoveScenario()
{
    for (auto it = parts().rbegin(); it != parts().rend(); ++it)
        it->remove();
}

void InstallScenario(const Scenario &scenario)
{
    RemoveScenario();
    try {
        for (const auto &p : parts())
            p.install(scenario);
    } catch (...) {
        // Half a scenario would mislead whatever runs next in the prefix.
        try {
            RemoveScenario();
        } catch (...) {
            // The part's own refusal is the one worth telling.
        }
        throw;
    }
}

void InstallScenarioFile(const std::string &path) { InstallScenario(LoadScenario(path)); }

std::string SimDirectory()
{
    const char *unixDir = std::getenv("MOSKA_SIM_DIR");
    if (!unixDir || !*unixDir)
        throw std::runtime_error("MOSKA_SIM_DIR is not set");
    // Wine maps the Unix root to drive Z:.
    std::string dir = std::string("Z:") + unixDir;
    for (char &c : dir)
        if (c == '/')
            c = '\\';
    return dir;
}

}  // namespace sim
