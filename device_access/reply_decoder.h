#pragma once

// Decoding of reply items (fixed, sized, entry list, list of lists) from the
// channel's read buffer. Pure: the bytes come from a refill callback, so the
// decoder is free of platform headers and can be driven by a fuzzer.

#include <cstdint>

#include "device_access/pdc.h"

namespace pdc {

struct ReplySource {
    uint8_t *buffer;  // the read buffer
    uint32_t *pos;    // next unread byte
    uint32_t *fill;   // valid bytes in buffer
    // Puts fresh bytes into buffer, setting *pos to 0 and *fill to the count;
    // gives PDC_OK or the failing result.
    int (*refill)(void *context);
    void *context;
};

// Copies n bytes out of the source, refilling whenever it runs dry.
int ReplyGet(const ReplySource &src, void *out, uint32_t n);
int ReplySkip(const ReplySource &src, uint32_t n);

// Reads the items of one reply. Never writes past an item's capacity and
// never asks the source for more than the items need.
int DecodeReply(const ReplySource &src, const pdc_recv_item *items, uint32_t count);

}  // namespace pdc
