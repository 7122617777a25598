#pragma once

// What the media service manager part leaves for the double: its device list
// file and the text a scenario gives it. A running scenario rewrites the file
// from the same text when its players come and go.

#include <string>

#include "sim/rig/scenario.h"

namespace sim {

// VLPmsMan.ini in the system folder, beside the double.
std::string PmsManSettingsPath();

// The double's settings for a scenario: [manager] from [pmsman], one
// [device<n>] per [player] the manager serves, numbered from 1 in scenario
// order.
std::string PmsManSettingsText(const Scenario &scenario);

}  // namespace sim
