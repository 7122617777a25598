// Object IDs for caller-chosen object keys, kept in a machine map and a
// per-user map, and reconciled so that the machine map wins.
#include "component_registry/object_id_map.h"

#include <objbase.h>

#include <cstring>
#include <string>

#include "component_registry/component_keys.h"
#include "component_registry/exception_boundary.h"
#include "component_registry/key_enumerator.h"
#include "platform/registry_key.h"
#include "component_registry/registry_primitives.h"
#include "component_registry/text_return.h"
#include "component_registry/vl_registry.h"

namespace moska::vl {

DWORD FindValueNameByData(HKEY root, const char *subkey, char *buffer, unsigned long size, unsigned long *needed,
                          REFGUID objectId)
{
    RegistryKey key;
    DWORD error = RegOpenKeyExA(root, subkey, 0, KEY_READ, key.put());
    if (error != ERROR_SUCCESS)
        return error;
    KeyEnumerator values(key.get());
    error = values.Prepare();
    if (error != ERROR_SUCCESS)
        return error;
    for (DWORD index = 0;; ++index) {
        error = values.Value(index);
        if (error == ERROR_NO_MORE_ITEMS)
            return ERROR_BADDB;
        // A value that cannot be read may be the one looked for: the search
        // fails. A name that never fits is no short caller buffer, though.
        if (error != ERROR_SUCCESS)
            return error == ERROR_MORE_DATA ? ERROR_BADKEY : error;
        if (values.type() != REG_BINARY || values.dataLength() != sizeof(GUID) ||
            std::memcmp(values.data(), &objectId, sizeof(GUID)))
            continue;
        return ReturnText(values.name(), values.nameLength() + 1, buffer, size, needed);
    }
}

}  // namespace moska::vl

using namespace moska::vl;
using moska::RegistryKey;

