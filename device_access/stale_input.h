#pragma once

// What a device's previous owner left unread. A command that dies with its
// process (or thread) while it holds the device's mutex leaves the rest of
// its reply in the driver, where the next owner's first read would take it
// for the start of its own reply.

#include "device_access/pdc.h"

namespace pdc {

// Empties the channel's buffers and reads the device until it has nothing
// more to give (an empty or failing read), within a bound for a device that
// never runs dry. Keeps the thread's last error.
void DropStaleInput(pdc_channel *ch);

}  // namespace pdc
