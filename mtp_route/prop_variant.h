#pragma once

#include <objbase.h>
#include <propidl.h>

namespace moska {

// A PROPVARIANT that is always cleared, whatever type the server put in it.
class PropVariant {
public:
    PropVariant() { PropVariantInit(&v_); }
    ~PropVariant() { PropVariantClear(&v_); }
    PropVariant(const PropVariant &) = delete;
    PropVariant &operator=(const PropVariant &) = delete;

    PROPVARIANT *get() { return &v_; }
    // The string value, or null when the value holds no string.
    const wchar_t *text() const
    {
        if (v_.vt == VT_BSTR)
            return v_.bstrVal;
        if (v_.vt == VT_LPWSTR)
            return v_.pwszVal;
        return nullptr;
    }

private:
    PROPVARIANT v_;
};

}  // namespace moska
