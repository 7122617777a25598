#pragma once

// The watch's clock: the performance counter's ticks, and a span of them in
// milliseconds.

#include <windows.h>

namespace moska {

inline double Ms(LONGLONG ticks)
{
    static const LONGLONG frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f.QuadPart;
    }();
    return double(ticks) * 1000.0 / double(frequency);
}

inline LONGLONG Ticks()
{
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return t.QuadPart;
}

}  // namespace moska
