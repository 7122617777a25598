// Entry lists as a player sends them: walked entry by entry, searched by tag
// and parsed into tagged slots, each over an exact-size copy of the input.
//
// Beyond staying inside the buffers, the walkers keep their contract: an
// address only with a received length of 0 or more and inside the list, no
// address only with 0 (at a terminator) or -1. A tagged list has the framing
// of any entry list, so the tag search is checked against a walk with
// pdc_list_next over the same bytes.
#include <cstring>
#include <vector>

#include "device_access/pdc.h"
#include "device_access/wire_form.h"

namespace {

void Check(bool ok)
{
    if (!ok)
        __builtin_trap();
}

// Walks the list with pdc_list_next, checking each step, and says where the
// tag search must end: the offset after the first entry of the tag (or -1)
// and the received length it must report (0 only for a list given at its
// terminator; -1 for a tag it does not hold), and whether the walk reached a
// terminator.
void ExpectedFind(const std::vector<uint8_t> &list, uint16_t tag, uint32_t capacity, int &offset, int32_t &received,
                  bool &terminated)
{
    static uint8_t entry[0x10000];
    const uint8_t *begin = list.data();
    const uint8_t *end = begin + list.size();
    const uint8_t *at = begin;
    for (;;) {
        int32_t got = 99;
        const void *next = pdc_list_next(entry, sizeof entry, &got, at, static_cast<uint32_t>(end - at));
        if (!next) {
            Check(got == 0 || got == -1);
            Check(got != 0 || (end - at >= 2 && at[0] == 0 && at[1] == 0));
            offset = -1;
            terminated = got == 0;
            received = terminated && at != begin ? -1 : got;
            return;
        }
        const uint8_t *after = static_cast<const uint8_t *>(next);
        Check(got > 0 && after > at && after <= end);
        Check(static_cast<uint32_t>(after - at) == 2 + pdc::Padded(static_cast<uint32_t>(got)));
        Check(pdc::LoadBe16(at) == static_cast<uint32_t>(got));
        Check(std::memcmp(entry, at + 2, got) == 0);
        if (got < 2) {  // no room for a tag: the tagged list is malformed here
            offset = -1;
            received = -1;
            return;
        }
        if (pdc::LoadLe16(at + 2) == tag) {
            bool fits = static_cast<uint32_t>(got - 2) <= capacity;
            offset = fits ? static_cast<int>(after - begin) : -1;
            received = fits ? got - 2 : -1;
            return;
        }
        at = after;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t mode = data[0];
    std::vector<uint8_t> list(data + 1, data + size);
    const uint32_t listSize = static_cast<uint32_t>(list.size());
    const uint8_t *begin = list.data();
    const uint8_t *end = begin + listSize;

    // A walk with a small buffer: every step inside the list and the buffer.
    std::vector<uint8_t> out(mode % 64 + 1);
    const uint32_t capacity = static_cast<uint32_t>(out.size());
    int32_t received = 0;
    const uint8_t *at = begin;
    for (int guard = 0; guard < 40000; ++guard) {
        const void *next = pdc_list_next(out.data(), capacity, &received, at, static_cast<uint32_t>(end - at));
        if (!next) {
            Check(received == 0 || received == -1);
            break;
        }
        const uint8_t *after = static_cast<const uint8_t *>(next);
        Check(after > at && after <= end);  // the walk moves forward and stays in the list
        Check(received > 0 && static_cast<uint32_t>(received) <= capacity);
        at = after;
    }

    // The tag search ends where the walk says it must.
    const uint16_t tag = static_cast<uint16_t>(mode * 257);
    int wantOffset = 0;
    int32_t wantReceived = 0;
    bool terminated = false;
    ExpectedFind(list, tag, capacity, wantOffset, wantReceived, terminated);
    received = 99;
    const void *found = pdc_tlist_find(tag, out.data(), capacity, &received, begin, listSize);
    Check(received == wantReceived);
    Check(found == (wantOffset < 0 ? nullptr : begin + wantOffset));
    if (found) {
        const uint8_t *value = static_cast<const uint8_t *>(found) - pdc::Padded(static_cast<uint32_t>(received) + 2) + 2;
        Check(std::memcmp(out.data(), value, received) == 0);
    }

    uint8_t a[3], b[17], c[64];
    pdc_tag_slot slots[3] = {
        {0x0101, a, 0, sizeof a, mode & 3},
        {0x0202, b, 0, sizeof b, (mode >> 2) & 3},
        {static_cast<uint16_t>(mode), c, 0, sizeof c, (mode >> 4) & 3},
    };
    int32_t consumed = pdc_tlist_parse(slots, 3, begin, listSize);
    Check(consumed == -1 || (consumed >= 2 && static_cast<uint32_t>(consumed) <= listSize));
    for (const pdc_tag_slot &s : slots)
        Check(s.received <= s.capacity);
    // A list whose search ran to its terminator is well formed to there.
    if (!found && terminated)
        Check(pdc_tlist_parse(nullptr, 0, begin, listSize) >= 2);
    return 0;
}
