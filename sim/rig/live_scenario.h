#pragma once

// An installed scenario that changes while programs use it: players of the
// driver route plugged and unplugged, devices of the device manager added and
// removed, calls of either manager failing for a while.
//
// Each change writes only what it changes, and each write is whole: a
// player's interface is enabled or disabled by its kernel driver in one
// call, and programs are told; the doubles' files are replaced by
// rename (sim/rig/file_replacement.h), so a program racing a change sees the
// old state or the new one. The doubles read their files again only when
// they change, so a running scenario costs them nothing between changes.
// A change takes a few milliseconds; any thread may make one.

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "sim/rig/scenario.h"

namespace sim {

class LiveScenario {
public:
    // The scenario as it was installed (InstallScenario); this object neither
    // installs nor removes anything.
    explicit LiveScenario(const Scenario &installed);
    LiveScenario(const LiveScenario &) = delete;
    LiveScenario &operator=(const LiveScenario &) = delete;

    // [player] and [mtp_device] sections, counted in scenario order.
    size_t playerCount() const { return players_.size(); }
    size_t mtpDeviceCount() const { return mtpDevices_.size(); }

    // Plugs or unplugs the player's device interface, and the media service
    // manager serves it or not: on a plug the manager serves it before the
    // interface comes, on a pull the interface goes first and the manager
    // follows. Plugged again, the player is what the scenario said, present; a
    // player with a device of the player driver double is a new device:
    // handles opened before the pull keep failing.
    void PlugPlayer(size_t player, bool plugged);

    // The device manager lists the device or not, from its next session on.
    void PlugMtpDevice(size_t device, bool plugged);
    // The same for several devices in one change of the device manager's
    // list: it tells of them back to back.
    void PlugMtpDevices(const std::vector<size_t> &devices, bool plugged);

    // The media service manager answers command with result (as
    // "fail_<command>" of [pmsman]) for every device, at once, until cleared.
    void FailManagerCommand(int32_t command, uint32_t result);
    void ClearManagerFailure(int32_t command);

    // The device manager fails the calls listed (the "fail" of [mdm], for
    // example "auth" or "next, enumdevices2") from its next session on; an
    // empty list fails nothing.
    void FailDeviceManager(const std::string &calls);

    // The scenario as it stands now.
    Scenario current() const;

private:
    static constexpr size_t npos = size_t(-1);

    ScenarioSection &section(size_t index);
    void writeManager();
    void writeDeviceManager();

    mutable std::mutex lock_;
    Scenario scenario_;
    std::vector<size_t> players_, mtpDevices_;  // indexes into scenario_.sections
    // The first [pmsman] and [mdm], as the doubles' files are written from
    // them; npos where the scenario has none.
    size_t pmsman_ = npos, mdm_ = npos;
    std::vector<ScenarioSection> asInstalled_;  // each [player] as the scenario gave it
};

}  // namespace sim
