// Test isolation: HKEY_LOCAL_MACHINE and HKEY_CURRENT_USER redirected to
// per-process scratch keys for the life of the object, deleted afterwards.
#pragma once
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/support/restricted_key.h"

namespace vltest {

class RegistryScratch {
public:
    RegistryScratch()
    {
        // A key of its own right under Software: a parent shared with other
        // test programs could be deleted by one of them (when it looked
        // empty) just as this one creates its keys below it.
        char name[128];
        std::snprintf(name, sizeof name, "Software\\MoskaTests component_registry %lu %p",
                      GetCurrentProcessId(), static_cast<void *>(this));
        path_ = name;
        // Without both scratch roots the test would run against the real
        // registry, which other test programs use at the same time: stop.
        if (RegCreateKeyExA(HKEY_CURRENT_USER, (path_ + "\\HKLM").c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, &machine_, nullptr) != ERROR_SUCCESS ||
            RegCreateKeyExA(HKEY_CURRENT_USER, (path_ + "\\HKCU").c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, &user_, nullptr) != ERROR_SUCCESS ||
            RegOverridePredefKey(HKEY_LOCAL_MACHINE, machine_) != ERROR_SUCCESS ||
            RegOverridePredefKey(HKEY_CURRENT_USER, user_) != ERROR_SUCCESS) {
            std::fprintf(stderr, "cannot set up the scratch registry %s\n", path_.c_str());
            std::abort();
        }
    }
    ~RegistryScratch()
    {
        RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
        RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr);
        RegCloseKey(machine_);
        RegCloseKey(user_);
        RegDeleteTreeA(HKEY_CURRENT_USER, path_.c_str());
        RegDeleteKeyA(HKEY_CURRENT_USER, path_.c_str());
    }
    RegistryScratch(const RegistryScratch &) = delete;
    RegistryScratch &operator=(const RegistryScratch &) = delete;

private:
    std::string path_;
    HKEY machine_ = nullptr;
    HKEY user_ = nullptr;
};

// Read-only or closed keys, as an administrator's look to a user.
using moskatest::RestrictedKey;

// Small registry helpers for arranging and checking state directly.
inline bool KeyExists(HKEY root, const std::string &subkey)
{
    HKEY key;
    if (RegOpenKeyExA(root, subkey.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

inline bool ValueExists(HKEY root, const std::string &subkey, const char *name)
{
    return RegGetValueA(root, subkey.c_str(), name, RRF_RT_ANY, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

inline std::string StringValue(HKEY root, const std::string &subkey, const char *name)
{
    char buffer[1024] = {};
    DWORD size = sizeof buffer;
    if (RegGetValueA(root, subkey.c_str(), name, RRF_RT_REG_SZ, nullptr, buffer, &size) != ERROR_SUCCESS)
        return "<missing>";
    return buffer;
}

inline DWORD ValueCount(HKEY root, const std::string &subkey)
{
    HKEY key;
    DWORD values = 0;
    if (RegOpenKeyExA(root, subkey.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return 0;
    RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr, nullptr, nullptr,
                     nullptr);
    RegCloseKey(key);
    return values;
}

inline LONG SetRaw(HKEY root, const std::string &subkey, const char *name, DWORD type, const void *data,
                   DWORD size)
{
    HKEY key;
    LONG error = RegCreateKeyExA(root, subkey.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    if (error != ERROR_SUCCESS)
        return error;
    error = RegSetValueExA(key, name, 0, type, static_cast<const BYTE *>(data), size);
    RegCloseKey(key);
    return error;
}

}  // namespace vltest
