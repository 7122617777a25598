#pragma once

// The one sequence every device command runs: lock, send the request, read
// the status word, read the payload when the status allows one, unlock; on a
// failure keep the thread's last error, reset the channel, unlock and put the
// error back.

#include <cstdint>

#include "device_access/pdc.h"

namespace pdc {

struct CommandExchange {
    const pdc_send_item *request;
    uint32_t requestCount;
    uint8_t *status;
    const pdc_recv_item *payload;
    uint32_t payloadCount;
    // The driver parameter is 100 while the request goes out and 15 after.
    bool slowDriverParam;
    // Drop buffered input after the reply when device flag bit 1 is set.
    bool dropAfterData;
};

int RunCommand(pdc_channel *ch, const CommandExchange &exchange);

// A request item for a caller's entry list; false when the list is missing or
// its length does not fit the 16 bits the wire allows.
bool ListItem(const void *list, pdc_send_item *item);

}  // namespace pdc
