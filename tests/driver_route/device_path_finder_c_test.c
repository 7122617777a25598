/* The finder's header is meant for C programs too: this must compile as C. */
#include "driver_route/device_path_finder.h"

static void __stdcall CountPath(void *context, const char *devicePath)
{
    (void)devicePath;
    ++*(int *)context;
}

int CountPresentPlayerPathsFromC(void)
{
    int n = 0;
    return pdc_find_paths(CountPath, &n) == PDC_FIND_COMPLETE ? n : -1;
}
