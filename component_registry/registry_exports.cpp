// Exported registry primitives: each one primitive with its result translated.
// Only the tree walks allocate, for their name buffers.
#include "component_registry/exception_boundary.h"
#include "component_registry/registry_primitives.h"
#include "component_registry/result_mapping.h"
#include "component_registry/vl_registry.h"

using namespace moska::vl;

extern "C" {

tagVLINTRFCRESULT WINAPI VLConvertCLSIDToString(REFCLSID clsid, char *buffer, unsigned long size)
{
    // A short buffer is reported as VLINTRFC_BAD_CLSID, not as VLINTRFC_BUFFER_TOO_SMALL, and
    // holds a terminated prefix.
    return ClsidToString(clsid, buffer, size);
}

tagVLINTRFCRESULT WINAPI VLGetRegistryStringValueData(HKEY root, const char *subkey, const char *valueName,
                                                      char *buffer, unsigned long size, unsigned long *needed)
{
    // The text mapping keeps ERROR_MORE_DATA apart from other failures, so the caller knows that a
    // retry with a larger buffer can succeed.
    return RegistryTextResult(ReadStringValue(root, subkey, valueName, buffer, size, needed));
}

tagVLINTRFCRESULT WINAPI VLSetRegistryStringValueData(HKEY root, const char *subkey, const char *valueName,
                                                      const char *text)
{
    return RegistryResult(WriteStringValue(root, subkey, valueName, text));
}

tagVLINTRFCRESULT WINAPI VLAddRegistryKey(HKEY root, const char *subkey)
{
    // A key that is already there is simply opened, which counts as success.
    return RegistryResult(CreateKey(root, subkey));
}

tagVLINTRFCRESULT WINAPI VLDeleteRegistryValueName(HKEY root, const char *subkey, const char *valueName)
{
    // A missing key or value is an error here, and comes back as VLINTRFC_REGISTRY_ERROR.
    return RegistryResult(DeleteValue(root, subkey, valueName));
}

tagVLINTRFCRESULT WINAPI VLDeleteRegistryKey(HKEY root, const char *subkey)
{
    return WithoutExceptions(VLINTRFC_REGISTRY_ERROR, [&] { return RegistryResult(DeleteKeyTree(root, subkey)); });
}

tagVLINTRFCRESULT WINAPI VLCopyRegistryKey(HKEY sourceRoot, HKEY destinationRoot, const char *sourceSubkey,
                                           const char *destinationSubkey)
{
    // The walk may run out of memory halfway. As after any failed step, the keys and values copied
    // until then stay in the destination.
    return WithoutExceptions(VLINTRFC_REGISTRY_ERROR, [&] {
        return RegistryResult(CopyKeyTree(sourceRoot, destinationRoot, sourceSubkey, destinationSubkey));
    });
}

}  // extern "C"
