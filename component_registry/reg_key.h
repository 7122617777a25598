// Owning wrapper of an open registry key, so a key is closed on every path.
#pragma once
#include <windows.h>

namespace moska::vl {

class RegKey {
public:
    RegKey() = default;
    ~RegKey() { reset(); }
    RegKey(const RegKey &) = delete;
    RegKey &operator=(const RegKey &) = delete;

    HKEY get() const { return key_; }
    // For the out parameter of RegOpenKeyEx / RegCreateKeyEx.
    HKEY *put()
    {
        reset();
        return &key_;
    }
    void reset()
    {
        if (key_)
            RegCloseKey(key_);
        key_ = nullptr;
    }

private:
    HKEY key_ = nullptr;
};

}  // namespace moska::vl
