// A buffer of exactly N bytes that ends where an inaccessible page begins, so
// that reading or writing one byte past its end faults at once instead of
// landing silently in memory that happens to be there.
#pragma once
#include <windows.h>

#include <cstddef>
#include <cstring>

namespace moskatest {

class GuardPageBuffer {
public:
    // N bytes filled with `fill`; N may be zero (the pointer then sits on the
    // guard itself, so any access through it faults).
    explicit GuardPageBuffer(size_t size, unsigned char fill = 0xCC) : size_(size)
    {
        SYSTEM_INFO system;
        GetSystemInfo(&system);
        const size_t page = system.dwPageSize;
        const size_t dataPages = (size + page - 1) / page;
        base_ = static_cast<unsigned char *>(VirtualAlloc(nullptr, (dataPages + 1) * page, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
        if (!base_)
            return;
        DWORD old = 0;
        if (!VirtualProtect(base_ + dataPages * page, page, PAGE_NOACCESS, &old)) {
            VirtualFree(base_, 0, MEM_RELEASE);
            base_ = nullptr;
            return;
        }
        data_ = base_ + dataPages * page - size;
        std::memset(data_, fill, size);
    }

    // The same, holding a copy of `bytes`: for code that reads caller buffers.
    GuardPageBuffer(const void *bytes, size_t size) : GuardPageBuffer(size)
    {
        if (data_ && size)
            std::memcpy(data_, bytes, size);
    }

    ~GuardPageBuffer()
    {
        if (base_)
            VirtualFree(base_, 0, MEM_RELEASE);
    }
    GuardPageBuffer(const GuardPageBuffer &) = delete;
    GuardPageBuffer &operator=(const GuardPageBuffer &) = delete;

    bool valid() const { return base_ != nullptr; }
    char *text() { return reinterpret_cast<char *>(data_); }
    unsigned char *bytes() { return data_; }
    size_t size() const { return size_; }
    // The bytes seen as a T that ends at the guard, for out-parameters of a
    // fixed type (char[260], a record); the buffer must be sizeof(T) bytes.
    template <class T>
    T &as()
    {
        return *reinterpret_cast<T *>(data_);
    }

private:
    unsigned char *base_ = nullptr;
    unsigned char *data_ = nullptr;
    size_t size_ = 0;
};

}  // namespace moskatest
