// A player's reply, as the transport decodes it: the input's first bytes pick
// the items asked for (kind and capacity), the rest is what the device sends,
// delivered in reads of varying size. Every item buffer is an exact-size heap
// block, so one byte written too many is caught.
#include <cstring>
#include <memory>
#include <vector>

#include "device_access/reply_decoder.h"

namespace {

struct Device {
    const uint8_t *data;
    size_t size;
    size_t at;
    uint8_t readSize;  // bytes per refill, 1..255
    uint8_t buffer[8192];
    uint32_t pos;
    uint32_t fill;
};

int Refill(void *context)
{
    Device *d = static_cast<Device *>(context);
    if (d->at >= d->size)
        return PDC_EMPTY_READ;
    size_t n = d->size - d->at;
    if (n > d->readSize)
        n = d->readSize;
    std::memcpy(d->buffer, d->data + d->at, n);
    d->at += n;
    d->pos = 0;
    d->fill = static_cast<uint32_t>(n);
    return PDC_OK;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    const unsigned itemCount = data[0] % 5;
    const uint8_t readSize = static_cast<uint8_t>(data[1] | 1);
    size_t at = 2;
    if (size < at + 2 * itemCount)
        return 0;

    std::vector<std::unique_ptr<uint8_t[]>> buffers;
    std::vector<pdc_recv_item> items;
    for (unsigned i = 0; i < itemCount; ++i) {
        const uint32_t kind = data[at] % 4;
        const uint32_t capacity = data[at + 1] * 4u;
        at += 2;
        buffers.emplace_back(new uint8_t[capacity ? capacity : 1]);
        items.push_back({capacity, buffers.back().get(), static_cast<int32_t>(kind)});
    }

    Device device{data + at, size - at, 0, readSize, {}, 0, 0};
    pdc::ReplySource source{device.buffer, &device.pos, &device.fill, Refill, &device};
    pdc::DecodeReply(source, items.data(), static_cast<uint32_t>(items.size()));
    return 0;
}
