// Component properties and per-object settings kept beside a registration.
#include <windows.h>

#include <string>

#include "component_registry/component_keys.h"
#include "component_registry/exception_boundary.h"
#include "component_registry/registry_primitives.h"
#include "component_registry/result_mapping.h"
#include "component_registry/text_return.h"
#include "component_registry/vl_registry.h"

using namespace moska::vl;

namespace {

// Registry text forms of a class ID and an object ID, from which the key paths are built. Both
// arrays can be relied on only after FormTexts has returned VLINTRFC_OK.
struct Texts {
    char clsid[VL_CLSID_TEXT_SIZE];
    char objectId[VL_CLSID_TEXT_SIZE];
};

// Each conversion has its own failure result, so a caller can tell which of the two IDs was
// refused. After a failure texts may be only partly filled, which is why the callers return before
// they build a path.
tagVLINTRFCRESULT FormTexts(REFCLSID clsid, REFGUID objectId, Texts &texts)
{
    if (ClsidToString(clsid, texts.clsid, sizeof texts.clsid) != VLINTRFC_OK)
        return VLINTRFC_BAD_CLSID;
    if (ClsidToString(objectId, texts.objectId, sizeof texts.objectId) != VLINTRFC_OK)
        return VLINTRFC_BAD_OBJECTID;
    return VLINTRFC_OK;
}

std::string UserSettings(const Texts &texts, const tagVLCLIENTID &client)
{
    // The size of the name field goes along with the name, because the pointer alone would not
    // tell UserSettingsKey where the field ends.
    return UserSettingsKey(texts.clsid, texts.objectId, client.szClientName, sizeof client.szClientName);
}

// The retrieve functions report a short buffer as a registry failure, with
// the needed size in the data size.
tagVLINTRFCRESULT ReadProperty(HKEY root, const std::string &key, const char *propertyName,
                               tagVLVALUETYPE *valueType, unsigned char *buffer, unsigned long size,
                               unsigned long *dataSize)
{
    // RegistryResult has no case for ERROR_MORE_DATA, so it becomes VLINTRFC_REGISTRY_ERROR. A
    // 16-byte value read into an 8-byte buffer gives that result with 16 in dataSize, and a caller
    // recognises the short buffer by comparing the two sizes.
    return RegistryResult(ReadTypedValue(root, key.c_str(), propertyName, valueType, buffer, size, dataSize));
}

// Component properties go to the machine root only. The write creates the component's key when it
// is missing, so success does not mean that the component was registered before.
tagVLINTRFCRESULT SaveComponentProperty(REFCLSID clsid, const char *propertyName, tagVLVALUETYPE valueType,
                                        const unsigned char *data, unsigned long length)
{
    char clsidText[VL_CLSID_TEXT_SIZE];
    if (ClsidToString(clsid, clsidText, sizeof clsidText) != VLINTRFC_OK)
        return VLINTRFC_BAD_CLSID;
    // The path is a temporary string that lives until the end of this whole expression, so the
    // pointer from c_str stays valid during the write.
    return RegistryResult(WriteTypedValue(HKEY_LOCAL_MACHINE, ComponentKey(clsidText).c_str(), propertyName,
                                          valueType, data, length));
}

// A null buffer makes this a size query: dataSize receives the stored size and valueType is left
// as it was.
tagVLINTRFCRESULT RetrieveComponentProperty(REFCLSID clsid, const char *propertyName, tagVLVALUETYPE *valueType,
                                            unsigned char *buffer, unsigned long size, unsigned long *dataSize)
{
    char clsidText[VL_CLSID_TEXT_SIZE];
    if (ClsidToString(clsid, clsidText, sizeof clsidText) != VLINTRFC_OK)
        return VLINTRFC_BAD_CLSID;
    return ReadProperty(HKEY_LOCAL_MACHINE, ComponentKey(clsidText), propertyName, valueType, buffer, size,
                        dataSize);
}

tagVLINTRFCRESULT SaveObjectProperty(REFCLSID clsid, REFGUID objectId, const tagVLCLIENTID &client, int perUser,
                                     const char *propertyName, tagVLVALUETYPE valueType, const unsigned char *data,
                                     unsigned long length)
{
    Texts texts;
    tagVLINTRFCRESULT result = FormTexts(clsid, objectId, texts);
    if (result != VLINTRFC_OK)
        return result;
    // The path below the root is the same for both choices. A value saved with perUser set is
    // therefore looked for in the other hive when it is read back without it.
    HKEY root = perUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
    return RegistryResult(
        WriteTypedValue(root, UserSettings(texts, client).c_str(), propertyName, valueType, data, length));
}

tagVLINTRFCRESULT RetrieveObjectProperty(REFCLSID clsid, REFGUID objectId, const tagVLCLIENTID &client, int perUser,
                                         int defaults, const char *propertyName, tagVLVALUETYPE *valueType,
                                         unsigned char *buffer, unsigned long size, unsigned long *dataSize)
{
    Texts texts;
    tagVLINTRFCRESULT result = FormTexts(clsid, objectId, texts);
    if (result != VLINTRFC_OK)
        return result;
    // Defaults are read from the machine root only, under a path without the client name, so
    // perUser and client have no effect here.
    if (defaults)
        return ReadProperty(HKEY_LOCAL_MACHINE, DefaultSettingsKey(texts.clsid, texts.objectId), propertyName,
                            valueType, buffer, size, dataSize);
    HKEY root = perUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
    // There is no fallback: a setting missing under this root is reported as a registry error, and
    // a caller that wants the default has to ask again with defaults set.
    return ReadProperty(root, UserSettings(texts, client), propertyName, valueType, buffer, size, dataSize);
}

// Gives the path without its root, so the caller has to pair it with the right hive: the machine
// root for defaults, either root otherwise. The key is not opened here, so success does not mean
// that it exists.
tagVLINTRFCRESULT SettingsKeyPath(REFCLSID clsid, REFGUID objectId, const tagVLCLIENTID &client, int defaults,
                                  char *buffer, unsigned long size, unsigned long *needed)
{
    Texts texts;
    tagVLINTRFCRESULT result = FormTexts(clsid, objectId, texts);
    if (result != VLINTRFC_OK)
        return result;
    const std::string path =
        defaults ? DefaultSettingsKey(texts.clsid, texts.objectId) : UserSettings(texts, client);
    // The length passed counts the NUL: a path of 60 characters needs 61 bytes, so a 60-byte
    // buffer gives VLINTRFC_BUFFER_TOO_SMALL with 61 in needed. A null buffer is a size query and
    // succeeds. When the text fits, needed is not written.
    if (ReturnText(path.c_str(), static_cast<std::uint32_t>(path.size() + 1), buffer, size, needed) != kTextOk)
        return VLINTRFC_BUFFER_TOO_SMALL;
    return VLINTRFC_OK;
}

}  // namespace

