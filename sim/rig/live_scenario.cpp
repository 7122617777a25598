#include "sim/rig/live_scenario.h"

#include <stdexcept>

#include "sim/mdm/mdm_double_config.h"
#include "sim/rig/file_replacement.h"
#include "sim/rig/mdm_part.h"
#include "sim/rig/player_interface.h"
#include "sim/rig/pmsman_part.h"

namespace sim {

// Positions are stored by order of appearance: with sections player, mdm, player, players_ is {0,
// 2} and player 1 means section 2. For "pmsman" and "mdm" the first section counts, and npos means
// there is none.
LiveScenario::LiveScenario(const Scenario &installed) : scenario_(installed)
{
    for (size_t i = 0; i < scenario_.sections.size(); ++i) {
        const ScenarioSection &s = scenario_.sections[i];
        if (s.name == "player") {
            players_.push_back(i);
            asInstalled_.push_back(s);
        } else if (s.name == "mtp_device") {
            mtpDevices_.push_back(i);
        } else if (s.name == "pmsman" && pmsman_ == npos) {
            pmsman_ = i;
        } else if (s.name == "mdm" && mdm_ == npos) {
            mdm_ = i;
        }
    }
}

ScenarioSection &LiveScenario::section(size_t index) { return scenario_.sections.at(index); }

void LiveScenario::PlugPlayer(size_t player, bool plugged)
{
    std::lock_guard<std::mutex> hold(lock_);
    ScenarioSection &s = section(players_.at(player));
    if (plugged) {
        s = asInstalled_[player];
        s.set("present", "yes");
    } else {
        s.set("present", "no");
        s.set("pmsman", "no");
    }
    // A player arrives served and leaves unserved: whoever looks when its
    // interface changes finds the manager agreeing.
    if (plugged)
        writeManager();
    PlugPlayerInterface(s, plugged);
    if (!plugged)
        writeManager();
}

void LiveScenario::PlugMtpDevice(size_t device, bool plugged)
{
    PlugMtpDevices({device}, plugged);
}

void LiveScenario::PlugMtpDevices(const std::vector<size_t> &devices, bool plugged)
{
    std::lock_guard<std::mutex> hold(lock_);
    for (size_t device : devices)
        section(mtpDevices_.at(device)).set("present", plugged ? "yes" : "no");
    writeDeviceManager();
}

void LiveScenario::FailManagerCommand(int32_t command, uint32_t result)
{
    std::lock_guard<std::mutex> hold(lock_);
    // Command 7 with result 5 becomes fail_7 = 5, both in decimal; ClearManagerFailure must build
    // the same name.
    if (pmsman_ != npos)
        section(pmsman_).set("fail_" + std::to_string(command), std::to_string(result));
    writeManager();
}

void LiveScenario::ClearManagerFailure(int32_t command)
{
    std::lock_guard<std::mutex> hold(lock_);
    if (pmsman_ != npos)
        section(pmsman_).erase("fail_" + std::to_string(command));
    writeManager();
}

void LiveScenario::FailDeviceManager(const std::string &calls)
{
    std::lock_guard<std::mutex> hold(lock_);
    if (mdm_ != npos)
        section(mdm_).set("fail", calls);
    writeDeviceManager();
}

Scenario LiveScenario::current() const
{
    std::lock_guard<std::mutex> hold(lock_);
    return scenario_;
}

// Only where the scenario installed that double: a change never brings one
// in that the scenario left out.
void LiveScenario::writeManager()
{
    if (pmsman_ != npos)
        ReplaceFileContents(PmsManSettingsPath(), PmsManSettingsText(scenario_));
}

void LiveScenario::writeDeviceManager()
{
    if (mdm_ != npos)
        ReplaceFileContents(MdmDoubleScenarioPath(), MdmScenarioText(scenario_));
}

}  // namespace sim
