// Second process for the serialisation test: runs command 0400 on a device
// again and again, each time checking that the reply carries its own REF.
// Usage: device_access_peer PATH COUNT REF4 START_EVENT
#include <windows.h>

#include <cstdlib>
#include <cstring>

#include "device_access/pdc.h"

int main(int argc, char **argv)
{
    if (argc != 5 || std::strlen(argv[3]) != 4)
        return 2;
    HANDLE start = OpenEventA(SYNCHRONIZE, FALSE, argv[4]);
    if (!start)
        return 3;
    static pdc_channel ch;
    if (pdc_open(&ch, argv[1]) != PDC_OK)
        return 4;
    WaitForSingleObject(start, 10000);
    CloseHandle(start);
    const uint8_t empty[2] = {0, 0};
    int bad = 0;
    for (int i = 0, n = std::atoi(argv[2]); i < n; ++i) {
        uint8_t status[2], out[4];
        if (pdc_cmd_0400(&ch, argv[3], empty, status, out) != PDC_OK || status[0] || status[1] ||
            std::memcmp(out, argv[3], 4) != 0)
            ++bad;
    }
    pdc_close(&ch);
    return bad ? 1 : 0;
}
