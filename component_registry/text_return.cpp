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

}  // namespace moska::vl
