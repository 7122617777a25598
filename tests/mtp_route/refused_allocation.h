#pragma once

// Refuses one chosen allocation of this test program's C runtime heap: the
// n-th call of malloc after arming, counted through the program's import
// table, so the code under test (linked into the program) meets the failure
// exactly where a full heap would meet it. The device manager double is a
// DLL with its own table and keeps its memory.
//
// A sweep arms n = 1, 2, ... until a run makes fewer than n allocations;
// each run then shows what one refused allocation at that point does.

#include <windows.h>

#include <cstddef>

#include "tests/support/import_patch.h"

namespace mdmtest {

class RefusedAllocation {
public:
    // Counts from 1: refuse == 1 refuses the next allocation.
    explicit RefusedAllocation(int refuse)
        : patch_(nullptr, "msvcrt.dll", "malloc", reinterpret_cast<const void *>(&Refusing))
    {
        real() = patch_.original<Malloc>();
        remaining() = refuse;
        refused() = false;
    }
    ~RefusedAllocation() { remaining() = 0; }
    RefusedAllocation(const RefusedAllocation &) = delete;
    RefusedAllocation &operator=(const RefusedAllocation &) = delete;

    bool active() const { return patch_.active(); }
    // True once the chosen allocation was asked for (and refused).
    bool hit() const { return refused(); }

private:
    using Malloc = void *(__cdecl *)(size_t);

    static Malloc &real()
    {
        static Malloc f;
        return f;
    }
    static int &remaining()
    {
        static int n;
        return n;
    }
    static bool &refused()
    {
        static bool b;
        return b;
    }
    static void *__cdecl Refusing(size_t size)
    {
        if (remaining() > 0 && --remaining() == 0) {
            refused() = true;
            return nullptr;
        }
        return real()(size);
    }

    moskatest::ImportPatch patch_;
};

}  // namespace mdmtest
