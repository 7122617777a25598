#pragma once

// Test side of the player driver double: installs a scenario of players for
// the whole test program and talks to one simulated player through the
// double's own controls (script replies, faults, read back the log).

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "sim/player_driver/sim_player_protocol.h"
#include "sim/rig/rig.h"

namespace sim_test {

// Installs the scenario text; removes it again when destroyed.
class ScenarioGuard : public sim::ScopedScenario {
public:
    explicit ScenarioGuard(const std::string &text);
};

struct Record {
    unsigned long kind, code, size, done, value;
};

class SimPlayer {
public:
    explicit SimPlayer(const std::string &instanceId);
    ~SimPlayer();
    SimPlayer(const SimPlayer &) = delete;
    SimPlayer &operator=(const SimPlayer &) = delete;

    const std::string &path() const { return path_; }
    bool opened() const { return handle_ != INVALID_HANDLE_VALUE; }

    void clear();
    void set(unsigned long id, unsigned long value);
    void reply(const std::vector<uint8_t> &bytes);
    std::vector<Record> log();
    std::vector<Record> writes();
    std::vector<uint8_t> wire();

    // Removal and stalls (see the SIM_SET_PULL* and SIM_SET_STALL* settings).
    void pull() { set(SIM_SET_PULLED, 1); }
    void plugIn() { set(SIM_SET_PULLED, 0); }
    unsigned long held();
    void release();
    // Waits until the player holds exactly n requests: false if it does not
    // come to that within a bound far beyond any run, so that a fault shows
    // as a failure rather than a hang.
    bool waitHeld(unsigned long n);
    // Reads waiting for data (SIM_SET_READS_WAIT), and waiting for there to
    // be n of them, within the same bound.
    unsigned long waiting();
    bool waitWaiting(unsigned long n);

private:
    void control(DWORD code, const void *in, DWORD inSize, void *out, DWORD outSize, DWORD *got);
    std::string path_;
    HANDLE handle_;
};

// Sizes of the writes in a log.
std::vector<unsigned long> WriteSizes(const std::vector<Record> &log);

}  // namespace sim_test
