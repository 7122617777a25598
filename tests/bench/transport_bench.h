#pragma once

// The transport rows: requests sent and replies received through the device
// access library's transport, on the player driver double, against a loop of
// the very device calls the transport made for them (the same WriteFile,
// DeviceIoControl and ReadFile calls with the same sizes, on the same device
// handle), with the number of those calls beside the fewest the transport
// rules allow.

#include "tests/bench/bench_table.h"

namespace bench {

// Gives false when the simulated player cannot be opened.
bool RunTransportRows(Table &table);

}  // namespace bench
