// Gives root\subkey the access list of an SDDL text (by default read-only for
// everyone; "D:" closes it to everyone), as a key of an administrator looks
// to a user, and full access back when it goes, through the handle opened
// before the change.
#pragma once

#include <windows.h>
#include <sddl.h>

namespace moskatest {

class RestrictedKey {
public:
    RestrictedKey(HKEY root, const char *subkey, const char *sddl = "D:(A;;KR;;;WD)")
    {
        if (RegCreateKeyExA(root, subkey, 0, nullptr, 0, KEY_ALL_ACCESS | WRITE_DAC, nullptr, &key_, nullptr) !=
            ERROR_SUCCESS)
            key_ = nullptr;
        Apply(sddl);
    }
    ~RestrictedKey()
    {
        Apply("D:(A;;KA;;;WD)");
        if (key_)
            RegCloseKey(key_);
    }
    RestrictedKey(const RestrictedKey &) = delete;
    RestrictedKey &operator=(const RestrictedKey &) = delete;

private:
    void Apply(const char *sddl)
    {
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        if (key_ && ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl, SDDL_REVISION_1, &descriptor,
                                                                         nullptr)) {
            RegSetKeySecurity(key_, DACL_SECURITY_INFORMATION, descriptor);
            LocalFree(descriptor);
        }
    }
    HKEY key_ = nullptr;
};

}  // namespace moskatest
