// A stored registry string as it lands in the caller's buffer: any bytes,
// with or without a NUL, and any count the read may report.
// Input: a 16-bit count, then the buffer's contents (its size is theirs).
#include <cstring>
#include <memory>
#include <vector>

#include "component_registry/text_return.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace moska::vl;
    if (size < 2)
        return 0;
    const uint32_t count = uint32_t(data[0]) | uint32_t(data[1]) << 8;
    const uint32_t bufferSize = uint32_t(size - 2);
    // The caller's buffer on the heap, exactly its size.
    std::unique_ptr<char[]> buffer(new char[bufferSize ? bufferSize : 1]);
    std::memcpy(buffer.get(), data + 2, bufferSize);
    const std::vector<char> before(buffer.get(), buffer.get() + bufferSize);
    unsigned long needed = 0xA5A5A5A5ul;

    const std::uint32_t result = TerminateReadText(buffer.get(), count, bufferSize, &needed);
    if (result == kTextOk) {
        // A terminated text within the buffer, the read bytes kept.
        if (count > bufferSize || !std::memchr(buffer.get(), '\0', bufferSize) ||
            (count > 1 && std::memcmp(buffer.get(), before.data(), count - 1) != 0) || needed != 0xA5A5A5A5ul)
            __builtin_trap();
    } else {
        if (result != kTextMoreData || needed != count + 1ul || count < bufferSize ||
            (bufferSize && std::memcmp(buffer.get(), before.data(), bufferSize) != 0))
            __builtin_trap();
    }
    return 0;
}
