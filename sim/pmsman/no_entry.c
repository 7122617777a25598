/* A VLPmsMan.dll without VLPmsManCommand1: a broken or foreign library under
 * the manager's name. */
#include <windows.h>

__declspec(dllexport) int __cdecl VLPmsManVersion(void) { return 1; }

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved)
{
    (void)instance;
    (void)reason;
    (void)reserved;
    return TRUE;
}
