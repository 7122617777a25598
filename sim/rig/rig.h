#pragma once

// The rig sets a scenario up in the Wine prefix and takes it down again.
// Each simulated piece (device interfaces, the media service manager double,
// the device manager double, the player driver double, ...) is a RigPart in a
// file of its own that registers itself with MOSKA_RIG_PART.

#include <string>

#include "sim/rig/scenario.h"

namespace sim {

struct RigPart {
    const char *name;
    // Installs what the scenario asks of this part. Throws std::runtime_error.
    void (*install)(const Scenario &scenario);
    // Removes everything this part may have installed, whether or not it was;
    // safe to call on a clean prefix.
    void (*remove)();
};

void RegisterRigPart(const RigPart &part);

// Removes every part, then installs the scenario. When a part throws, what
// the earlier parts installed is removed again before the error goes on.
void InstallScenario(const Scenario &scenario);
void InstallScenarioFile(const std::string &path);
void RemoveScenario();

// The scenario installed for the life of the object.
class ScopedScenario {
public:
    explicit ScopedScenario(const Scenario &scenario) { InstallScenario(scenario); }
    ~ScopedScenario() { RemoveScenario(); }
    ScopedScenario(const ScopedScenario &) = delete;
    ScopedScenario &operator=(const ScopedScenario &) = delete;
};

// The folder holding the built doubles (MOSKA_SIM_DIR), as a Windows path.
std::string SimDirectory();

}  // namespace sim

#define MOSKA_RIG_PART_CAT2(a, b) a##b
#define MOSKA_RIG_PART_CAT(a, b) MOSKA_RIG_PART_CAT2(a, b)
#define MOSKA_RIG_PART(...)                                                   \
    static const bool MOSKA_RIG_PART_CAT(rig_part_registered_, __LINE__) =    \
        (::sim::RegisterRigPart(::sim::RigPart{__VA_ARGS__}), true)
