/*
 * Finds the file a loaded address belongs to and reads a file's fixed version, giving an empty
 * string whenever a step fails.
 */
#include "tools/file_version.h"

#include <windows.h>

#include <cstdio>
#include <vector>

namespace host {

std::string FileVersionText(const std::string &path)
{
    DWORD size = GetFileVersionInfoSizeA(path.c_str(), nullptr);
    if (size == 0)
        return "";
    std::vector<BYTE> data(size);
    if (!GetFileVersionInfoA(path.c_str(), 0, size, data.data()))
        return "";
    VS_FIXEDFILEINFO *fixed = nullptr;
    UINT length = 0;
    if (!VerQueryValueA(data.data(), "\\", reinterpret_cast<void **>(&fixed), &length) || !fixed ||
        length < sizeof *fixed)
        return "";
    char text[48];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", unsigned(HIWORD(fixed->dwFileVersionMS)),
                  unsigned(LOWORD(fixed->dwFileVersionMS)), unsigned(HIWORD(fixed->dwFileVersionLS)),
                  unsigned(LOWORD(fixed->dwFileVersionLS)));
    return text;
}

std::string ModuleFileOf(const void *address)
{
    HMODULE module = nullptr;
    // The module's reference count is left unchanged, so there is no handle to free here.
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<const char *>(address), &module))
        return "";
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(module, path, sizeof path);
    // A result that fills the buffer means the path was cut, so it counts as unknown.
    return n > 0 && n < sizeof path ? std::string(path, n) : "";
}

}  // namespace host
