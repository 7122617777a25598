// register / unregister go through the file's own DllRegisterServer and
// DllUnregisterServer, as an installer's regsvr32 does: only the file knows
// its classes, their friendly names and categories, so the host cannot call
// VLRegisterServer for it without guessing them.
#include <windows.h>

#include <cstdio>
#include <string>

#include "tools/host_commands.h"
#include "platform/library_handle.h"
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
    HRESULT hr = function();
    if (hr != S_OK) {
        std::fprintf(stderr, "%s: %s of %s failed: %s\n", command, entry, path, HresultText(hr).c_str());
        return 1;
    }
    std::printf("%s: %s\n", unregister ? "unregistered" : "registered", path);
    return 0;
}

}  // namespace host
