// Entry-list codec: untagged lists (length, data, pad), tagged lists
// (length, tag, value, pad) and lists of lists. Pure functions over byte
// buffers; every length a list announces is checked against the size the
// caller gives before it is used.
#include <cstdint>
#include <cstring>

#include "device_access/pdc.h"
#include "device_access/wire_form.h"

namespace {

using pdc::LoadBe16;
using pdc::Padded;

// Copies a value into its wire form (or back: the conversions are their own
// inverse) by kind.
void ConvertValue(uint8_t *out, const uint8_t *in, uint32_t length, int32_t kind)
{
    switch (kind) {
    case PDC_TAG_U16: {
        uint16_t v;
        // The number passes through a local by memcpy because in may be unaligned. This case and
        // the next ignore length, so pdc_tlist_build has to insist on 2 and 4 beforehand.
        std::memcpy(&v, in, 2);
        pdc::StoreBe16(out, v);
        break;
    }
    case PDC_TAG_U32: {
        uint32_t v;
        std::memcpy(&v, in, 4);
        pdc::StoreBe32(out, v);
        break;
    }
    case PDC_TAG_UTF16:
        std::memcpy(out, in, length);
        pdc_swap16(out, length);
        break;
    default:
        std::memcpy(out, in, length);
        break;
    }
}

// A range test is enough because the kinds are consecutive, 0 to 3; a kind added elsewhere must
// keep that run unbroken.
bool KindKnown(int32_t kind) { return kind >= PDC_TAG_RAW && kind <= PDC_TAG_UTF16; }

// A wire-order value of a tagged entry into host order in out.
void ValueToHost(uint8_t *out, const uint8_t *in, uint32_t length, int32_t kind)
{
    switch (kind) {
    case PDC_TAG_U16: {
        uint16_t v = LoadBe16(in);
        std::memcpy(out, &v, 2);
        break;
    }
    case PDC_TAG_U32: {
        uint32_t v = pdc::LoadBe32(in);
        std::memcpy(out, &v, 4);
        break;
    }
    case PDC_TAG_UTF16:
        std::memcpy(out, in, length);
        // The parser accepts an odd length for UTF-16, so the size is rounded down here: of 5
        // bytes, 4 are swapped and the last stays as copied.
        pdc_swap16(out, length & ~1u);
        break;
    default:
        std::memcpy(out, in, length);
        break;
    }
}

}  // namespace

