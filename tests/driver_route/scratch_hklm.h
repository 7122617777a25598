#pragma once

// Redirects HKEY_LOCAL_MACHINE of this process to a scratch key of its own
// and gives the root back (and deletes the scratch) afterwards.

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace moska_test {

class ScratchLocalMachine {
public:
    ScratchLocalMachine()
    {
        // A key of its own right under Software (a shared parent could be
        // deleted by another test program just as this one creates below
        // it), and no test at all without it: it would run against the real
        // HKEY_LOCAL_MACHINE that other programs use at the same time.
        path_ = "Software\\MoskaTest hklm " + std::to_string(GetCurrentProcessId());
        if (RegCreateKeyExA(HKEY_CURRENT_USER, path_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key_,
                            nullptr) != ERROR_SUCCESS ||
            RegOverridePredefKey(HKEY_LOCAL_MACHINE, key_) != ERROR_SUCCESS) {
            std::fprintf(stderr, "cannot set up the scratch registry %s\n", path_.c_str());
            std::abort();
        }
    }
    ~ScratchLocalMachine()
    {
        RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr);
        RegCloseKey(key_);
        RegDeleteTreeA(HKEY_CURRENT_USER, path_.c_str());
        RegDeleteKeyA(HKEY_CURRENT_USER, path_.c_str());
    }
    ScratchLocalMachine(const ScratchLocalMachine &) = delete;
    ScratchLocalMachine &operator=(const ScratchLocalMachine &) = delete;

    // Sets a value under the redirected root.
    static void SetText(const char *subkey, const char *name, const std::string &value)
    {
        HKEY k;
        RegCreateKeyExA(HKEY_LOCAL_MACHINE, subkey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr);
        RegSetValueExA(k, name, 0, REG_SZ, reinterpret_cast<const BYTE *>(value.c_str()),
                       static_cast<DWORD>(value.size() + 1));
        RegCloseKey(k);
    }
    static void SetBinary(const char *subkey, const char *name, DWORD type, const void *data, DWORD size)
    {
        HKEY k;
        RegCreateKeyExA(HKEY_LOCAL_MACHINE, subkey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr);
        RegSetValueExA(k, name, 0, type, static_cast<const BYTE *>(data), size);
        RegCloseKey(k);
    }

private:
    std::string path_;
    HKEY key_ = nullptr;
};

}  // namespace moska_test
