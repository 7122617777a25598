#pragma once

// A text the device manager hands over (a name, a property string), copied
// into a field of MdmDeviceInfo: at most kMdmTextUnits - 1 units, always
// terminated, however long the text is. Pure: `Unit` is the platform's wide
// character, 16 bits on Windows.

#include <climits>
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

// Why NarrowDeviceText gave an empty text for a field that is not: the first
// character of the field that the same conversion cannot take, as a Unicode
// code point (a surrogate pair as the one character it stands for, a lone
// surrogate as itself); 0 when it takes each one.
inline uint32_t FirstUnconvertibleCharacter(const uint16_t (&text)[kMdmTextUnits])
{
    char bytes[MB_LEN_MAX];
    for (size_t i = 0; i < kMdmTextUnits - 1 && text[i]; ++i) {
        const uint32_t unit = text[i];
        if (std::wctomb(bytes, static_cast<wchar_t>(unit)) != -1)
            continue;
        const uint32_t next = i + 1 < kMdmTextUnits - 1 ? text[i + 1] : 0;
        if (unit >= 0xD800 && unit < 0xDC00 && next >= 0xDC00 && next < 0xE000)
            return 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00);
        return unit;
    }
    return 0;
}

}  // namespace moska
