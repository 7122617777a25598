#pragma once

// The soak run's watch phase: one watch while the race scenario's players
// come and go on both routes, one change at a time, each waited for.

#include <string>

namespace soak {

// events changes (SOAK_WATCH_EVENTS); prints figures like the other phases.
// False when a change was never told, a false one was, or the watch could
// not be had. The plug-in must be registered.
bool RunWatchPhase(const std::string &raceScenarioPath, unsigned long events);

}  // namespace soak
