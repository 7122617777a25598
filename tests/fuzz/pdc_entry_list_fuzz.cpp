// Entry lists as a player sends them: walked entry by entry, searched by tag
// and parsed into tagged slots, each over an exact-size copy of the input.
#include <cstring>
#include <vector>

#include "device_access/pdc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t mode = data[0];
    std::vector<uint8_t> list(data + 1, data + size);
    const uint32_t listSize = static_cast<uint32_t>(list.size());

    std::vector<uint8_t> out(mode % 64 + 1);
    uint32_t received = 0;
    const void *next = list.data();
    for (int guard = 0; next != nullptr && guard < 4096; ++guard) {
        const uint8_t *at = static_cast<const uint8_t *>(next);
        const uint8_t *end = list.data() + listSize;
        if (at < list.data() || at > end)
            __builtin_trap();  // the walk left the list
        if (pdc_list_next(out.data(), static_cast<uint32_t>(out.size()), &received, at,
                          static_cast<uint32_t>(end - at), &next) != 1)
            break;
        if (received > out.size())
            __builtin_trap();
    }

    pdc_tlist_find(static_cast<uint16_t>(mode * 257), out.data(), static_cast<uint32_t>(out.size()), &received,
                   list.data(), listSize, &next);

    uint8_t a[3], b[17], c[64];
    pdc_tag_slot slots[3] = {
        {0x0101, a, 0, sizeof a, mode & 3},
        {0x0202, b, 0, sizeof b, (mode >> 2) & 3},
        {static_cast<uint16_t>(mode), c, 0, sizeof c, (mode >> 4) & 3},
    };
    pdc_tlist_parse(slots, 3, list.data(), listSize);
    for (const pdc_tag_slot &s : slots)
        if (s.received > s.capacity)
            __builtin_trap();
    return 0;
}
