// register / unregister go through the file's own DllRegisterServer and
// DllUnregisterServer, as an installer's regsvr32 does: only the file knows
// its classes, their friendly names and categories, so the host cannot call
// VLRegisterServer for it without guessing them.
#include <windows.h>

#include <cstdio>
#include <map>
#include <string>

#include "tools/component_text.h"
#include "tools/host_commands.h"
#include "platform/library_handle.h"
#include "platform/registry_key.h"
#include "tools/result_names.h"

namespace host {

namespace {

std::string SystemMessage(DWORD code)
{
    char text[512] = "";
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                             sizeof text, nullptr);
    while (n > 0 && (text[n - 1] == '\n' || text[n - 1] == '\r' || text[n - 1] == ' ' || text[n - 1] == '.'))
        text[--n] = '\0';
    std::string out = "error " + std::to_string(static_cast<unsigned long>(code));
    return n ? out + ": " + text : out;
}

const char kComponentRoot[] = "SOFTWARE\\Vantrel Tech\\Component Installed";

struct Registration {
    std::string name;
    std::string file;
};

// Every registered component's name and file, by class ID text: what a
// registration may replace. A registry that cannot be read gives none.
std::map<std::string, Registration> Registrations()
{
    std::map<std::string, Registration> found;
    moska::RegistryKey root;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kComponentRoot, 0, KEY_READ, root.put()) != ERROR_SUCCESS)
        return found;
    char name[256];
    for (DWORD i = 0;; ++i) {
        DWORD length = sizeof name;
        LONG r = RegEnumKeyExA(root.get(), i, name, &length, nullptr, nullptr, nullptr, nullptr);
        if (r == ERROR_MORE_DATA)
            continue;
        if (r != ERROR_SUCCESS)
            break;
        GUID clsid;
        wchar_t wide[64];
        if (MultiByteToWideChar(CP_ACP, 0, name, -1, wide, 64) <= 0 || FAILED(CLSIDFromString(wide, &clsid)))
            continue;
        Registration registration;
        if (ComponentFile(clsid, &registration.file) != VLINTRFC_OK)
            continue;
        ComponentFriendlyName(clsid, &registration.name);
        found[ClassIdText(clsid)] = registration;
    }
    return found;
}

}  // namespace

int RunRegisterCommand(const char *file, bool unregister)
{
    const char *command = unregister ? "unregister" : "register";
    const char *entry = unregister ? "DllUnregisterServer" : "DllRegisterServer";

    // A full path, so that the file named is the file loaded, never one of
    // the same name found along the library search path.
    char path[MAX_PATH];
    DWORD n = GetFullPathNameA(file, sizeof path, path, nullptr);
    if (n == 0 || n >= sizeof path) {
        std::fprintf(stderr, "%s: %s: not a usable file name\n", command, file);
        return 1;
    }
    DWORD attributes = GetFileAttributesA(path);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        std::fprintf(stderr, "%s: %s: no such file\n", command, path);
        return 1;
    }
    moska::LibraryHandle library(LoadLibraryExA(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
    if (!library) {
        std::fprintf(stderr, "%s: cannot load %s (%s)\n", command, path, SystemMessage(GetLastError()).c_str());
        return 1;
    }
    auto function = reinterpret_cast<HRESULT(STDAPICALLTYPE *)(void)>(
        reinterpret_cast<void *>(GetProcAddress(library.get(), entry)));
    if (!function) {
        std::fprintf(stderr, "%s: %s has no %s entry point\n", command, path, entry);
        return 1;
    }
    const std::map<std::string, Registration> before = unregister ? std::map<std::string, Registration>()
                                                                   : Registrations();
    HRESULT hr = function();
    if (hr != S_OK) {
        std::fprintf(stderr, "%s: %s of %s failed: %s\n", command, entry, path, HresultText(hr).c_str());
        return 1;
    }
    std::printf("%s: %s\n", unregister ? "unregistered" : "registered", path);
    // A class that was registered with another file before now names this
    // one: say whose registration it took over.
    if (!unregister) {
        for (const auto &now : Registrations()) {
            auto was = before.find(now.first);
            if (was != before.end() && lstrcmpiA(was->second.file.c_str(), now.second.file.c_str()) != 0)
                std::printf("  replacing %s (%s) from %s\n", now.first.c_str(), was->second.name.c_str(),
                            was->second.file.c_str());
        }
    }
    return 0;
}

}  // namespace host
