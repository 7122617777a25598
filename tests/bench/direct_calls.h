#pragma once

// The platform and double calls one enumeration pass cannot do without, made
// directly: the same SetupAPI walk, the same manager commands, registry and
// version reads, device manager session and device calls, with nothing of the
// plug-in's own bookkeeping around them. Timing these beside a real pass
// shows what the plug-in adds.

namespace bench {

struct DirectCounts {
    int driverPlayers = 0;  // devices the manager served that a known interface matched
    int mtpPlayers = 0;     // storage devices that answered the identity calls
};

// One pass's worth of calls, both routes, in the pass's order.
DirectCounts RunDirectCalls();

}  // namespace bench
