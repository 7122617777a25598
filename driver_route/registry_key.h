#pragma once

#include <windows.h>

namespace moska {

// Owns an open registry key: closed on every way out.
class RegistryKey {
public:
    RegistryKey() = default;
    ~RegistryKey()
    {
        if (key_)
            RegCloseKey(key_);
    }
    RegistryKey(const RegistryKey &) = delete;
    RegistryKey &operator=(const RegistryKey &) = delete;

    // Opens subkey of root with KEY_READ.
    bool openForReading(HKEY root, const char *subkey)
    {
        return RegOpenKeyExA(root, subkey, 0, KEY_READ, &key_) == ERROR_SUCCESS;
    }
    HKEY get() const { return key_; }

private:
    HKEY key_ = nullptr;
};

}  // namespace moska