// Each function needs memory for its key paths; without it the store reports
// its general failure.
extern "C" {

tagVLINTRFCRESULT WINAPI VLSaveComponentPropertyValue(REFCLSID clsid, const char *propertyName,
                                                      tagVLVALUETYPE valueType, unsigned char *const data,
                                                      unsigned long length)
{
    return WithoutExceptions(VLINTRFC_REGISTRY_ERROR,
                             [&] { return SaveComponentProperty(clsid, propertyName, valueType, data, length); });
}

tagVLINTRFCRESULT WINAPI VLRetrieveComponentPropertyValue(REFCLSID clsid, const char *propertyName,
                                                          tagVLVALUETYPE *valueType, unsigned char *const buffer,
                                                          unsigned long size, unsigned long *dataSize)
{
    return WithoutExceptions(VLINTRFC_REGISTRY_ERROR, [&] {
        return RetrieveComponentProperty(clsid, propertyName, valueType, buffer, size, dataSize);
    });
}

tagVLINTRFCRESULT WINAPI VLSaveObjectPropertyValue(REFCLSID clsid, REFGUID objectId, const tagVLCLIENTID &client,
                                                   int perUser, const char *propertyName, tagVLVALUETYPE valueType,
                                                   unsigned char *const data, unsigned long length)
{
    return WithoutExceptions(VLINTRFC_REGISTRY_ERROR, [&] {
        return SaveObjectProperty(clsid, objectId, client, perUser, propertyName, valueType, data, length);
    });
}

tagVLINTRFCRESULT WINAPI VLRetrieveObjectPropertyValue(REFCLSID clsid, REFGUID objectId, const tagVLCLIENTID &client,
                                                       int perUser, int defaults, const char *propertyName,
                                                       tagVLVALUETYPE *valueType, unsigned char *const buffer,
                                                       unsigned long size, unsigned long *dataSize)
{
    return WithoutExceptions(VLINTRFC_REGISTRY_ERROR, [&] {
        return RetrieveObjectProperty(clsid, objectId, client, perUser, defaults, propertyName, valueType, buffer,
                                      size, dataSize);
    });
}

tagVLINTRFCRESULT WINAPI VLQueryRegistrySubKeyNameForObjectSettings(REFCLSID clsid, REFGUID objectId,
                                                                    const tagVLCLIENTID &client, int defaults,
                                                                    char *buffer, unsigned long size,
                                                                    unsigned long *needed)
{
    return WithoutExceptions(VLINTRFC_REGISTRY_ERROR, [&] {
        return SettingsKeyPath(clsid, objectId, client, defaults, buffer, size, needed);
    });
}

}  // extern "C"
