/*
 * Reads one registry value per call, opening the key for that read alone and leaving its closing
 * to RegistryKey.
 */
#include "driver_route/registry_readers.h"

#include "driver_route/registry_key.h"

namespace moska {

bool readRegistryString(HKEY root, const char *subkey, const char *valueName, char *buffer)
{
    RegistryKey key;
    if (!key.openForReading(root, subkey))
        return false;
    DWORD size = kRegistryTextSize;
    return RegQueryValueExA(key.get(), valueName, nullptr, nullptr, reinterpret_cast<BYTE *>(buffer),
                            &size) == ERROR_SUCCESS;
}

bool readRegistryDword(HKEY root, const char *subkey, const char *valueName, uint32_t *value)
{
    RegistryKey key;
    if (!key.openForReading(root, subkey))
        return false;
    // Shorter data also succeeds and overwrites only its own bytes, so the rest of *value stays as
    // the caller set it.
    DWORD size = sizeof *value;
    return RegQueryValueExA(key.get(), valueName, nullptr, nullptr, reinterpret_cast<BYTE *>(value),
                            &size) == ERROR_SUCCESS;
}

}  // namespace moska
