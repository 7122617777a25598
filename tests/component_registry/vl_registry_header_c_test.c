/* The public header compiles as C, with class IDs passed by pointer. */
#include "component_registry/vl_registry.h"

/* Referenced from the C++ test so the linker keeps this object. */
int VlRegistryHeaderCompilesAsC(void)
{
    static const GUID id = {0x6a3f2c10, 0x4b7e, 0x4d21, {0x9c, 0x85, 0x1e, 0x0f, 0x7a, 0x2b, 0x3c, 0x4d}};
    char text[VL_CLSID_TEXT_SIZE];
    tagVLCLIENTID client;
    tagVLVALUETYPE type = VLVT_STRING;
    client.szClientName[0] = '\0';
    (void)client;
    (void)type;
    if (VLConvertCLSIDToString(&id, text, sizeof text) != VLINTRFC_OK)
        return 0;
    return text[0] == '{' && text[37] == '}' && text[38] == '\0';
}
