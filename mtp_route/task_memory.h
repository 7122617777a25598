#pragma once

#include <objbase.h>

namespace moska {

// An array a COM server handed over in task memory; freed with CoTaskMemFree.
template <class T>
class TaskMemory {
public:
    TaskMemory() = default;
    ~TaskMemory() { reset(); }
    TaskMemory(const TaskMemory &) = delete;
    TaskMemory &operator=(const TaskMemory &) = delete;

    T *get() const { return p_; }
    T **put()
    {
        reset();
        return &p_;
    }
    void reset()
    {
        if (p_) {
            CoTaskMemFree(p_);
            p_ = nullptr;
        }
    }

private:
    T *p_ = nullptr;
};

}  // namespace moska
