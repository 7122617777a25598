#pragma once

// The pass rows: one EnumerateProducts pass per player through MOSKA.pid,
// against the calls the pass cannot avoid made directly (direct_calls.h), for
// 1, 16 and 256 simulated players on each route, with the registry keys,
// version resources and files each side opens per player.

#include "tests/bench/bench_table.h"

namespace bench {

// Gives false when the plug-in cannot be created from MOSKA.pid beside the
// program.
bool RunPassRows(Table &table);

}  // namespace bench
