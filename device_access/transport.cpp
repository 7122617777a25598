// Requests go out item by item through the 8-KiB write buffer (bulk items
// straight to the device in chunk-limit pieces); replies come in through the
// 8-KiB read buffer and are decoded by the reply decoder.
#include <windows.h>

#include <cstring>

#include "device_access/driver_control.h"
#include "device_access/pdc.h"
#include "device_access/reply_decoder.h"

namespace {

HANDLE Handle(void *h) { return static_cast<HANDLE>(h); }

const uint32_t kSmallItem = 16;

int DeviceWrite(pdc_channel *ch, const void *data, uint32_t n)
{
    if (n == 0)
        return PDC_OK;
    DWORD written = 0;
    if (!WriteFile(Handle(ch->write_handle), data, n, &written, nullptr))
        return PDC_SYSTEM_ERROR;
    return written == n ? PDC_OK : PDC_SHORT_WRITE;
}

int Flush(pdc_channel *ch)
{
    int r = DeviceWrite(ch, ch->write_buffer, ch->write_fill);
    if (r == PDC_OK)
        ch->write_fill = 0;
    return r;
}

// Copies into the write buffer (zeros when data is null); a full buffer
// leaves at once.
int Put(pdc_channel *ch, const uint8_t *data, uint32_t n)
{
    // Most items are a few bytes that leave room after them: copied in place,
    // as the runtime's memcpy would cost more to call than the copy takes.
    if (n <= kSmallItem && n < PDC_BUFFER_SIZE - ch->write_fill) {
        uint8_t *to = ch->write_buffer + ch->write_fill;
        for (uint32_t i = 0; i < n; ++i)
            to[i] = data ? data[i] : 0;
        ch->write_fill += n;
        return PDC_OK;
    }
    while (n) {
        uint32_t take = PDC_BUFFER_SIZE - ch->write_fill;
        if (take > n)
            take = n;
        if (data) {
            std::memcpy(ch->write_buffer + ch->write_fill, data, take);
            data += take;
        } else {
            std::memset(ch->write_buffer + ch->write_fill, 0, take);
        }
        ch->write_fill += take;
        n -= take;
        if (ch->write_fill == PDC_BUFFER_SIZE) {
            int r = DeviceWrite(ch, ch->write_buffer, PDC_BUFFER_SIZE);
            ch->write_fill = 0;
            if (r != PDC_OK)
                return r;
        }
    }
    return PDC_OK;
}

// An item pdc_send can take: a defined kind, data behind any length, and for
// bulk data the chunk limit the driver reported at open (Bulk relies on it).
bool Acceptable(const pdc_channel *ch, const pdc_send_item &item)
{
    if (item.kind != PDC_SEND_BUFFERED && item.kind != PDC_SEND_BULK)
        return false;
    if (!item.data && item.length)
        return false;
    return item.kind != PDC_SEND_BULK || ch->chunk_limit != 0;
}

int Bulk(pdc_channel *ch, const uint8_t *data, uint32_t n)
{
    int r = Flush(ch);
    if (r != PDC_OK)
        return r;
    bool bracket = (ch->flags & PDC_FLAG_BRACKET_BULK) != 0;
    if (bracket)
        pdc::ControlNoData(Handle(ch->write_handle), PDC_IOCTL_BULK_BEGIN);
    while (n) {
        uint32_t piece = n < ch->chunk_limit ? n : ch->chunk_limit;
        r = DeviceWrite(ch, data, piece);
        if (r != PDC_OK)
            return r;
        data += piece;
        n -= piece;
    }
    if (bracket)
        pdc::ControlNoData(Handle(ch->write_handle), PDC_IOCTL_BULK_END);
    return PDC_OK;
}

int Refill(void *context)
{
    pdc_channel *ch = static_cast<pdc_channel *>(context);
    DWORD got = 0;
    if (!ReadFile(Handle(ch->read_handle), ch->read_buffer, PDC_BUFFER_SIZE, &got, nullptr))
        return PDC_SYSTEM_ERROR;
    if (got == 0)
        return PDC_EMPTY_READ;
    if (got > PDC_BUFFER_SIZE)  // a driver that claims more than it was given
        return PDC_BAD_REPLY;
    ch->read_pos = 0;
    ch->read_fill = got;
    return PDC_OK;
}

}  // namespace

extern "C" {

int PDC_API pdc_send(pdc_channel *ch, const pdc_send_item *items, uint32_t count)
{
    if (!ch || (!items && count))
        return PDC_REFUSED;
    // Every item is judged before the first is taken: a request refused at
    // its last item must leave nothing in the write buffer (or on the wire)
    // for the next request to carry out ahead of its own bytes.
    for (uint32_t i = 0; i < count; ++i)
        if (!Acceptable(ch, items[i]))
            return PDC_REFUSED;
    bool odd = false;
    for (uint32_t i = 0; i < count; ++i) {
        const pdc_send_item &item = items[i];
        if (odd) {
            int r = Put(ch, nullptr, 1);
            if (r != PDC_OK)
                return r;
        }
        const uint8_t *data = static_cast<const uint8_t *>(item.data);
        int r = item.kind == PDC_SEND_BUFFERED ? Put(ch, data, item.length) : Bulk(ch, data, item.length);
        if (r != PDC_OK)
            return r;
        odd = (item.length & 1u) != 0;
    }
    return Flush(ch);
}

int PDC_API pdc_receive(pdc_channel *ch, const pdc_recv_item *items, uint32_t count)
{
    if (!ch || (!items && count))
        return PDC_REFUSED;
    pdc::ReplySource source{ch->read_buffer, &ch->read_pos, &ch->read_fill, Refill, ch};
    int r = pdc::DecodeReply(source, items, count);
    // What is left of a reply that did not fit must not become the start of
    // the next one.
    if (r == PDC_BAD_REPLY)
        pdc_reset(ch);
    return r;
}

}  // extern "C"
