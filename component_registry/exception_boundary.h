// The library's exported functions are called from C and from hosts built
// with other compilers, which cannot catch this library's C++ exceptions: one
// that left a function would end the host. Inside, only running out of memory
// throws (std::bad_alloc from the strings and buffers that hold key paths and
// names); at the boundary it becomes the function's failure result.
#pragma once

#include <utility>

namespace moska::vl {

template <class Result, class Body>
Result WithoutExceptions(Result failure, Body &&body) noexcept
{
    try {
        return std::forward<Body>(body)();
    } catch (...) {
        return failure;
    }
}

}  // namespace moska::vl
