// The nineteen device commands: each builds its request items in wire form
// and hands them with its reply items to the common exchange.
#include <cstring>

#include "device_access/command_exchange.h"
#include "device_access/pdc.h"
#include "device_access/wire_form.h"

namespace {

using pdc::CommandExchange;
using pdc::RunCommand;

// Request items are collected here; the numbers that travel in wire form
// live in the builder so the items can point at them.
class Request {
public:
    // The opcode goes out first and in little-endian order, unlike the big-endian numbers after
    // it: 0x01000200 becomes the bytes 00 02 00 01.
    explicit Request(uint32_t opcode)
    {
        pdc::StoreLe32(op_, opcode);
        add(op_, 4);
    }
    // Keeps the pointer, not the bytes, so the data must stay valid until Run returns. There is
    // room for ten items including the opcode; the longest request here, pdc_cmd_0600, uses eight.
    void add(const void *data, uint32_t length, int32_t kind = PDC_SEND_BUFFERED)
    {
        items_[count_++] = pdc_send_item{length, data, kind};
    }
    void b16(uint16_t v)
    {
        // Each number gets bytes of its own, because earlier items still point into scratch_ until
        // the request is sent. A command's numbers share the 32 bytes; two 32-bit ones take 8 of
        // them.
        uint8_t *p = scratch_ + used_;
        pdc::StoreBe16(p, v);
        used_ += 2;
        add(p, 2);
    }
    void b32(uint32_t v)
    {
        uint8_t *p = scratch_ + used_;
        pdc::StoreBe32(p, v);
        used_ += 4;
        add(p, 4);
    }
    // A refused list clears ok_ for good, even if a later list is accepted. The commands can
    // therefore ignore the return value and go on building, since Run checks ok_ before anything
    // reaches the device.
    bool list(const void *list)
    {
        pdc_send_item item;
        if (!pdc::ListItem(list, &item))
            return ok_ = false;
        items_[count_++] = item;
        return true;
    }
    void bulk(const void *data, uint32_t n) { add(data, n, PDC_SEND_BULK); }
    bool ok() const { return ok_; }
    const pdc_send_item *items() const { return items_; }
    uint32_t count() const { return count_; }

private:
    // items_ points into op_ and scratch_ of this same object, so a copied Request would still
    // refer to the original's bytes; pass it by reference.
    uint8_t op_[4];
    uint8_t scratch_[32];
    uint32_t used_ = 0;
    pdc_send_item items_[10];
    uint32_t count_ = 0;
    bool ok_ = true;
};

int Run(pdc_channel *ch, const Request &req, uint8_t *status, const pdc_recv_item *payload = nullptr,
        uint32_t payloadCount = 0, bool slowParam = false, bool dropAfter = false)
{
    if (!req.ok())
        return PDC_REFUSED;
    // Filled by position, so the values must follow the field order of CommandExchange.
    CommandExchange e{req.items(), req.count(), status, payload, payloadCount, slowParam, dropAfter};
    return RunCommand(ch, e);
}

// Replaces the raw big-endian bytes of a reply with the number they stand for: 00 00 01 00 becomes
// 256.
void ToHost32(uint32_t *value)
{
    uint8_t bytes[4];
    std::memcpy(bytes, value, 4);
    *value = pdc::LoadBe32(bytes);
}

}  // namespace

