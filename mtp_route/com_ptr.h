#pragma once

#include <unknwn.h>

namespace moska {

// One counted COM reference, released when the holder goes.
template <class T>
class ComPtr {
public:
    ComPtr() = default;
    ~ComPtr() { reset(); }
    ComPtr(const ComPtr &) = delete;
    ComPtr &operator=(const ComPtr &) = delete;

    T *get() const { return p_; }
    T *operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }

    // For out parameters: drops the held reference first.
    T **put()
    {
        reset();
        return &p_;
    }
    void **putVoid() { return reinterpret_cast<void **>(put()); }

    void reset()
    {
        if (p_) {
            T *p = p_;
            p_ = nullptr;
            p->Release();
        }
    }
    // Takes over a reference the caller already owns.
    void attach(T *p)
    {
        reset();
        p_ = p;
    }

private:
    T *p_ = nullptr;
};

}  // namespace moska
