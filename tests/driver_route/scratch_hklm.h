#pragma once

// Redirects HKEY_LOCAL_MACHINE of this process to a scratch key of its own
// and gives the root back (and deletes the scratch) afterwards.

#include <windows.h>

#include <string>

namespace moska_test {

class ScratchLocalMachine {
public:
    ScratchLocalMachine()
    {
        path_ = "Software\\MoskaTest\\hklm-" + std::to_string(GetCurrentProcessId());
        RegCreateKeyExA(HKEY_CURRENT_USER, path_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key_, nullptr);
        RegOverridePredefKey(HKEY_LOCAL_MACHINE, key_);
    }
    ~ScratchLocalMachine()
    {
        RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr);
        RegCloseKey(key_);
        RegDeleteTreeA(HKEY_CURRENT_USER, path_.c_str());
        RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\MoskaTest");  // goes only when empty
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
