#pragma once

#include <windows.h>

namespace moska {

// A platform call that failed: its last error, or E_FAIL when it set none.
inline HRESULT LastFailure()
{
    const DWORD error = GetLastError();
    return error ? HRESULT_FROM_WIN32(error) : E_FAIL;
}

}  // namespace moska
