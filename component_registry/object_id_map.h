// Lookup in an object ID map: value name = object key, data = the object ID's 16 bytes.
#pragma once
#include <windows.h>

namespace moska::vl {

// Name of the first value of root\subkey whose data is the object ID (REG_BINARY,
// 16 bytes), by the text-return rule. ERROR_BADDB when no value matches, and
// another system error (never ERROR_MORE_DATA) when a value cannot be read.
DWORD FindValueNameByData(HKEY root, const char *subkey, char *buffer, unsigned long size, unsigned long *needed,
                          REFGUID objectId);

}  // namespace moska::vl