extern "C" {

// The status word is little-endian: the bytes 00 0E read as 0x0E00 and allow a payload, while 0E
// 00 read as 0x000E and do not. RunCommand uses this to decide whether to receive the reply items,
// and two commands below use it to tell whether a number arrived.
int PDC_API pdc_status_has_payload(const uint8_t status[2])
{
    uint16_t s = pdc::LoadLe16(status);
    return s == 0x0000 || s == 0x0E00 || s == 0x0F00 || s == 0x1000;
}

int PDC_API pdc_cmd_0000(pdc_channel *ch, const void *ref4, uint16_t capacity, const void *list, uint8_t status[2],
                         void *out)
{
    Request req(0x01000000);
    req.add(ref4, 4);
    req.b16(capacity);
    req.list(list);
    // The capacity sent to the device is also the capacity of the reply item, so the two must stay
    // equal. With a capacity of 0, out may be null.
    pdc_recv_item reply[] = {{capacity, out, PDC_RECV_LIST}};
    return Run(ch, req, status, reply, 1);
}

int PDC_API pdc_cmd_0002(pdc_channel *ch, const void *ref2, uint16_t a, uint16_t b, uint16_t capacity,
                         const void *list, uint8_t status[2], void *out, void *out2)
{
    Request req(0x01000002);
    req.add(ref2, 2);
    req.b16(a);
    req.b16(b);
    req.b16(capacity);
    req.list(list);
    pdc_recv_item reply[] = {{capacity, out, PDC_RECV_LISTS}, {2, out2, PDC_RECV_FIXED}};
    return Run(ch, req, status, reply, 2);
}

int PDC_API pdc_cmd_0100(pdc_channel *ch, const void *ref4, const void *list, uint8_t status[2])
{
    Request req(0x01000100);
    req.add(ref4, 4);
    req.list(list);
    return Run(ch, req, status);
}

int PDC_API pdc_cmd_0102(pdc_channel *ch, const void *ref2, uint16_t a, const void *list, uint8_t status[2])
{
    Request req(0x01000102);
    req.add(ref2, 2);
    req.b16(a);
    req.list(list);
    return Run(ch, req, status);
}

int PDC_API pdc_cmd_0200(pdc_channel *ch, const void *ref4, uint32_t a, uint32_t capacity, uint8_t status[2],
                         uint32_t *length, void *out)
{
    Request req(0x01000200);
    req.add(ref4, 4);
    req.b32(a);
    req.b32(capacity);
    pdc_recv_item reply[] = {{4, length, PDC_RECV_FIXED}, {capacity, out, PDC_RECV_SIZED}};
    // Refused before the lock is taken or anything is sent.
    if (!length)
        return PDC_REFUSED;
    // The last argument asks for buffered input to be dropped after the reply, which RunCommand
    // does only if the device's flags call for it.
    int r = Run(ch, req, status, reply, 2, false, true);
    // Without a payload this reply has not filled *length, and converting it would scramble
    // whatever the caller had there.
    if (r == PDC_OK && pdc_status_has_payload(status))
        ToHost32(length);
    return r;
}

int PDC_API pdc_cmd_0300(pdc_channel *ch, const void *ref4, uint32_t a, uint32_t n, const void *data,
                         uint8_t status[2], uint32_t *number)
{
    Request req(0x01000300);
    req.add(ref4, 4);
    req.b32(a);
    // The count travels ahead of the bulk bytes it describes. data may be null only when n is 0,
    // as RunCommand refuses an item with a length but no data.
    req.b32(n);
    req.bulk(data, n);
    pdc_recv_item reply[] = {{4, number, PDC_RECV_FIXED}};
    if (!number)
        return PDC_REFUSED;
    int r = Run(ch, req, status, reply, 1);
    if (r == PDC_OK && pdc_status_has_payload(status))
        ToHost32(number);
    return r;
}

int PDC_API pdc_cmd_0400(pdc_channel *ch, const void *ref4, const void *list, uint8_t status[2], void *out4)
{
    Request req(0x01000400);
    req.add(ref4, 4);
    req.list(list);
    // Unlike the number from pdc_cmd_0300, these four bytes are handed over as received, without
    // conversion to host order.
    pdc_recv_item reply[] = {{4, out4, PDC_RECV_FIXED}};
    return Run(ch, req, status, reply, 1);
}

int PDC_API pdc_cmd_0500(pdc_channel *ch, const void *ref4, uint8_t status[2])
{
    Request req(0x01000500);
    req.add(ref4, 4);
    return Run(ch, req, status);
}

int PDC_API pdc_cmd_0600(pdc_channel *ch, const void *ref4, const void *raw8, uint16_t a, uint16_t b,
                         uint16_t capacity, const void *list1, const void *list2, uint8_t status[2], void *out,
                         void *out8, void *out2)
{
    Request req(0x01000600);
    req.add(ref4, 4);
    req.add(raw8, 8);
    req.b16(a);
    req.b16(b);
    req.b16(capacity);
    // If either list is missing or longer than 65535 bytes, the whole command is refused.
    req.list(list1);
    req.list(list2);
    pdc_recv_item reply[] = {
        {capacity, out, PDC_RECV_LISTS}, {8, out8, PDC_RECV_FIXED}, {2, out2, PDC_RECV_FIXED}};
    return Run(ch, req, status, reply, 3);
}

int PDC_API pdc_cmd_0700(pdc_channel *ch, const void *list, uint8_t status[2])
{
    Request req(0x01000700);
    req.list(list);
    return Run(ch, req, status);
}

int PDC_API pdc_cmd_0800(pdc_channel *ch, uint16_t capacity, const void *list, uint8_t status[2], void *out)
{
    Request req(0x01000800);
    req.b16(capacity);
    req.list(list);
    pdc_recv_item reply[] = {{capacity, out, PDC_RECV_LIST}};
    return Run(ch, req, status, reply, 1);
}

int PDC_API pdc_cmd_0900(pdc_channel *ch, const void *ref4, uint8_t status[2])
{
    Request req(0x01000900);
    req.add(ref4, 4);
    return Run(ch, req, status);
}

int PDC_API pdc_cmd_0A00(pdc_channel *ch, const void *ref4, const void *list, uint32_t n, const void *data,
                         uint8_t status[2], void *out4)
{
    Request req(0x01000A00);
    req.add(ref4, 4);
    req.list(list);
    req.b32(n);
    req.bulk(data, n);
    pdc_recv_item reply[] = {{4, out4, PDC_RECV_FIXED}};
    return Run(ch, req, status, reply, 1);
}

int PDC_API pdc_cmd_0B00(pdc_channel *ch, uint16_t a, uint32_t n, const void *data, uint8_t status[2])
{
    Request req(0x01000B00);
    req.b16(a);
    req.b32(n);
    req.bulk(data, n);
    // The one command here that has RunCommand change the driver parameter around the transfer. It
    // passes no reply items, so nothing is read after the status.
    return Run(ch, req, status, nullptr, 0, true);
}

int PDC_API pdc_cmd_0C00(pdc_channel *ch, uint16_t a, uint16_t b, uint16_t capacity, const void *list,
                         uint8_t status[2], void *out)
{
    Request req(0x01000C00);
    req.b16(a);
    req.b16(b);
    req.b16(capacity);
    req.list(list);
    pdc_recv_item reply[] = {{capacity, out, PDC_RECV_LISTS}};
    return Run(ch, req, status, reply, 1);
}

int PDC_API pdc_cmd_0D00(pdc_channel *ch, const void *ref4, uint16_t capacity, uint8_t status[2], void *out)
{
    Request req(0x01000D00);
    req.add(ref4, 4);
    req.b16(capacity);
    pdc_recv_item reply[] = {{capacity, out, PDC_RECV_LIST}};
    return Run(ch, req, status, reply, 1);
}

int PDC_API pdc_cmd_0E00(pdc_channel *ch, const void *ref4, const void *ref2, const void *raw8, uint16_t a,
                         uint16_t b, uint16_t capacity, uint8_t status[2], void *out, void *out8, void *out2)
{
    Request req(0x01000E00);
    req.add(ref4, 4);
    req.add(ref2, 2);
    req.add(raw8, 8);
    // Only a, b and capacity are put into big-endian order; the three items before them go out
    // byte for byte.
    req.b16(a);
    req.b16(b);
    req.b16(capacity);
    pdc_recv_item reply[] = {
        {capacity, out, PDC_RECV_LIST}, {8, out8, PDC_RECV_FIXED}, {2, out2, PDC_RECV_FIXED}};
    return Run(ch, req, status, reply, 3);
}

int PDC_API pdc_cmd_0F00(pdc_channel *ch, const void *ref4, const void *raw4a, const void *raw4b, const void *list,
                         uint8_t status[2], void *out4)
{
    Request req(0x01000F00);
    req.add(ref4, 4);
    // raw4a and raw4b are sent in the caller's byte order, so a number placed there must already
    // be in wire form.
    req.add(raw4a, 4);
    req.add(raw4b, 4);
    req.list(list);
    pdc_recv_item reply[] = {{4, out4, PDC_RECV_FIXED}};
    return Run(ch, req, status, reply, 1);
}

int PDC_API pdc_cmd_1000(pdc_channel *ch, const void *ref4, const void *list, uint8_t status[2])
{
    Request req(0x01001000);
    req.add(ref4, 4);
    req.list(list);
    return Run(ch, req, status);
}

}  // extern "C"
