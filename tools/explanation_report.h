#pragma once

// How the explain command shows the decisions it collected: per plug-in and
// per route, every device with what became of it and why, for a person; or
// JSON with one object per decision, for a program.

#include <string>
#include <vector>

#include "tools/decision_record.h"

namespace host {

// "reported", "passed over", ... as the table shows an outcome.
std::string OutcomeText(uint32_t outcome);
// "reported", "passed_over", ... as JSON names it.
std::string OutcomeName(uint32_t outcome);

// The decisions of one plug-in's pass, in the order they came: a block per
// route, then a closing line with the players reported and the devices
// passed over. `plugin` heads the block.
std::string DecisionTable(const std::string &plugin, const std::vector<DecisionRecord> &decisions);

// {"decisions": [ {...}, ... ]} over the decisions of every plug-in; texts
// converted from the ANSI code page and escaped.
std::string DecisionJson(const std::vector<DecisionRecord> &decisions);

}  // namespace host
