#pragma once

// Decoding of the MTP GetDeviceInfo answer. The answer comes from the device,
// so nothing in it is trusted: every count and length is checked against the
// bytes that are really there.

#include <cstddef>
#include <cstdint>

#include "mtp_route/device_info.h"

namespace moska {

// Response block of the MTP pass-through, packed little-endian.
const size_t kMtpResponseSizeOffset = 26;   // 32-bit size of the data read
const size_t kMtpResponseDataOffset = 30;   // the dataset starts here
const size_t kMtpResponseBufferSize = 32799;
const size_t kMtpCommandBlockSize = 35;

// Walks a DeviceInfo dataset of `size` bytes and copies its Manufacturer,
// Model, DeviceVersion and SerialNumber strings into the matching fields of
// `info` (which the caller has emptied). A field that would run past the end
// ends the walk; it and the fields after it stay empty. Every copied text is
// terminated within its field, also when the device forgot the terminator.
// True when the walk reached the end of the SerialNumber string.
bool ParseDeviceInfoDataset(const uint8_t *data, size_t size, MdmDeviceInfo *info);

// Decodes a whole response block: the dataset is bounded by the size the
// response announces, by the bytes the device manager says it returned
// (`returned`, counted from the start of the block) and by the buffer
// (`capacity`), whichever is smallest. True when the whole dataset was walked.
bool ParseDeviceInfoResponse(const uint8_t *response, size_t capacity, size_t returned, MdmDeviceInfo *info);

// Fills the 35-byte GetDeviceInfo command block.
void BuildGetDeviceInfoCommand(uint8_t (&block)[kMtpCommandBlockSize]);

}  // namespace moska
