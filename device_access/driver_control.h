#pragma once

// The player driver's buffered controls, over the real DeviceIoControl.

#include <windows.h>

#include <cstdint>

namespace pdc {

// A control with no input and no output; true when it succeeded and
// *returned (optional) got the bytes returned.
bool ControlNoData(HANDLE device, uint32_t code, DWORD *returned = nullptr);
// A control that returns one 32-bit value; true only for exactly 4 bytes.
bool ControlRead32(HANDLE device, uint32_t code, uint32_t *value);
bool ControlWrite32(HANDLE device, uint32_t code, uint32_t value);

}  // namespace pdc