namespace {

// An ID is found only where the value holds exactly the 16 bytes of one.
bool ReadObjectId(HKEY root, const std::string &mapKey, const char *objectKey, GUID &id)
{
    GUID read;
    unsigned long size = 0;
    tagVLVALUETYPE type = VLVT_OTHER;
    if (ReadTypedValue(root, mapKey.c_str(), objectKey, &type, reinterpret_cast<unsigned char *>(&read),
                       sizeof read, &size) != ERROR_SUCCESS ||
        size != sizeof read)
        return false;
    id = read;
    return true;
}

DWORD WriteObjectId(HKEY root, const std::string &mapKey, const char *objectKey, const GUID &id)
{
    return WriteTypedValue(root, mapKey.c_str(), objectKey, VLVT_BINARY, reinterpret_cast<const unsigned char *>(&id),
                           sizeof id);
}

// The user's settings move from the per-user ID to the machine ID, then the
// per-user mapping goes. A user without settings under the old ID only loses
// the mapping; otherwise the two maps would never agree.
void MoveUserSettings(const char *clsidText, const std::string &mapKey, const char *objectKey, const GUID &userId,
                      const GUID &machineId)
{
    char userText[VL_CLSID_TEXT_SIZE], machineText[VL_CLSID_TEXT_SIZE];
    if (ClsidToString(userId, userText, sizeof userText) != VLINTRFC_OK ||
        ClsidToString(machineId, machineText, sizeof machineText) != VLINTRFC_OK)
        return;
    const std::string from = ObjectKey(clsidText, userText);
    {
        RegistryKey source;
        if (RegOpenKeyExA(HKEY_CURRENT_USER, from.c_str(), 0, KEY_READ, source.put()) == ERROR_FILE_NOT_FOUND) {
            DeleteValue(HKEY_CURRENT_USER, mapKey.c_str(), objectKey);
            return;
        }
    }
    const std::string to = ObjectKey(clsidText, machineText);
    if (CopyKeyTree(HKEY_CURRENT_USER, HKEY_CURRENT_USER, from.c_str(), to.c_str()) != ERROR_SUCCESS)
        return;
    DeleteValue(HKEY_CURRENT_USER, mapKey.c_str(), objectKey);
    DeleteKeyTree(HKEY_CURRENT_USER, from.c_str());
}

tagVLINTRFCRESULT GenerateObjectId(REFCLSID clsid, const char *objectKey, GUID *objectId, int forceNew)
{
    if (!objectKey || !objectId)
        return VLINTRFC_INVALID_ARG;
    char clsidText[VL_CLSID_TEXT_SIZE];
    if (ClsidToString(clsid, clsidText, sizeof clsidText) != VLINTRFC_OK)
        return VLINTRFC_BAD_CLSID;
    const std::string mapKey = ObjectIdMapKey(clsidText);

    GUID machineId = GUID_NULL, userId = GUID_NULL;
    const bool inMachineMap = ReadObjectId(HKEY_LOCAL_MACHINE, mapKey, objectKey, machineId);
    const bool inUserMap = ReadObjectId(HKEY_CURRENT_USER, mapKey, objectKey, userId);
    bool found = false;
    if (inMachineMap) {
        if (inUserMap && !IsEqualGUID(machineId, userId))
            MoveUserSettings(clsidText, mapKey, objectKey, userId, machineId);
        *objectId = machineId;
        found = true;
    } else if (inUserMap) {
        *objectId = userId;
        if (WriteObjectId(HKEY_LOCAL_MACHINE, mapKey, objectKey, userId) == ERROR_SUCCESS)
            DeleteValue(HKEY_CURRENT_USER, mapKey.c_str(), objectKey);
        found = true;
    }
    if (found && !forceNew)
        return VLINTRFC_OK;

    GUID fresh;
    if (FAILED(CoCreateGuid(&fresh)))
        return VLINTRFC_REGISTRY_ERROR;
    *objectId = fresh;
    if (WriteObjectId(HKEY_LOCAL_MACHINE, mapKey, objectKey, fresh) == ERROR_SUCCESS)
        return VLINTRFC_OK;
    DWORD error = WriteObjectId(HKEY_CURRENT_USER, mapKey, objectKey, fresh);
    if (error == ERROR_SUCCESS)
        return VLINTRFC_OK;
    return error == ERROR_ACCESS_DENIED ? VLINTRFC_ACCESS_DENIED : VLINTRFC_REGISTRY_ERROR;
}

tagVLINTRFCRESULT ObjectKeyOf(REFCLSID clsid, REFGUID objectId, char *buffer, unsigned long size,
                              unsigned long *needed)
{
    char clsidText[VL_CLSID_TEXT_SIZE];
    if (ClsidToString(clsid, clsidText, sizeof clsidText) != VLINTRFC_OK)
        return VLINTRFC_BAD_CLSID;
    const std::string mapKey = ObjectIdMapKey(clsidText);
    HKEY roots[] = {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER};
    for (HKEY root : roots) {
        switch (FindValueNameByData(root, mapKey.c_str(), buffer, size, needed, objectId)) {
        case ERROR_SUCCESS: return VLINTRFC_OK;
        case ERROR_MORE_DATA: return VLINTRFC_BUFFER_TOO_SMALL;
        case ERROR_ACCESS_DENIED: return VLINTRFC_ACCESS_DENIED;
        default: break;
        }
    }
    return VLINTRFC_REGISTRY_ERROR;
}

}  // namespace

extern "C" {

// Memory runs out between registry steps at worst: the settings being moved
// are then still under one ID or the other, as after any failed step.
tagVLINTRFCRESULT WINAPI VLGenerateObjectID(REFCLSID clsid, const char *objectKey, GUID *objectId, int forceNew)
{
    return WithoutExceptions(VLINTRFC_REGISTRY_ERROR,
                             [&] { return GenerateObjectId(clsid, objectKey, objectId, forceNew); });
}

tagVLINTRFCRESULT WINAPI VLGetObjectKey(REFCLSID clsid, REFGUID objectId, char *buffer, unsigned long size,
                                        unsigned long *needed)
{
    return WithoutExceptions(VLINTRFC_REGISTRY_ERROR,
                             [&] { return ObjectKeyOf(clsid, objectId, buffer, size, needed); });
}

}  // extern "C"
