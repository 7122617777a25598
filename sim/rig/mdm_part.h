#pragma once

// What the device manager part leaves for the double beside it: the text of
// its scenario file (sim::MdmDoubleScenarioPath). A running scenario rewrites
// the file from the same text when devices come and go.

#include <string>

#include "sim/rig/scenario.h"

namespace sim {

// The [mdm] section and every [mtp_device] the device manager lists, in
// scenario order; a device with "present = no" is left out.
std::string MdmScenarioText(const Scenario &scenario);

}  // namespace sim
