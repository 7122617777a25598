#pragma once

// The watch rows: from a player's change on either route (the player
// presence double's interface change, the device manager double's message)
// to the host's watch callback, median and 99th percentile, beside one
// polling pass over the same players; and what an idle watch costs.

#include "tests/bench/bench_table.h"

namespace bench {

// Gives false when the watch cannot be had.
bool RunWatchRows(Table &table);

}  // namespace bench
