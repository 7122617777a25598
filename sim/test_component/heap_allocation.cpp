// The components' own allocation, from the process heap. With it (and
// without exceptions) a component links none of the C++ runtime's thread
// support, which takes a thread-local storage index at every load and never
// gives it back: a component can then be loaded and freed as often as a
// host likes, as one built with a shared runtime can.
#include <windows.h>

#include <cstddef>
#include <new>

// The components allocate only through this form, so the throwing one (and
// the exception support behind it) stays out of them.
void *operator new(std::size_t size, const std::nothrow_t &) noexcept
{
    return HeapAlloc(GetProcessHeap(), 0, size ? size : 1);
}

void operator delete(void *block) noexcept
{
    if (block)
        HeapFree(GetProcessHeap(), 0, block);
}

void operator delete(void *block, std::size_t) noexcept
{
    operator delete(block);
}
