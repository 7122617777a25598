#pragma once

// A work buffer that only ever grows, for walks that reuse their storage.

#include <cstddef>
#include <cstdlib>

namespace moska {

// Kept when it is big enough, replaced by one of exactly the size needed
// when it is not. When that allocation fails the old buffer and capacity
// stay, so a later walk can still use what it had.
struct GrowBuffer {
    void *data = nullptr;
    size_t capacity = 0;

    bool grow(size_t needed)
    {
        if (data && capacity >= needed)
            return true;
        void *fresh = std::malloc(needed ? needed : 1);
        if (!fresh)
            return false;
        std::free(data);
        data = fresh;
        capacity = needed;
        return true;
    }
};

}  // namespace moska
