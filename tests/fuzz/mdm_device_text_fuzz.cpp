// A text from the device manager: 16-bit units of any value and any length,
// terminated as the platform's strings are; copied into its field, and
// converted to 8-bit text.
#include <cstring>
#include <memory>

#include "mtp_route/device_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace moska;
    const size_t units = size / 2;
    // The text on the heap, exactly its units and the terminator.
    std::unique_ptr<char16_t[]> text(new char16_t[units + 1]);
    std::memcpy(text.get(), data, units * 2);
    text[units] = 0;
    std::unique_ptr<uint16_t[][kMdmTextUnits]> field(new uint16_t[1][kMdmTextUnits]);
    std::memset(field[0], 0xEE, sizeof field[0]);

    CopyDeviceText(field[0], text.get());
    size_t length = 0;
    while (length < kMdmTextUnits && field[0][length])
        ++length;
    if (length == kMdmTextUnits)
        __builtin_trap();
    // The field holds the text up to its first null unit, or its head.
    for (size_t i = 0; i < length; ++i)
        if (field[0][i] != text[i])
            __builtin_trap();
    if (length < kMdmTextUnits - 1 && text[length] != 0)
        __builtin_trap();

    // Its 8-bit form: terminated inside the field; empty for a text that is
    // not only when some character of it cannot be taken, and that character
    // is one of Unicode's.
    char narrow[kMdmTextUnits];
    std::memset(narrow, 0xEE, sizeof narrow);
    NarrowDeviceText(narrow, field[0]);
    if (std::memchr(narrow, 0, sizeof narrow) == nullptr)
        __builtin_trap();
    const uint32_t refused = FirstUnconvertibleCharacter(field[0]);
    if (refused > 0x10FFFF)
        __builtin_trap();
    if (narrow[0] == 0 && length > 0 && refused == 0)
        __builtin_trap();
    return 0;
}
