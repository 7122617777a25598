// The rule by which the component registry library hands a text to a caller
// buffer, over every size and every buffer a caller may pass.
// Input: one flag byte, a 16-bit buffer size, then the text.
#include <cstring>
#include <memory>
#include <string>

#include "component_registry/text_return.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace moska::vl;
    if (size < 3)
        return 0;
    const uint8_t flags = data[0];
    const uint32_t bufferSize = uint32_t(data[1]) | uint32_t(data[2]) << 8;
    // The text as the library holds it: its bytes and a terminating NUL,
    // in an exact-size copy.
    const std::string body(reinterpret_cast<const char *>(data + 3), size - 3);
    const uint32_t needed = uint32_t(body.size() + 1);
    std::unique_ptr<char[]> text(new char[needed]);
    std::memcpy(text.get(), body.c_str(), needed);

    const bool withBuffer = flags & 1;
    const bool withNeeded = flags & 2;
    std::unique_ptr<char[]> buffer(withBuffer ? new char[bufferSize ? bufferSize : 1] : nullptr);
    if (buffer)
        std::memset(buffer.get(), 0x5A, bufferSize ? bufferSize : 1);
    const unsigned long untouched = 0xA5A5A5A5ul;
    unsigned long neededOut = untouched;

    std::uint32_t result = ReturnText(text.get(), needed, buffer.get(), bufferSize, withNeeded ? &neededOut : nullptr);
    const bool fits = withBuffer && bufferSize >= needed;
    if (fits) {
        if (result != kTextOk || std::memcmp(buffer.get(), text.get(), needed) != 0 || neededOut != untouched)
            __builtin_trap();
    } else {
        if (result != (withBuffer ? kTextMoreData : kTextOk))
            __builtin_trap();
        if (withNeeded && neededOut != needed)
            __builtin_trap();
        for (uint32_t i = 0; withBuffer && i < bufferSize; ++i)
            if (buffer[i] != 0x5A)
                __builtin_trap();
    }
    return 0;
}
