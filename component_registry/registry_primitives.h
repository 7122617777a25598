// The thin registry primitives every part of the library is built from.
// Class-ID conversions return tagVLINTRFCRESULT; the rest return system error codes.
#pragma once
#include <windows.h>

#include "component_registry/vl_registry.h"

namespace moska::vl {

tagVLINTRFCRESULT ClsidToString(REFCLSID clsid, char *buffer, unsigned long size);
tagVLINTRFCRESULT StringToClsid(const char *text, GUID *clsid);

DWORD ReadStringValue(HKEY root, const char *subkey, const char *valueName, char *buffer, unsigned long size,
                      unsigned long *needed);
DWORD WriteStringValue(HKEY root, const char *subkey, const char *valueName, const char *text);
DWORD ReadTypedValue(HKEY root, const char *subkey, const char *valueName, tagVLVALUETYPE *valueType,
                     unsigned char *buffer, unsigned long size, unsigned long *dataSize);
DWORD WriteTypedValue(HKEY root, const char *subkey, const char *valueName, tagVLVALUETYPE valueType,
                      const unsigned char *data, unsigned long length);
DWORD CreateKey(HKEY root, const char *subkey);
DWORD DeleteValue(HKEY root, const char *subkey, const char *valueName);
DWORD DeleteKeyTree(HKEY root, const char *subkey);
DWORD CopyKeyTree(HKEY sourceRoot, HKEY destinationRoot, const char *sourceSubkey, const char *destinationSubkey);

}  // namespace moska::vl
