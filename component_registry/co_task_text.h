// Owns wide text allocated by COM (StringFromCLSID) and frees it with CoTaskMemFree.
#pragma once
#include <objbase.h>

namespace moska::vl {

class CoTaskText {
public:
    CoTaskText() = default;
    ~CoTaskText() { CoTaskMemFree(text_); }
    CoTaskText(const CoTaskText &) = delete;
    CoTaskText &operator=(const CoTaskText &) = delete;

    LPOLESTR get() const { return text_; }
    LPOLESTR *put()
    {
        CoTaskMemFree(text_);
        text_ = nullptr;
        return &text_;
    }

private:
    LPOLESTR text_ = nullptr;
};

}  // namespace moska::vl
