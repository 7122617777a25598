// Players that come and go while passes run: a thread of its own plugs and
// unplugs the players of a running scenario marked "comes_and_goes = yes"
// (on either route) every few milliseconds, and now and then makes the media
// service manager or the device manager fail a call for a while.
#pragma once

#include <windows.h>

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "sim/rig/live_scenario.h"
#include "sim/rig/scenario.h"

namespace moskatest {

struct ChurnCounts {
    unsigned long driverPlugs = 0, driverUnplugs = 0;
    unsigned long mtpPlugs = 0, mtpUnplugs = 0;
    unsigned long managerFailures = 0, deviceManagerFailures = 0;

    unsigned long plugEvents() const { return driverPlugs + driverUnplugs + mtpPlugs + mtpUnplugs; }
    unsigned long injectedFailures() const { return managerFailures + deviceManagerFailures; }
};

class PlayerChurn {
public:
    // Starts at once. scenario is the one live was made from.
    PlayerChurn(sim::LiveScenario &live, const sim::Scenario &scenario, uint32_t seed) : live_(live), random_(seed)
    {
        Changing(scenario, players_, devices_);
        thread_ = std::thread([this] { Run(); });
    }
    ~PlayerChurn() { Stop(); }
    PlayerChurn(const PlayerChurn &) = delete;
    PlayerChurn &operator=(const PlayerChurn &) = delete;

    // Brings the scenario back to what was installed (everything plugged,
    // nothing failing) and holds it there until Resume.
    void Pause() { Hold(kPaused); }
    void Resume()
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (state_ == kPaused)
            state_ = kRunning;
        changed_.notify_all();
    }
    // The same as Pause, for good.
    void Stop()
    {
        Hold(kStopping);
        if (thread_.joinable())
            thread_.join();
    }

    // The players and devices of the scenario a churn plugs and unplugs.
    static size_t ComingAndGoing(const sim::Scenario &scenario)
    {
        std::vector<Member> players, devices;
        Changing(scenario, players, devices);
        return players.size() + devices.size();
    }

    ChurnCounts counts() const
    {
        std::lock_guard<std::mutex> hold(lock_);
        return counts_;
    }
    // Changes made so far: plugs, unplugs and failures begun.
    unsigned long events() const
    {
        std::lock_guard<std::mutex> hold(lock_);
        return counts_.plugEvents() + counts_.injectedFailures();
    }
    // What stopped the churn, when the rig could not make a change.
    std::string error() const
    {
        std::lock_guard<std::mutex> hold(lock_);
        return error_;
    }
    // True once the churn makes no more changes: stopped, or stopped by an
    // error. A host waiting for changes stops waiting then.
    bool finished() const
    {
        std::lock_guard<std::mutex> hold(lock_);
        return finished_;
    }

private:
    enum State { kRunning, kPaused, kStopping };
    struct Member {
        size_t index;
        bool plugged;
    };

    static constexpr int32_t kManagerCommands[] = {1, 3, 238, 6, 225};
    static constexpr const char *kDeviceManagerCalls[] = {"create", "getprotocols", "auth", "qi_manager",
                                                           "enumdevices2", "next"};
    static constexpr uint32_t kManagerFailure = 0x1f;

    // Those marked "comes_and_goes", each by its index among the sections
    // of its route.
    static void Changing(const sim::Scenario &scenario, std::vector<Member> &players, std::vector<Member> &devices)
    {
        size_t player = 0, device = 0;
        for (const sim::ScenarioSection &s : scenario.sections) {
            if (s.name == "player" && s.getBool("comes_and_goes"))
                players.push_back({player, true});
            if (s.name == "mtp_device" && s.getBool("comes_and_goes"))
                devices.push_back({device, true});
            player += s.name == "player";
            device += s.name == "mtp_device";
        }
    }

