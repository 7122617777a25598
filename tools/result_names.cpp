/*
 * Turns result codes into text for the host's messages, pairing a symbolic name with the number so
 * that a code without a name can still be looked up. Library results are shown in decimal and
 * HRESULTs in hexadecimal.
 */
#include "tools/result_names.h"

#include <cstdio>

namespace host {

std::string VlResultText(tagVLINTRFCRESULT result)
{
    // Stays in place for a value outside the list, so 999 would give "unknown result (999)".
    const char *name = "unknown result";
    switch (result) {
    case VLINTRFC_OK: name = "VLINTRFC_OK"; break;
    case VLINTRFC_LOADLIBRARY_FAILED: name = "VLINTRFC_LOADLIBRARY_FAILED"; break;
    case VLINTRFC_NO_CLASS_OBJECT_ENTRY: name = "VLINTRFC_NO_CLASS_OBJECT_ENTRY"; break;
    case VLINTRFC_CLASS_OBJECT_FAILED: name = "VLINTRFC_CLASS_OBJECT_FAILED"; break;
    case VLINTRFC_CREATE_INSTANCE_FAILED: name = "VLINTRFC_CREATE_INSTANCE_FAILED"; break;
    case VLINTRFC_NOT_REGISTERED: name = "VLINTRFC_NOT_REGISTERED"; break;
    case VLINTRFC_BAD_CLSID: name = "VLINTRFC_BAD_CLSID"; break;
    case VLINTRFC_BAD_CLSID_TEXT: name = "VLINTRFC_BAD_CLSID_TEXT"; break;
    case VLINTRFC_BAD_OBJECTID: name = "VLINTRFC_BAD_OBJECTID"; break;
    case VLINTRFC_BUFFER_TOO_SMALL: name = "VLINTRFC_BUFFER_TOO_SMALL"; break;
    case VLINTRFC_INVALID_ARG: name = "VLINTRFC_INVALID_ARG"; break;
    case VLINTRFC_REGISTRY_ERROR: name = "VLINTRFC_REGISTRY_ERROR"; break;
    case VLINTRFC_ACCESS_DENIED: name = "VLINTRFC_ACCESS_DENIED"; break;
    case VLINTRFC_INI_ERROR: name = "VLINTRFC_INI_ERROR"; break;
    default: break;
    }
    return std::string(name) + " (" + std::to_string(static_cast<long>(result)) + ")";
}

std::string HresultText(HRESULT hr)
{
    // Null marks a code without a name; the return line then gives the number alone, so 0x80070002
    // comes out as "0x80070002" and S_FALSE as "S_FALSE (0x00000001)".
    const char *name = nullptr;
    switch (hr) {
    case S_OK: name = "S_OK"; break;
    case S_FALSE: name = "S_FALSE"; break;
    case E_FAIL: name = "E_FAIL"; break;
    case E_INVALIDARG: name = "E_INVALIDARG"; break;
    case E_ACCESSDENIED: name = "E_ACCESSDENIED"; break;
    case E_OUTOFMEMORY: name = "E_OUTOFMEMORY"; break;
    case E_NOINTERFACE: name = "E_NOINTERFACE"; break;
    case E_NOTIMPL: name = "E_NOTIMPL"; break;
    case E_POINTER: name = "E_POINTER"; break;
    case E_UNEXPECTED: name = "E_UNEXPECTED"; break;
    case CLASS_E_CLASSNOTAVAILABLE: name = "CLASS_E_CLASSNOTAVAILABLE"; break;
    case CLASS_E_NOAGGREGATION: name = "CLASS_E_NOAGGREGATION"; break;
    default: break;
    }
    // Needs 11 characters: "0x", eight digits and the terminator. The cast to unsigned long
    // matches %lX and keeps a negative HRESULT in its usual 0x8... form.
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(hr));
    return name ? std::string(name) + " (" + code + ")" : std::string(code);
}

}  // namespace host
