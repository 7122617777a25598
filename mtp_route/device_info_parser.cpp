#include "mtp_route/device_info_parser.h"

#include <cstring>

namespace moska {
namespace {

class Reader {
public:
    Reader(const uint8_t *data, size_t size) : data_(data), size_(size) {}

    bool skip(size_t n)
    {
        if (n > size_ - pos_)
            return false;
        pos_ += n;
        return true;
    }
    bool u8(uint8_t *v)
    {
        if (size_ - pos_ < 1)
            return false;
        *v = data_[pos_++];
        return true;
    }
    bool u32(uint32_t *v)
    {
        if (size_ - pos_ < 4)
            return false;
        const uint8_t *p = data_ + pos_;
        *v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
        pos_ += 4;
        return true;
    }
    // An MTP String: one count byte, then that many 16-bit units.
    bool skipString()
    {
        uint8_t n;
        return u8(&n) && skip(size_t(n) * 2);
    }
    // An MTP Array of 16-bit elements: a 32-bit count, then the elements. The
    // count is checked before it is multiplied, so no count can wrap around.
    bool skipArray()
    {
        uint32_t count;
        if (!u32(&count))
            return false;
        if (count > (size_ - pos_) / 2)
            return false;
        pos_ += size_t(count) * 2;
        return true;
    }
    bool readString(uint16_t (&field)[kMdmTextUnits])
    {
        uint8_t n;
        if (!u8(&n))
            return false;
        if (size_t(n) * 2 > size_ - pos_)
            return false;
        // n is at most 255, so the units and a terminator always fit the field.
        for (size_t i = 0; i < n; ++i)
            field[i] = uint16_t(data_[pos_ + 2 * i] | data_[pos_ + 2 * i + 1] << 8);
        field[n] = 0;
        pos_ += size_t(n) * 2;
        return true;
    }

private:
    const uint8_t *data_;
    size_t size_;
    size_t pos_ = 0;
};

}  // namespace

bool ParseDeviceInfoDataset(const uint8_t *data, size_t size, MdmDeviceInfo *info)
{
    if (!data || !info)
        return false;
    Reader r(data, size);
    // StandardVersion, VendorExtensionID, VendorExtensionVersion.
    if (!r.skip(8) || !r.skipString() || !r.skip(2))
        return false;
    for (int i = 0; i < 5; ++i)
        if (!r.skipArray())
            return false;
    return r.readString(info->manufacturer) && r.readString(info->modelName) &&
           r.readString(info->firmwareVersion) && r.readString(info->serialNumber);
}

bool ParseDeviceInfoResponse(const uint8_t *response, size_t capacity, size_t returned, MdmDeviceInfo *info)
{
    if (!response || !info)
        return false;
    if (capacity < kMtpResponseDataOffset || returned < kMtpResponseDataOffset)
        return false;
    const uint8_t *p = response + kMtpResponseSizeOffset;
    size_t announced = size_t(p[0]) | size_t(p[1]) << 8 | size_t(p[2]) << 16 | size_t(p[3]) << 24;
    size_t limit = capacity - kMtpResponseDataOffset;
    if (returned < capacity)
        limit = returned - kMtpResponseDataOffset;
    if (announced < limit)
        limit = announced;
    return ParseDeviceInfoDataset(response + kMtpResponseDataOffset, limit, info);
}

void BuildGetDeviceInfoCommand(uint8_t (&block)[kMtpCommandBlockSize])
{
    std::memset(block, 0, sizeof block);
    block[0] = 0x01;  // operation 0x1001, GetDeviceInfo
    block[1] = 0x10;
    block[26] = 1;    // next phase: data from the device follows
}

}  // namespace moska
