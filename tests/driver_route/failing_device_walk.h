// Stand-ins for the SetupAPI and Configuration Manager calls of the device
// walk, failing the ways Wine's never do. Tests point the program's imports at
// them with moskatest::ImportPatch.
#pragma once

#include <windows.h>
#include <cfgmgr32.h>
#include <setupapi.h>

namespace moska_test {

inline HDEVINFO WINAPI ClassDevsDenied(const GUID *, PCSTR, HWND, DWORD)
{
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
}

using DetailFunction = BOOL(WINAPI *)(HDEVINFO, PSP_DEVICE_INTERFACE_DATA, PSP_DEVICE_INTERFACE_DETAIL_DATA_A,
                                      DWORD, PDWORD, PSP_DEVINFO_DATA);
// The system's function, for the size query DetailFailsOnRead passes on; set
// it from the patch's original() before the walk.
inline DetailFunction g_realDetail;

// Answers the size query as the system does and fails the read itself.
inline BOOL WINAPI DetailFailsOnRead(HDEVINFO set, PSP_DEVICE_INTERFACE_DATA record,
                                     PSP_DEVICE_INTERFACE_DETAIL_DATA_A detail, DWORD size, PDWORD required,
                                     PSP_DEVINFO_DATA device)
{
    if (detail == nullptr)
        return g_realDetail(set, record, detail, size, required, device);
    SetLastError(ERROR_INVALID_USER_BUFFER);
    return FALSE;
}

inline CONFIGRET WINAPI IdSizeNoDevnode(PULONG, DEVINST, ULONG) { return CR_NO_SUCH_DEVNODE; }
inline CONFIGRET WINAPI IdBufferSmall(DEVINST, PSTR, ULONG, ULONG) { return CR_BUFFER_SMALL; }

}  // namespace moska_test
