#pragma once

// One load of a library, freed when it goes.

#include <windows.h>

namespace host {

class LibraryHandle {
public:
    explicit LibraryHandle(HMODULE module) : module_(module) {}
    ~LibraryHandle()
    {
        if (module_)
            FreeLibrary(module_);
    }
    LibraryHandle(const LibraryHandle &) = delete;
    LibraryHandle &operator=(const LibraryHandle &) = delete;

    HMODULE get() const { return module_; }
    explicit operator bool() const { return module_ != nullptr; }

private:
    HMODULE module_;
};

}  // namespace host
