#pragma once

// A text the device manager hands over (a name, a property string), copied
// into a field of MdmDeviceInfo: at most kMdmTextUnits - 1 units, always
// terminated, however long the text is. Pure: `Unit` is the platform's wide
// character, 16 bits on Windows.

#include <cstddef>
#include <cstdint>

#include "mtp_route/device_info.h"

namespace moska {

template <class Unit>
void CopyDeviceText(uint16_t (&field)[kMdmTextUnits], const Unit *text)
{
    size_t n = 0;
    while (n < kMdmTextUnits - 1 && text[n]) {
        field[n] = static_cast<uint16_t>(text[n]);
        ++n;
    }
    field[n] = 0;
}

}  // namespace moska