extern "C" {

// Hops from length field to length field and counts the closing zero length as well. One entry of
// 3 bytes gives 2 + 4 with its pad, then 2 for the terminator: 8.
uint32_t PDC_API pdc_list_length(const void *list)
{
    const uint8_t *p = static_cast<const uint8_t *>(list);
    uint32_t total = 0;
    for (;;) {
        uint32_t length = LoadBe16(p + total);
        if (length == 0)
            return total + 2;
        total += 2 + Padded(length);
    }
}

uint32_t PDC_API pdc_lists_length(const void *lists)
{
    const uint8_t *p = static_cast<const uint8_t *>(lists);
    uint32_t total = 0;
    for (;;) {
        uint32_t one = pdc_list_length(p + total);
        total += one;
        // An inner list of 2 bytes is a bare terminator, so an empty list closes the outer one.
        // Inner lists of 8 and 2 bytes total 10.
        if (one == 2)
            return total;
    }
}

int32_t PDC_API pdc_list_build(const pdc_block *blocks, uint32_t count, void *out, uint32_t capacity)
{
    uint8_t *o = static_cast<uint8_t *>(out);
    if (!o || (!blocks && count))
        return -1;
    // Kept in 64 bits so that the sums compared with capacity cannot wrap.
    uint64_t used = 0;
    for (uint32_t i = 0; i < count; ++i) {
        // An empty block is dropped, since a zero length written here would end the list early for
        // every reader.
        uint32_t length = blocks[i].length;
        if (length == 0)
            continue;
        if (length > 0xFFFF || !blocks[i].data)
            return -1;
        uint64_t need = 2 + Padded(length);
        // The extra 2 keeps room for the terminator after each entry. A failure here leaves the
        // entries already written in out, without a terminator.
        if (used + need + 2 > capacity)
            return -1;
        pdc::StoreBe16(o + used, static_cast<uint16_t>(length));
        std::memcpy(o + used + 2, blocks[i].data, length);
        if (length & 1u)
            o[used + 2 + length] = 0;
        used += need;
    }
    // The capacity test matters when no entry was written, as the loop has otherwise reserved
    // these bytes; the other limit keeps the result within int32_t.
    if (used + 2 > capacity || used + 2 > 0x7FFFFFFF)
        return -1;
    pdc::StoreBe16(o + used, 0);
    return static_cast<int32_t>(used + 2);
}

// Packs the whole array into one entry, its values copied in host memory order. Three values give
// a length of 6 and a result of 10, and at most 32767 values fit the 16-bit length.
int32_t PDC_API pdc_list_build_u16(const uint16_t *values, uint32_t count, void *out, uint32_t capacity)
{
    uint8_t *o = static_cast<uint8_t *>(out);
    if (!o || (!values && count))
        return -1;
    if (count == 0) {
        // An entry of length 0 would read as the terminator: the list is empty.
        if (capacity < 2)
            return -1;
        pdc::StoreBe16(o, 0);
        return 2;
    }
    uint64_t length = 2ull * count;
    if (length > 0xFFFF || length + 4 > capacity)
        return -1;
    pdc::StoreBe16(o, static_cast<uint16_t>(length));
    std::memcpy(o + 2, values, static_cast<size_t>(length));
    // The length is even, so the terminator follows the data without a pad.
    pdc::StoreBe16(o + 2 + length, 0);
    return static_cast<int32_t>(length + 4);
}

int32_t PDC_API pdc_tlist_build(const pdc_tag_item *items, uint32_t count, void *out, uint32_t capacity)
{
    uint8_t *o = static_cast<uint8_t *>(out);
    if (!o || (!items && count))
        return -1;
    uint64_t used = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const pdc_tag_item &item = items[i];
        if (!KindKnown(item.kind))
            return -1;
        // ConvertValue reads and writes a fixed 2 or 4 bytes for the numeric kinds whatever the
        // length says, so any other length is refused before it runs.
        if ((item.kind == PDC_TAG_U16 && item.length != 2) || (item.kind == PDC_TAG_U32 && item.length != 4) ||
            (item.kind == PDC_TAG_UTF16 && (item.length & 1u)))
            return -1;
        if (item.length && !item.value)
            return -1;
        // The tag counts towards the length, so an empty value yields 2 and cannot be mistaken for
        // the terminator. A raw value of 3 bytes gives entry 5 and need 8, with the pad at offset
        // 7.
        uint64_t entry = 2ull + item.length;  // tag and value
        if (entry > 0xFFFF)
            return -1;
        uint64_t need = 2 + Padded(static_cast<uint32_t>(entry));
        if (used + need + 2 > capacity)
            return -1;
        pdc::StoreBe16(o + used, static_cast<uint16_t>(entry));
        // Tags are little-endian on the wire, unlike the lengths around them.
        pdc::StoreLe16(o + used + 2, item.tag);
        ConvertValue(o + used + 4, static_cast<const uint8_t *>(item.value), item.length, item.kind);
        if (entry & 1u)
            o[used + 2 + entry] = 0;
        used += need;
    }
    if (used + 2 > capacity || used + 2 > 0x7FFFFFFF)
        return -1;
    pdc::StoreBe16(o + used, 0);
    return static_cast<int32_t>(used + 2);
}

