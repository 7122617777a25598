#pragma once

// Test helpers around the device manager double: a scenario that is set up
// for one test and taken down again, and the double's call log.

#include <windows.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "enumeration/route_observer.h"
#include "sim/mdm/mdm_double_config.h"
#include "sim/rig/rig.h"

namespace mdmtest {

// The scenario text installed for the life of the object.
class ScopedScenario : public sim::ScopedScenario {
public:
    explicit ScopedScenario(const std::string &text) : sim::ScopedScenario(sim::ParseScenario(text)) {}
};

inline std::string CallLog()
{
    std::ifstream f(sim::MdmDoubleCallLogPath(), std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

inline int Count(const std::string &haystack, const std::string &needle)
{
    int n = 0;
    for (size_t p = haystack.find(needle); p != std::string::npos; p = haystack.find(needle, p + 1))
        ++n;
    return n;
}

// A working device manager and the application it accepts.
const char kGoodManager[] =
    "[mdm]\nversion = 10\nprotocols = 2\naccept_seed = 7\n"
    "[credentials]\nseed = 7\n";

inline std::string Device(const std::string &model, const std::string &serial = "SER1",
                          const std::string &firmware = "1.21.02e",
                          const std::string &manufacturer = "Vantrel Technology Ltd")
{
    return "[mtp_device]\nmanufacturer = " + manufacturer + "\nfirmware = " + firmware + "\nmodel = " + model +
           "\nversion = 3\nmtp_manufacturer = " + manufacturer + "\nmtp_model = " + model +
           "\nmtp_version = " + firmware + "\nmtp_serial = " + serial + "\n";
}

// The canonical names a walk hands its observer, in the walk's order.
class CanonicalNames final : public moska::RouteObserver {
public:
    bool wantsCanonicalNames() const noexcept override { return true; }
    void CanonicalName(const wchar_t *name) noexcept override { names.push_back(name); }
    std::vector<std::wstring> names;
};

}  // namespace mdmtest
