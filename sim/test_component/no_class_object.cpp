// A library that loads but serves no classes: it lacks DllGetClassObject.
#include <windows.h>

extern "C" HRESULT WINAPI DllCanUnloadNow(void)
{
    return S_OK;
}
