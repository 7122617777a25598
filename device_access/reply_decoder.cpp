/*
 * Decodes a reply as a byte stream that refills may split at any point. The item loop picks a
 * reader by kind, and the readers draw their bytes through one copying loop that advances the
 * source's shared position. That position outlives the call, so the next decode resumes where this
 * one stopped. A failure returns at once, leaving consumed bytes consumed and earlier items
 * written.
 */
#include "device_access/reply_decoder.h"

#include <cstring>

#include "device_access/wire_form.h"

namespace pdc {

namespace {

// Takes n bytes from the source, refilling whenever it runs dry, and copies
// them to out unless out is null.
int Take(const ReplySource &src, uint8_t *out, uint32_t n)
{
    while (n) {
        // Checked only while bytes are still owed, so a reply ending exactly at the buffer's end
        // causes no further read. With 10 wanted and 4 left, it takes 4, refills, then takes 6 if
        // that many came.
        if (*src.pos >= *src.fill) {
            int r = src.refill(src.context);
            if (r != PDC_OK)
                return r;
        }
        uint32_t take = *src.fill - *src.pos;
        if (take > n)
            take = n;
        if (out) {
            std::memcpy(out, src.buffer + *src.pos, take);
            out += take;
        }
        *src.pos += take;
        n -= take;
    }
    return PDC_OK;
}

}  // namespace

int ReplyGet(const ReplySource &src, void *out, uint32_t n) { return Take(src, static_cast<uint8_t *>(out), n); }

int ReplySkip(const ReplySource &src, uint32_t n) { return Take(src, nullptr, n); }

namespace {

// One entry list into out[0, capacity): entries as received, terminator
// included.
int GetList(const ReplySource &src, uint8_t *out, uint32_t capacity, uint32_t *received)
{
    if (capacity < 2)
        return PDC_BAD_REPLY;
    uint32_t used = 0;
    for (;;) {
        if (capacity - used < 2)
            return PDC_BAD_REPLY;
        int r = ReplyGet(src, out + used, 2);
        if (r != PDC_OK)
            return r;
        uint32_t length = LoadBe16(out + used);
        used += 2;
        if (length == 0) {
            *received = used;
            return PDC_OK;
        }
        uint32_t body = Padded(length);
        // Tested before the body is read, so an oversized entry never reaches out. The body
        // includes the pad, which keeps the stored list walkable by pdc_list_length.
        if (body > capacity - used)
            return PDC_BAD_REPLY;
        r = ReplyGet(src, out + used, body);
        if (r != PDC_OK)
            return r;
        used += body;
    }
}

int GetLists(const ReplySource &src, uint8_t *out, uint32_t capacity, uint32_t *received)
{
    uint32_t used = 0;
    for (;;) {
        uint32_t one = 0;
        int r = GetList(src, out + used, capacity - used, &one);
        if (r != PDC_OK)
            return r;
        if (one == 0)
            return PDC_REFUSED;
        used += one;
        // Two bytes are a terminator alone: the empty list that ends the outer one.
        if (one == 2) {
            *received = used;
            return PDC_OK;
        }
    }
}

}  // namespace

int DecodeReply(const ReplySource &src, const pdc_recv_item *items, uint32_t count)
{
    uint32_t previous = 0;  // received length of the previous item
    for (uint32_t i = 0; i < count; ++i) {
        const pdc_recv_item &item = items[i];
        if (!item.buffer && item.capacity)
            return PDC_REFUSED;
        // The pad after an odd item is taken only once another item follows, matching pdc_send,
        // which puts none after the last. A sized item of 5 bytes is thus followed by one skipped
        // byte.
        if (previous & 1u) {
            int r = ReplySkip(src, 1);
            if (r != PDC_OK)
                return r;
        }
        uint8_t *out = static_cast<uint8_t *>(item.buffer);
        uint32_t received = 0;
        int r;
        switch (item.kind) {
        case PDC_RECV_FIXED:
            r = ReplyGet(src, out, item.capacity);
            received = item.capacity;
            break;
        case PDC_RECV_SIZED: {
            // The length is the previous item: it must be there and hold it.
            if (i == 0 || items[i - 1].capacity < 4 || !items[i - 1].buffer)
                return PDC_REFUSED;
            // Items are decoded in order, so the preceding buffer already holds this length,
            // big-endian as received.
            uint32_t length = LoadBe32(static_cast<const uint8_t *>(items[i - 1].buffer));
            if (length > item.capacity)
                return PDC_BAD_REPLY;
            r = ReplyGet(src, out, length);
            received = length;
            break;
        }
        case PDC_RECV_LIST:
            r = GetList(src, out, item.capacity, &received);
            break;
        case PDC_RECV_LISTS:
            r = GetLists(src, out, item.capacity, &received);
            break;
        default:
            return PDC_REFUSED;
        }
        if (r != PDC_OK)
            return r;
        previous = received;
    }
    return PDC_OK;
}

}  // namespace pdc
