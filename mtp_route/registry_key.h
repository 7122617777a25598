#pragma once

#include <windows.h>

namespace moska {

// An open registry key, closed when the holder goes.
class RegistryKey {
public:
    RegistryKey() = default;
    ~RegistryKey() { reset(); }
    RegistryKey(const RegistryKey &) = delete;
    RegistryKey &operator=(const RegistryKey &) = delete;
    HKEY get() const { return h_; }
    HKEY *put()
    {
        reset();
        return &h_;
    }
    void reset()
    {
        if (h_) {
            RegCloseKey(h_);
            h_ = nullptr;
        }
    }

private:
    HKEY h_ = nullptr;
};

}  // namespace moska
