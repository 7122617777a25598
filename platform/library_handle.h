#pragma once

// One load of a library, freed when the holder goes unless it was handed
// over with release().

#include <windows.h>

namespace moska {

class LibraryHandle {
public:
    explicit LibraryHandle(HMODULE module = nullptr) : module_(module) {}
    ~LibraryHandle()
    {
        if (module_)
            FreeLibrary(module_);
    }
    LibraryHandle(const LibraryHandle &) = delete;
    LibraryHandle &operator=(const LibraryHandle &) = delete;

    HMODULE get() const { return module_; }
    explicit operator bool() const { return module_ != nullptr; }
    HMODULE release()
    {
        HMODULE module = module_;
        module_ = nullptr;
        return module;
    }

private:
    HMODULE module_;
};

}  // namespace moska
