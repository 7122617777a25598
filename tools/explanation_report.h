#pragma once

// How the explain command shows the decisions it collected: per plug-in and
// per route, every device with what became of it, why and what to do, for a
// person, in lines of at most kReportWidth columns; or JSON for a program.

#include <cstddef>
#include <string>
#include <vector>

#include "tools/decision_record.h"

namespace host {

const size_t kReportWidth = 100;

// "reported", "passed over", ... as the table shows an outcome.
std::string OutcomeText(uint32_t outcome);
// "reported", "passed_over", ... as JSON names it.
std::string OutcomeName(uint32_t outcome);

// The reason's detail by what it is ("E_OUTOFMEMORY (0x8007000E)",
// "PMS_E_NOT_LOADED (134)", "version 9.0", ...); empty when the reason has
// no detail, or an HRESULT or system error detail is 0.
std::string DetailName(uint32_t reason, uint32_t detail);

// `text` broken at spaces into lines of at most kReportWidth columns, the
// first starting with `first`, the others with `indent`; a word longer than
// a line is cut where the line ends. Every line ends in "\n".
std::string WrapLines(const std::string &first, const std::string &indent, const std::string &text);

// "Plug-in {CLSID} (name)" and, when the file is known, "  file F, version V".
std::string PluginHeading(const PluginIdentity &plugin);

// The decisions of one plug-in's pass under its heading: a block per route,
// its devices in the route's numbering, then what has no number (interfaces
// no manager device named, the route itself) in the order they came; then a
// closing line counting the players reported and the devices passed over,
// each device once, and apart the interfaces no manager device was joined to.
std::string DecisionTable(const PluginIdentity &plugin, const std::vector<DecisionRecord> &decisions);

// {"plugins": [...], "decisions": [...]}: the plug-ins explained, then every
// decision of every plug-in in the order the plug-ins made them (the table
// sorts each route by device number; the JSON does not). Texts converted
// from the ANSI code page and escaped.
std::string DecisionJson(const std::vector<PluginIdentity> &plugins, const std::vector<DecisionRecord> &decisions);

}  // namespace host
