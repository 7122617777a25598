#pragma once

// A text the device manager hands over (a name, a property string), copied
// into a field of MdmDeviceInfo: at most kMdmTextUnits - 1 units, always
// terminated, however long the text is. Pure: `Unit` is the platform's wide
// character, 16 bits on Windows.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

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

// A field of MdmDeviceInfo as 8-bit text: the runtime's wide-to-multibyte
// conversion of the current locale, at most 259 bytes and always
// terminated; a text it cannot convert becomes empty.
inline void NarrowDeviceText(char (&out)[kMdmTextUnits], const uint16_t (&text)[kMdmTextUnits])
{
    wchar_t wide[kMdmTextUnits];
    for (size_t i = 0; i < kMdmTextUnits; ++i)
        wide[i] = static_cast<wchar_t>(text[i]);
    wide[kMdmTextUnits - 1] = 0;
    size_t n = std::wcstombs(out, wide, sizeof out - 1);
    if (n == static_cast<size_t>(-1))
        n = 0;
    out[n] = 0;
}

}  // namespace moska
