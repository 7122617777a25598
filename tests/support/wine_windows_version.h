// The Windows version Wine reports to one program, chosen by its file name
// (HKCU\Software\Wine\AppDefaults\NAME\Version, for example "win2k"), for the
// life of the object; what stood there before is put back afterwards.
#pragma once

#include <windows.h>
#include <shlwapi.h>

#include <cstring>
#include <string>

namespace moskatest {

class WineWindowsVersion {
public:
    WineWindowsVersion(const char *program, const char *version) : key_(std::string(kParent) + "\\" + program)
    {
        HKEY k;
        parentExisted_ = RegOpenKeyExA(HKEY_CURRENT_USER, kParent, 0, KEY_QUERY_VALUE, &k) == ERROR_SUCCESS;
        if (parentExisted_)
            RegCloseKey(k);
        if (RegOpenKeyExA(HKEY_CURRENT_USER, key_.c_str(), 0, KEY_QUERY_VALUE, &k) == ERROR_SUCCESS) {
            existed_ = true;
            DWORD size = sizeof old_ - 1;
            hadValue_ = RegQueryValueExA(k, "Version", nullptr, nullptr, reinterpret_cast<BYTE *>(old_), &size) ==
                        ERROR_SUCCESS;
            RegCloseKey(k);
        }
        set_ = Set(version);
    }
    ~WineWindowsVersion()
    {
        if (!existed_) {
            RegDeleteKeyA(HKEY_CURRENT_USER, key_.c_str());
            if (!parentExisted_)
                SHDeleteEmptyKeyA(HKEY_CURRENT_USER, kParent);
            return;
        }
        HKEY k;
        if (RegOpenKeyExA(HKEY_CURRENT_USER, key_.c_str(), 0, KEY_SET_VALUE, &k) != ERROR_SUCCESS)
            return;
        if (hadValue_)
            RegSetValueExA(k, "Version", 0, REG_SZ, reinterpret_cast<BYTE *>(old_), DWORD(std::strlen(old_) + 1));
        else
            RegDeleteValueA(k, "Version");
        RegCloseKey(k);
    }
    WineWindowsVersion(const WineWindowsVersion &) = delete;
    WineWindowsVersion &operator=(const WineWindowsVersion &) = delete;

    // False when the version could not be written: the program would run
    // with Wine's default.
    bool active() const { return set_; }
    bool Set(const char *version)
    {
        HKEY k;
        if (RegCreateKeyExA(HKEY_CURRENT_USER, key_.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &k, nullptr) !=
            ERROR_SUCCESS)
            return false;
        LONG r = RegSetValueExA(k, "Version", 0, REG_SZ, reinterpret_cast<const BYTE *>(version),
                                DWORD(std::strlen(version) + 1));
        RegCloseKey(k);
        return r == ERROR_SUCCESS;
    }

private:
    static constexpr const char *kParent = "Software\\Wine\\AppDefaults";
    std::string key_;
    bool parentExisted_ = false, existed_ = false, hadValue_ = false, set_ = false;
    char old_[64] = {};
};

}  // namespace moskatest
