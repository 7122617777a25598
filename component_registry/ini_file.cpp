// Exported INI-file helpers over the platform's private-profile functions.
#include <windows.h>

#include <vector>

#include "component_registry/exception_boundary.h"
#include "component_registry/result_mapping.h"
#include "component_registry/text_return.h"
#include "component_registry/vl_registry.h"

using namespace moska::vl;

namespace {

constexpr DWORD kFirstReadSize = 1024;
constexpr int kMostReads = 5;  // 1024 .. 16384 bytes

// A failed profile write whose last error is 0 must still read as a failure.
DWORD LastErrorOfFailedWrite()
{
    DWORD error = GetLastError();
    return error ? error : ERROR_WRITE_FAULT;
}

DWORD WriteProfile(const char *section, const char *key, const char *value, const char *fileName)
{
    SetLastError(ERROR_SUCCESS);
    if (!WritePrivateProfileStringA(section, key, value, fileName))
        return LastErrorOfFailedWrite();
    return ERROR_SUCCESS;
}

// Reads a key (or, with a null key, the section's key-name list) with a work
// buffer that doubles while the result fills it, and returns it by the text rule.
// A full buffer means the text may have been cut: `cutMargin` is 1 for a value
// and 2 for a list, as the platform reserves that many closing NULs. Under a
// multi-byte code page the platform reports a list whose bytes did not fit
// as filling all but the last byte, with one NUL: that counts as cut too.
DWORD ReadProfile(const char *fileName, const char *section, const char *key, DWORD cutMargin, char *buffer,
                  unsigned long size, unsigned long *needed)
{
    DWORD workSize = kFirstReadSize;
    for (int read = 0; read < kMostReads; ++read, workSize *= 2) {
        std::vector<char> work(workSize);
        DWORD length = GetPrivateProfileStringA(section, key, "", work.data(), workSize, fileName);
        if (length == 0)
            return ERROR_BADDB;
        if (length >= workSize - cutMargin)
            continue;
        return ReturnText(work.data(), length + 1, buffer, size, needed);
    }
    return ERROR_BADDB;
}

}  // namespace

extern "C" {

tagVLINTRFCRESULT WINAPI VLSetIniFileStringValueData(const char *fileName, const char *section, const char *key,
                                                     const char *value)
{
    if (!fileName || !section || !key || !value)
        return IniResult(ERROR_INVALID_PARAMETER);
    return IniResult(WriteProfile(section, key, value, fileName));
}

tagVLINTRFCRESULT WINAPI VLGetIniFileStringValueData(const char *fileName, const char *section, const char *key,
                                                     char *buffer, unsigned long size, unsigned long *needed)
{
    if (!fileName || !section || !key)
        return IniResult(ERROR_INVALID_PARAMETER);
    return WithoutExceptions(VLINTRFC_INI_ERROR,
                             [&] { return IniResult(ReadProfile(fileName, section, key, 1, buffer, size, needed)); });
}

tagVLINTRFCRESULT WINAPI VLGetIniFileKeyNames(const char *fileName, const char *section, char *buffer,
                                              unsigned long size, unsigned long *needed)
{
    if (!fileName || !section)
        return IniResult(ERROR_INVALID_PARAMETER);
    return WithoutExceptions(VLINTRFC_INI_ERROR, [&] {
        return IniResult(ReadProfile(fileName, section, nullptr, 2, buffer, size, needed));
    });
}

tagVLINTRFCRESULT WINAPI VLDeleteIniFileKeyName(const char *fileName, const char *section, const char *key)
{
    if (!fileName || !section || !key)
        return IniResult(ERROR_INVALID_PARAMETER);
    return IniResult(WriteProfile(section, key, nullptr, fileName));
}

tagVLINTRFCRESULT WINAPI VLDeleteIniFileSectionName(const char *fileName, const char *section)
{
    if (!fileName || !section)
        return IniResult(ERROR_INVALID_PARAMETER);
    return IniResult(WriteProfile(section, nullptr, nullptr, fileName));
}

}  // extern "C"
