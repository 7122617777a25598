/* A C host of the device access library: the public header compiles as C and
 * the functions link with C linkage. */
#include "device_access/pdc.h"

int c_host_swap_first(void)
{
    unsigned char b[2] = {1, 2};
    pdc_swap16(b, 2);
    return b[0];
}

/* Walks a list of three entries the way a C host would; gives the number of
 * entries seen, or -1 when the walk did not end at the terminator. */
int c_host_count_entries(void)
{
    static const unsigned char list[] = {0, 1, 'a', 0, 0, 2, 'b', 'c', 0, 3, 'd', 'e', 'f', 0, 0, 0};
    const unsigned char *at = list;
    const unsigned char *end = list + sizeof list;
    unsigned char out[4];
    int32_t received = 0;
    int count = 0;
    const void *next;
    while ((next = pdc_list_next(out, sizeof out, &received, at, (uint32_t)(end - at))) != NULL) {
        at = (const unsigned char *)next;
        ++count;
    }
    return received == 0 ? count : -1;
}
