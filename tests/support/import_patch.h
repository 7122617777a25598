// Points one entry of a loaded module's import address table at a test's own
// function for the life of the object, and back at the system's afterwards.
// The module then calls the test's function exactly where it would call the
// system's, with nothing changed in its code: the way to show how it handles
// failures Wine's own SetupAPI, Configuration Manager or heap never produce.
//
// Only calls made through that module's table are affected, and only while
// the object lives: keep the scope to the call under test.
#pragma once

#include <windows.h>

namespace moskatest {

class ImportPatch {
public:
    // module: the module whose calls are redirected (nullptr: the program);
    // dll: the imported library, as named in the module's import table
    // ("SETUPAPI.dll", "msvcrt.dll"); function: the name it imports.
    ImportPatch(HMODULE module, const char *dll, const char *function, const void *replacement)
    {
        ULONG_PTR *slot = Find(module ? module : GetModuleHandleA(nullptr), dll, function);
        if (slot) {
            original_ = reinterpret_cast<const void *>(*slot);
            if (Write(slot, reinterpret_cast<ULONG_PTR>(replacement)))
                slot_ = slot;
        }
    }
    ~ImportPatch()
    {
        if (slot_)
            Write(slot_, reinterpret_cast<ULONG_PTR>(original_));
    }
    ImportPatch(const ImportPatch &) = delete;
    ImportPatch &operator=(const ImportPatch &) = delete;

    // False when the module imports no such function (or its table cannot be
    // written): nothing was redirected and the test must stop.
    bool active() const { return slot_ != nullptr; }

    // The system's function, for a replacement that passes some calls on.
    template <class Function>
    Function original() const
    {
        return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(const_cast<void *>(original_)));
    }

private:
    static ULONG_PTR *Find(HMODULE module, const char *dll, const char *function)
    {
        auto *base = reinterpret_cast<BYTE *>(module);
        if (!base)
            return nullptr;
        auto *dos = reinterpret_cast<IMAGE_DOS_HEADER *>(base);
        auto *nt = reinterpret_cast<IMAGE_NT_HEADERS *>(base + dos->e_lfanew);
        const IMAGE_DATA_DIRECTORY &directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
        if (directory.VirtualAddress == 0)
            return nullptr;
        for (auto *entry = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR *>(base + directory.VirtualAddress);
             entry->Name != 0; ++entry) {
            if (lstrcmpiA(reinterpret_cast<const char *>(base + entry->Name), dll) != 0 ||
                entry->OriginalFirstThunk == 0)
                continue;
            auto *names = reinterpret_cast<IMAGE_THUNK_DATA *>(base + entry->OriginalFirstThunk);
            auto *slots = reinterpret_cast<IMAGE_THUNK_DATA *>(base + entry->FirstThunk);
            for (; names->u1.AddressOfData != 0; ++names, ++slots) {
                if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal))
                    continue;
                auto *byName = reinterpret_cast<IMAGE_IMPORT_BY_NAME *>(base + names->u1.AddressOfData);
                if (lstrcmpA(reinterpret_cast<const char *>(byName->Name), function) == 0)
                    return reinterpret_cast<ULONG_PTR *>(&slots->u1.Function);
            }
        }
        return nullptr;
    }

    static bool Write(ULONG_PTR *slot, ULONG_PTR value)
    {
        DWORD old = 0;
        if (!VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &old))
            return false;
        *slot = value;
        VirtualProtect(slot, sizeof *slot, old, &old);
        return true;
    }

    ULONG_PTR *slot_ = nullptr;
    const void *original_ = nullptr;
};

}  // namespace moskatest
