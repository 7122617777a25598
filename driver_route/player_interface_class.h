#pragma once

#include <windows.h>

namespace moska {

// The device interface class that the player driver exposes its players under.
// {3C8D1E5A-92F4-4B67-A0D3-5E6F7B8C9D01}
constexpr GUID kPlayerInterfaceClass = {
    0x3c8d1e5a, 0x92f4, 0x4b67, {0xa0, 0xd3, 0x5e, 0x6f, 0x7b, 0x8c, 0x9d, 0x01}};

}  // namespace moska
