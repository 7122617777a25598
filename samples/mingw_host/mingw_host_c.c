/* The C side of the host: the headers as a C program includes them, and
 * the __stdcall functions linked by their decorated names through the mingw
 * import library. */
#define COBJMACROS
#include "component_registry/vl_registry.h"
#include "device_access/pdc.h"
#include "module/product_identification.h"

int host_c_clsid_text(char *text, unsigned long size)
{
    return VLConvertCLSIDToString(&CLSID_MOSKA, text, size) == VLINTRFC_OK;
}

int host_c_list_length(void)
{
    pdc_block blocks[2] = {{"abc", 3}, {"hello", 5}};
    unsigned char list[32];
    int32_t n = pdc_list_build(blocks, 2, list, sizeof list);
    return n == (int32_t)pdc_list_length(list) ? n : -1;
}
