#pragma once

// One COM reference, released when it goes.

#include <unknwn.h>

namespace host {

template <class T>
class InterfaceRef {
public:
    InterfaceRef() = default;
    ~InterfaceRef() { reset(); }
    InterfaceRef(const InterfaceRef &) = delete;
    InterfaceRef &operator=(const InterfaceRef &) = delete;

    void reset()
    {
        if (p_)
            p_->Release();
        p_ = nullptr;
    }
    // For out parameters: let go of the old reference first.
    void **out()
    {
        reset();
        return reinterpret_cast<void **>(&p_);
    }
    T *get() const { return p_; }
    T *operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }

private:
    T *p_ = nullptr;
};

}  // namespace host
