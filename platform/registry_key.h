#pragma once

// The one owner of an open registry key in MOSKA.pid (and in the rig that
// sets up simulated players): every subsystem that opens keys holds them in
// this, so a key is closed on every way out.

#include <windows.h>

namespace moska {

class RegistryKey {
public:
    RegistryKey() = default;
    ~RegistryKey() { reset(); }
    RegistryKey(const RegistryKey &) = delete;
    RegistryKey &operator=(const RegistryKey &) = delete;

    HKEY get() const { return key_; }
    // For the out parameter of RegOpenKeyEx / RegCreateKeyEx: closes any key
    // held before.
    HKEY *put()
    {
        reset();
        return &key_;
    }
    void reset()
    {
        if (key_) {
            RegCloseKey(key_);
            key_ = nullptr;
        }
    }
    // Opens subkey of root with KEY_READ.
    bool openForReading(HKEY root, const char *subkey)
    {
        return RegOpenKeyExA(root, subkey, 0, KEY_READ, put()) == ERROR_SUCCESS;
    }

private:
    HKEY key_ = nullptr;
};

}  // namespace moska