    void Hold(State state)
    {
        std::unique_lock<std::mutex> hold(lock_);
        if (state_ != kStopping)
            state_ = state;
        changed_.notify_all();
        changed_.wait(hold, [this] { return idle_ || finished_; });
    }

    unsigned Below(unsigned n) { return std::uniform_int_distribution<unsigned>(0, n - 1)(random_); }

    // Puts back whatever the churn changed.
    void Restore()
    {
        for (Member &m : players_)
            if (!m.plugged) {
                live_.PlugPlayer(m.index, true);
                m.plugged = true;
            }
        for (Member &m : devices_)
            if (!m.plugged) {
                live_.PlugMtpDevice(m.index, true);
                m.plugged = true;
            }
        if (managerFailing_ >= 0)
            live_.ClearManagerFailure(managerFailing_);
        if (deviceManagerSteps_ > 0)
            live_.FailDeviceManager("");
        managerFailing_ = -1;
        managerSteps_ = deviceManagerSteps_ = 0;
    }

    void Step()
    {
        if (managerFailing_ >= 0 && --managerSteps_ <= 0) {
            live_.ClearManagerFailure(managerFailing_);
            managerFailing_ = -1;
        }
        if (deviceManagerSteps_ > 0 && --deviceManagerSteps_ == 0)
            live_.FailDeviceManager("");
        const unsigned pick = Below(10);
        std::lock_guard<std::mutex> hold(lock_);  // counts only; the rig's change is quick
        if (pick < 4 && !players_.empty()) {
            Member &m = players_[Below(unsigned(players_.size()))];
            m.plugged = !m.plugged;
            live_.PlugPlayer(m.index, m.plugged);
            ++(m.plugged ? counts_.driverPlugs : counts_.driverUnplugs);
        } else if (pick < 8 && !devices_.empty()) {
            Member &m = devices_[Below(unsigned(devices_.size()))];
            m.plugged = !m.plugged;
            live_.PlugMtpDevice(m.index, m.plugged);
            ++(m.plugged ? counts_.mtpPlugs : counts_.mtpUnplugs);
        } else if (pick == 8 && managerFailing_ < 0) {
            managerFailing_ = kManagerCommands[Below(sizeof kManagerCommands / sizeof kManagerCommands[0])];
            managerSteps_ = int(3 + Below(10));
            live_.FailManagerCommand(managerFailing_, kManagerFailure);
            ++counts_.managerFailures;
        } else if (pick == 9 && deviceManagerSteps_ == 0) {
            deviceManagerSteps_ = int(3 + Below(10));
            live_.FailDeviceManager(kDeviceManagerCalls[Below(sizeof kDeviceManagerCalls / sizeof kDeviceManagerCalls[0])]);
            ++counts_.deviceManagerFailures;
        }
    }

    void Run()
    {
        try {
            for (;;) {
                {
                    std::unique_lock<std::mutex> hold(lock_);
                    if (state_ != kRunning) {
                        hold.unlock();
                        Restore();
                        hold.lock();
                        idle_ = true;
                        changed_.notify_all();
                        changed_.wait(hold, [this] { return state_ != kPaused; });
                        idle_ = false;
                        if (state_ == kStopping)
                            break;
                    }
                }
                Step();
                Sleep(1 + Below(4));
            }
        } catch (const std::exception &e) {
            std::lock_guard<std::mutex> hold(lock_);
            error_ = e.what();
        }
        std::lock_guard<std::mutex> hold(lock_);
        finished_ = true;
        changed_.notify_all();
    }

    sim::LiveScenario &live_;
    std::mt19937 random_;
    std::vector<Member> players_, devices_;
    int32_t managerFailing_ = -1;
    int managerSteps_ = 0, deviceManagerSteps_ = 0;

    mutable std::mutex lock_;
    std::condition_variable changed_;
    State state_ = kRunning;
    bool idle_ = false, finished_ = false;
    ChurnCounts counts_;
    std::string error_;
    std::thread thread_;
};

}  // namespace moskatest
