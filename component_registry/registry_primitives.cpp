#include "component_registry/registry_primitives.h"

#include <objbase.h>

#include <cstring>
#include <vector>

#include "component_registry/key_enumerator.h"
#include "component_registry/text_return.h"
#include "platform/registry_key.h"
#include "platform/task_memory.h"

namespace moska::vl {

namespace {

// Types outside the three named ones are written as REG_NONE, and ValueTypeOf reports the registry
// types it does not know as VLVT_OTHER. Such a type is therefore not kept by a read followed by a
// write.
DWORD RegistryTypeOf(tagVLVALUETYPE type)
{
    switch (type) {
    case VLVT_BINARY: return REG_BINARY;
    case VLVT_DWORD: return REG_DWORD;
    case VLVT_STRING: return REG_SZ;
    default: return REG_NONE;
    }
}

tagVLVALUETYPE ValueTypeOf(DWORD registryType)
{
    switch (registryType) {
    case REG_BINARY: return VLVT_BINARY;
    case REG_DWORD: return VLVT_DWORD;
    case REG_SZ: return VLVT_STRING;
    default: return VLVT_OTHER;
    }
}

// The platform's registry keeps trees at most 512 levels deep; a copy that
// goes deeper is a copy into its own subtree, which would otherwise never end.
// Deletion allows more, so that what such a copy left can still be removed.
constexpr int kMostCopyLevels = 512;
constexpr int kMostDeleteLevels = 4096;

// Opens the key, or creates it together with missing parents. A null subkey becomes an empty path,
// which stands for the root itself.
DWORD OpenForWriting(HKEY root, const char *subkey, RegistryKey &key)
{
    return RegCreateKeyExA(root, subkey ? subkey : "", 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr,
                           key.put(), nullptr);
}

}  // namespace

tagVLINTRFCRESULT ClsidToString(REFCLSID clsid, char *buffer, unsigned long size)
{
    // A C caller passes the class ID by pointer and may pass none, which the
    // platform's conversion (Wine's at least) answers with success and a
    // buffer it never wrote. The empty asm keeps the compiler from assuming
    // that a reference is never null and dropping the test.
    const GUID *given = &clsid;
    asm("" : "+r"(given));
    if (!given)
        return VLINTRFC_BAD_CLSID;
    moska::TaskMemory<OLECHAR> wide;
    if (FAILED(StringFromCLSID(clsid, wide.put())) || !wide.get())
        return VLINTRFC_BAD_CLSID;
    // A text cut short is no class ID: a buffer that cannot hold all of it is
    // left holding a terminated prefix and the conversion is reported failed.
    char text[VL_CLSID_TEXT_SIZE + 1] = {};
    int written = WideCharToMultiByte(CP_ACP, 0, wide.get(), -1, text, sizeof text, nullptr, nullptr);
    if (written <= 0 || !buffer || size == 0)
        return VLINTRFC_BAD_CLSID;
    if (static_cast<unsigned long>(written) > size) {
        std::memcpy(buffer, text, size - 1);
        buffer[size - 1] = '\0';
        return VLINTRFC_BAD_CLSID;
    }
    std::memcpy(buffer, text, static_cast<size_t>(written));
    return VLINTRFC_OK;
}

tagVLINTRFCRESULT StringToClsid(const char *text, GUID *clsid)
{
    if (!text || !clsid)
        return VLINTRFC_BAD_CLSID_TEXT;
    wchar_t wide[1024];
    // The length of -1 includes the NUL in the conversion. Text that does not fit in 1024 wide
    // characters with its NUL yields 0 and is refused.
    if (MultiByteToWideChar(CP_ACP, 0, text, -1, wide, 1024) <= 0)
        return VLINTRFC_BAD_CLSID_TEXT;
    // Parsed into a local first, so the caller's GUID is unchanged when the text is refused.
    GUID parsed;
    if (FAILED(CLSIDFromString(wide, &parsed)))
        return VLINTRFC_BAD_CLSID_TEXT;
    *clsid = parsed;
    return VLINTRFC_OK;
}

DWORD ReadStringValue(HKEY root, const char *subkey, const char *valueName, char *buffer, unsigned long size,
                      unsigned long *needed)
{
    RegistryKey key;
    DWORD error = RegOpenKeyExA(root, subkey ? subkey : "", 0, KEY_READ, key.put());
    if (error != ERROR_SUCCESS)
        return error;
    const char *name = (valueName && *valueName) ? valueName : nullptr;

    // Look at the type and size first, so that a value of another type never
    // lands in the caller's buffer, and a size query answers as the read
    // after it would: a value that is not a string has no text to size.
    DWORD type = REG_NONE, stored = 0;
    error = RegQueryValueExA(key.get(), name, nullptr, &type, nullptr, &stored);
    if (error != ERROR_SUCCESS)
        return error;
    if (type != REG_SZ)
        return ERROR_BADDB;
    if (!buffer) {
        if (needed)
            *needed = stored + 1;
        return ERROR_SUCCESS;
    }
    if (stored > size) {
        if (needed)
            *needed = stored + 1;
        return ERROR_MORE_DATA;
    }

    DWORD count = size;
    error = RegQueryValueExA(key.get(), name, nullptr, &type, reinterpret_cast<BYTE *>(buffer), &count);
    if (error == ERROR_MORE_DATA) {
        if (needed)
            *needed = count + 1;
        return ERROR_MORE_DATA;
    }
    if (error != ERROR_SUCCESS)
        return error;
    if (type != REG_SZ)
        return ERROR_BADDB;
    // Registry strings need not carry their NUL; the caller must get a terminated text.
    return TerminateReadText(buffer, count, size, needed) == kTextOk ? ERROR_SUCCESS : ERROR_MORE_DATA;
}

DWORD WriteStringValue(HKEY root, const char *subkey, const char *valueName, const char *text)
{
    if (!text)
        return ERROR_INVALID_PARAMETER;
    RegistryKey key;
    DWORD error = OpenForWriting(root, subkey, key);
    if (error != ERROR_SUCCESS)
        return error;
    // The length includes the NUL, so strings written here are stored terminated.
    return RegSetValueExA(key.get(), valueName, 0, REG_SZ, reinterpret_cast<const BYTE *>(text),
                          static_cast<DWORD>(std::strlen(text) + 1));
}

DWORD ReadTypedValue(HKEY root, const char *subkey, const char *valueName, tagVLVALUETYPE *valueType,
                     unsigned char *buffer, unsigned long size, unsigned long *dataSize)
{
    RegistryKey key;
    DWORD error = RegOpenKeyExA(root, subkey ? subkey : "", 0, KEY_READ, key.put());
    if (error != ERROR_SUCCESS)
        return error;
    DWORD type = REG_NONE;
    // Without a buffer the query succeeds and only fills in count, which then is the stored size.
    DWORD count = buffer ? size : 0;
    error = RegQueryValueExA(key.get(), valueName, nullptr, &type, buffer, &count);
    if (error == ERROR_SUCCESS) {
        if (dataSize)
            *dataSize = count;
        if (buffer && valueType)
            *valueType = ValueTypeOf(type);
        return ERROR_SUCCESS;
    }
    // The data is raw bytes, so the size reported is the exact stored one, with no room added for
    // a NUL as in ReadStringValue.
    if (error == ERROR_MORE_DATA && dataSize)
        *dataSize = count;
    return error;
}

DWORD WriteTypedValue(HKEY root, const char *subkey, const char *valueName, tagVLVALUETYPE valueType,
                      const unsigned char *data, unsigned long length)
{
    // Null data is accepted with a length of zero, which stores an empty value.
    if (!data && length)
        return ERROR_INVALID_PARAMETER;
    RegistryKey key;
    DWORD error = OpenForWriting(root, subkey, key);
    if (error != ERROR_SUCCESS)
        return error;
    return RegSetValueExA(key.get(), valueName, 0, RegistryTypeOf(valueType), data, length);
}

DWORD CreateKey(HKEY root, const char *subkey)
{
    RegistryKey key;
    return OpenForWriting(root, subkey, key);
}

DWORD DeleteValue(HKEY root, const char *subkey, const char *valueName)
{
    RegistryKey key;
    // Opened, not created: deleting from a missing key fails and leaves no new empty key behind.
    DWORD error = RegOpenKeyExA(root, subkey ? subkey : "", 0, KEY_ALL_ACCESS, key.put());
    if (error != ERROR_SUCCESS)
        return error;
    return RegDeleteValueA(key.get(), valueName);
}

namespace {

DWORD DeleteTree(HKEY root, const char *subkey, int level)
{
    if (level > kMostDeleteLevels)
        return ERROR_BADKEY;
    RegistryKey key;
    DWORD error = RegOpenKeyExA(root, subkey, 0, KEY_ALL_ACCESS, key.put());
    if (error != ERROR_SUCCESS)
        return error;
    // A key name holds at most 255 characters, which no ANSI code page spells
    // with more than 765 bytes. On the heap: the walk may go deep.
    std::vector<char> name(1024);
    for (;;) {
        DWORD length = static_cast<DWORD>(name.size());
        // The index stays 0 because each pass deletes the subkey it found, and the next one moves
        // up to take its place. Counting upwards would skip subkeys.
        error = RegEnumKeyExA(key.get(), 0, name.data(), &length, nullptr, nullptr, nullptr, nullptr);
        if (error == ERROR_NO_MORE_ITEMS)
            break;
        if (error != ERROR_SUCCESS)
            return error;
        error = DeleteTree(key.get(), name.data(), level + 1);
        // A subkey that cannot be deleted ends the walk; going on would find it at index 0 again
        // without end.
        if (error != ERROR_SUCCESS)
            return error;
    }
    // RegDeleteKey refuses a key that still has subkeys, so the key itself goes last.
    return RegDeleteKeyA(root, subkey);
}

DWORD CopyTree(HKEY sourceRoot, HKEY destinationRoot, const char *sourceSubkey, const char *destinationSubkey,
               int level)
{
    if (level > kMostCopyLevels)
        return ERROR_BADKEY;
    RegistryKey destination;
    // The destination is created before the source is opened, so it exists even when the source
    // turns out to be missing.
    DWORD error = OpenForWriting(destinationRoot, destinationSubkey, destination);
    if (error != ERROR_SUCCESS)
        return error;
    RegistryKey source;
    error = RegOpenKeyExA(sourceRoot, sourceSubkey ? sourceSubkey : "", 0, KEY_READ, source.put());
    if (error != ERROR_SUCCESS)
        return error;

    // Each level has its own enumerator, so the names handed to the recursive call are not
    // overwritten by the deeper levels.
    KeyEnumerator names(source.get());
    error = names.Prepare();
    if (error != ERROR_SUCCESS)
        return error;
    // Only the end of a list ends a step: a copy that succeeds has every name.
    for (DWORD index = 0;; ++index) {
        error = names.Subkey(index);
        if (error == ERROR_NO_MORE_ITEMS)
            break;
        if (error != ERROR_SUCCESS)
            return error;
        error = CopyTree(source.get(), destination.get(), names.name(), names.name(), level + 1);
        if (error != ERROR_SUCCESS)
            return error;
    }
    for (DWORD index = 0;; ++index) {
        error = names.Value(index);
        if (error == ERROR_NO_MORE_ITEMS)
            return ERROR_SUCCESS;
        if (error != ERROR_SUCCESS)
            return error;
        // The registry type is copied as it is, so types without a VLVT counterpart survive.
        // Values of the same name are replaced; others already in the destination stay.
        error = RegSetValueExA(destination.get(), names.name(), 0, names.type(), names.data(), names.dataLength());
        if (error != ERROR_SUCCESS)
            return error;
    }
}

}  // namespace

DWORD DeleteKeyTree(HKEY root, const char *subkey)
{
    // A root is never deleted.
    if (!subkey || !*subkey)
        return ERROR_BADKEY;
    return DeleteTree(root, subkey, 1);
}

DWORD CopyKeyTree(HKEY sourceRoot, HKEY destinationRoot, const char *sourceSubkey, const char *destinationSubkey)
{
    return CopyTree(sourceRoot, destinationRoot, sourceSubkey, destinationSubkey, 1);
}

}  // namespace moska::vl
