/*
 * Reads texts and class lists from the component registry library into strings and vectors. Names
 * and files go through one shared reader that enlarges its buffer once when asked to. A
 * component's file takes two such reads: first the registry key, then the value stored under it.
 */
#include "tools/component_text.h"

namespace host {

namespace {

// Asks with a first guess of a buffer, then once more with the size the
// library named.
template <class Read>
tagVLINTRFCRESULT ReadText(Read read, std::string *text)
{
    text->clear();
    std::string buffer(260, '\0');
    unsigned long needed = 0;
    tagVLINTRFCRESULT r = read(&buffer[0], static_cast<unsigned long>(buffer.size()), &needed);
    // The retry needs a size above the 260 bytes already tried and below 0x100000, so an absurd
    // size causes no huge allocation. If 400 is needed, the second call gets 400 bytes, and its
    // result is final.
    if (r == VLINTRFC_BUFFER_TOO_SMALL && needed > buffer.size() && needed < 0x100000) {
        buffer.assign(needed, '\0');
        r = read(&buffer[0], static_cast<unsigned long>(buffer.size()), &needed);
    }
    // Assigning from c_str() stops at the first zero, so the buffer's padding stays out of the
    // text.
    if (r == VLINTRFC_OK)
        text->assign(buffer.c_str());
    return r;
}

}  // namespace

std::string ClassIdText(const GUID &clsid)
{
    char text[VL_CLSID_TEXT_SIZE] = "";
    if (VLConvertCLSIDToString(clsid, text, sizeof text) != VLINTRFC_OK)
        return std::string();
    return text;
}

tagVLINTRFCRESULT ComponentFriendlyName(const GUID &clsid, std::string *name)
{
    return ReadText(
        [&](char *buffer, unsigned long size, unsigned long *needed) {
            return VLGetComponentFriendlyName(clsid, buffer, size, needed);
        },
        name);
}

tagVLINTRFCRESULT ComponentFile(const GUID &clsid, std::string *file)
{
    std::string key;
    tagVLINTRFCRESULT r = ReadText(
        [&](char *buffer, unsigned long size, unsigned long *needed) {
            return VLQueryRegistrySubKeyNameForComponent(clsid, buffer, size, needed);
        },
        &key);
    // The second read would clear the file text, but it is not reached without a key.
    if (r != VLINTRFC_OK) {
        file->clear();
        return r;
    }
    return ReadText(
        [&](char *buffer, unsigned long size, unsigned long *needed) {
            return VLGetRegistryStringValueData(HKEY_LOCAL_MACHINE, key.c_str(), "File", buffer, size, needed);
        },
        file);
}

tagVLINTRFCRESULT ComponentsOfCategory(const char *category, std::vector<GUID> *clsids)
{
    clsids->clear();
    unsigned long count = 0;
    // The null array asks for the count alone. An empty category returns the library's result with
    // an empty vector, so callers check both.
    tagVLINTRFCRESULT r = VLEnumComponents(category, nullptr, &count);
    if (r != VLINTRFC_OK || count == 0)
        return r;
    clsids->resize(count);
    r = VLEnumComponents(category, clsids->data(), &count);
    if (r != VLINTRFC_OK) {
        clsids->clear();
        return r;
    }
    // A component may have gone between the two calls.
    if (count < clsids->size())
        clsids->resize(count);
    return VLINTRFC_OK;
}

}  // namespace host
