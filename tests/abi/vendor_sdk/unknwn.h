/* Stand-in: IUnknown lives in the stand-in windows.h. */
#include <windows.h>
