#pragma once

#include <windows.h>

#include <cstdint>

namespace moska {

// Room a readRegistryString buffer must have.
constexpr DWORD kRegistryTextSize = 261;

// Reads the value of subkey under root into buffer (at least
// kRegistryTextSize bytes). False when the key cannot be opened or the read
// fails, a longer value included. The value's type is not examined.
bool readRegistryString(HKEY root, const char *subkey, const char *valueName, char *buffer);

// The same with at most 4 bytes of data.
bool readRegistryDword(HKEY root, const char *subkey, const char *valueName, uint32_t *value);

}  // namespace moska