int32_t PDC_API pdc_tlist_parse(pdc_tag_slot *slots, uint32_t count, const void *list, uint32_t size)
{
    const uint8_t *p = static_cast<const uint8_t *>(list);
    if (!p || size < 2 || (!slots && count))
        return -1;
    for (uint32_t i = 0; i < count; ++i) {
        if (!KindKnown(slots[i].kind))
            return -1;
        slots[i].received = 0;
    }
    uint32_t at = 0;
    for (;;) {
        if (size - at < 2)
            return -1;
        uint32_t length = LoadBe16(p + at);
        if (length == 0)  // the result is a 32-bit signed count, as the builders'
            return at + 2 > 0x7FFFFFFFu ? -1 : static_cast<int32_t>(at + 2);
        if (length < 2)
            return -1;  // no room for the tag
        uint32_t span = 2 + Padded(length);
        if (span > size - at)
            return -1;
        uint16_t tag = pdc::LoadLe16(p + at + 2);
        uint32_t valueLength = length - 2;
        const uint8_t *value = p + at + 4;
        for (uint32_t i = 0; i < count; ++i) {
            pdc_tag_slot &slot = slots[i];
            if (slot.tag != tag)
                continue;
            if (valueLength > slot.capacity || (valueLength && !slot.buffer))
                return -1;
            if ((slot.kind == PDC_TAG_U16 && valueLength != 2) || (slot.kind == PDC_TAG_U32 && valueLength != 4))
                return -1;
            ValueToHost(static_cast<uint8_t *>(slot.buffer), value, valueLength, slot.kind);
            slot.received = valueLength;
        }
        at += span;
    }
}

const void *PDC_API pdc_list_next(void *out, uint32_t capacity, int32_t *received, const void *list, uint32_t size)
{
    const uint8_t *p = static_cast<const uint8_t *>(list);
    if (!received)
        return nullptr;
    *received = -1;
    if (!p || size < 2)
        return nullptr;
    uint32_t length = LoadBe16(p);
    if (length == 0) {
        *received = 0;
        return nullptr;
    }
    uint32_t span = 2 + Padded(length);
    // The pad counts against size but not against capacity, because only the data is copied: 3
    // bytes fit a capacity of 3 but need 6 bytes of list.
    if (span > size || length > capacity || !out)
        return nullptr;
    std::memcpy(out, p + 2, length);
    *received = static_cast<int32_t>(length);
    return p + span;
}

const void *PDC_API pdc_tlist_find(uint16_t tag, void *out, uint32_t capacity, int32_t *received, const void *list,
                                   uint32_t size)
{
    const uint8_t *p = static_cast<const uint8_t *>(list);
    if (!received)
        return nullptr;
    *received = -1;
    if (!p)
        return nullptr;
    uint32_t at = 0;
    for (;;) {
        if (size - at < 2)
            return nullptr;  // no terminator inside size
        uint32_t length = LoadBe16(p + at);
        if (length == 0) {
            // 0 only for a list given at its terminator, where a walk ends;
            // a list that holds other tags does not hold this one: -1.
            if (at == 0)
                *received = 0;
            return nullptr;
        }
        uint32_t span = 2 + Padded(length);
        if (length < 2 || span > size - at)
            return nullptr;
        if (pdc::LoadLe16(p + at + 2) == tag) {
            uint32_t valueLength = length - 2;
            if (valueLength > capacity || (valueLength && !out))
                return nullptr;
            std::memcpy(out, p + at + 4, valueLength);
            *received = static_cast<int32_t>(valueLength);
            return p + at + span;
        }
        at += span;
    }
}

void PDC_API pdc_swap16(void *buffer, uint32_t length)
{
    uint8_t *p = static_cast<uint8_t *>(buffer);
    // Testing i + 1 leaves an odd last byte alone and makes lengths 0 and 1 do nothing.
    for (uint32_t i = 0; i + 1 < length; i += 2) {
        uint8_t t = p[i];
        p[i] = p[i + 1];
        p[i + 1] = t;
    }
}

}  // extern "C"
