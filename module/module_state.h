#pragma once

#include <windows.h>

namespace moska {

// The instance handle the loader passed at process attach.
extern HINSTANCE g_moduleHandle;

}  // namespace moska
