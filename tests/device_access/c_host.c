/* A C host of the device access library: the public header compiles as C and
 * the functions link with C linkage. */
#include "device_access/pdc.h"

int c_host_swap_first(void)
{
    unsigned char b[2] = {1, 2};
    pdc_swap16(b, 2);
    return b[0];
}
