/*
 * Hands text to caller buffers, either by copying a complete text or by terminating one already
 * read in place, and reports the size needed when it does not fit.
 */
#include "component_registry/text_return.h"

#include <cstring>

namespace moska::vl {

std::uint32_t ReturnText(const char *text, std::uint32_t needed, char *buffer, std::uint32_t size,
                         unsigned long *neededOut)
{
    if (!buffer || size < needed) {
        if (neededOut)
            *neededOut = needed;
        return buffer ? kTextMoreData : kTextOk;
    }
    std::memcpy(buffer, text, needed);
    return kTextOk;
}

std::uint32_t TerminateReadText(char *buffer, std::uint32_t count, std::uint32_t size, unsigned long *neededOut)
{
    if (count <= size && count != 0 && buffer[count - 1] == '\0')
        return kTextOk;
    // Five bytes without a NUL in a five-byte buffer leave no room for one, so 6 is reported.
    if (count >= size) {
        if (neededOut)
            *neededOut = static_cast<unsigned long>(count) + 1;
        return kTextMoreData;
    }
    buffer[count] = '\0';
    return kTextOk;
}

}  // namespace moska::vl
