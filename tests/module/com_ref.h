#pragma once

#include <windows.h>
#include <unknwn.h>

namespace moska_test {

// Owns one COM reference, so a failed assertion cannot leak it and keep the
// module loaded into the next test.
template <class T>
class ComRef {
public:
    ComRef() = default;
    explicit ComRef(T *p) : p_(p) {}
    ~ComRef() { reset(); }
    ComRef(ComRef &&other) noexcept : p_(other.detach()) {}
    ComRef &operator=(ComRef &&other) noexcept
    {
        if (this != &other) {
            reset();
            p_ = other.detach();
        }
        return *this;
    }
    ComRef(const ComRef &) = delete;
    ComRef &operator=(const ComRef &) = delete;

    T *get() const { return p_; }
    T *operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }

    // For out parameters: drops what is held and hands out the slot.
    void **out()
    {
        reset();
        return reinterpret_cast<void **>(&p_);
    }

    // Gives up ownership, for a test that makes the last Release itself.
    T *detach()
    {
        T *p = p_;
        p_ = nullptr;
        return p;
    }

    void reset()
    {
        if (p_ != nullptr)
            p_->Release();
        p_ = nullptr;
    }

private:
    T *p_ = nullptr;
};

}  // namespace moska_test
