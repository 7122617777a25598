#include "tools/result_names.h"

#include <setupapi.h>

#include <cstdio>

#include "driver_route/pms_man_bridge.h"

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
    case E_ABORT: name = "E_ABORT"; break;
    case E_HANDLE: name = "E_HANDLE"; break;
    case REGDB_E_CLASSNOTREG: name = "REGDB_E_CLASSNOTREG"; break;
    case RPC_E_CHANGED_MODE: name = "RPC_E_CHANGED_MODE"; break;
    case CO_E_NOTINITIALIZED: name = "CO_E_NOTINITIALIZED"; break;
    case HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND): name = "HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)"; break;
    case HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED): name = "HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED)"; break;
    case HRESULT_FROM_WIN32(ERROR_GEN_FAILURE): name = "HRESULT_FROM_WIN32(ERROR_GEN_FAILURE)"; break;
    default: break;
    }
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(hr));
    return name ? std::string(name) + " (" + code + ")" : std::string(code);
}

std::string SystemErrorText(uint32_t code)
{
    const char *name = nullptr;
    switch (code) {
    case ERROR_FILE_NOT_FOUND: name = "ERROR_FILE_NOT_FOUND"; break;
    case ERROR_PATH_NOT_FOUND: name = "ERROR_PATH_NOT_FOUND"; break;
    case ERROR_ACCESS_DENIED: name = "ERROR_ACCESS_DENIED"; break;
    case ERROR_INVALID_HANDLE: name = "ERROR_INVALID_HANDLE"; break;
    case ERROR_NOT_ENOUGH_MEMORY: name = "ERROR_NOT_ENOUGH_MEMORY"; break;
    case ERROR_INVALID_DATA: name = "ERROR_INVALID_DATA"; break;
    case ERROR_OUTOFMEMORY: name = "ERROR_OUTOFMEMORY"; break;
    case ERROR_GEN_FAILURE: name = "ERROR_GEN_FAILURE"; break;
    case ERROR_NOT_SUPPORTED: name = "ERROR_NOT_SUPPORTED"; break;
    case ERROR_INVALID_PARAMETER: name = "ERROR_INVALID_PARAMETER"; break;
    case ERROR_INSUFFICIENT_BUFFER: name = "ERROR_INSUFFICIENT_BUFFER"; break;
    case ERROR_INVALID_FLAGS: name = "ERROR_INVALID_FLAGS"; break;
    case ERROR_MOD_NOT_FOUND: name = "ERROR_MOD_NOT_FOUND"; break;
    case ERROR_NO_MORE_ITEMS: name = "ERROR_NO_MORE_ITEMS"; break;
    case ERROR_INVALID_USER_BUFFER: name = "ERROR_INVALID_USER_BUFFER"; break;
    case ERROR_NO_SUCH_DEVINST: name = "ERROR_NO_SUCH_DEVINST"; break;
    case ERROR_INVALID_CLASS: name = "ERROR_INVALID_CLASS"; break;
    default: break;
    }
    return name ? std::string(name) + " (" + std::to_string(static_cast<unsigned long>(code)) + ")"
                : "system error " + std::to_string(static_cast<unsigned long>(code));
}

std::string ManagerResultText(uint32_t result)
{
    const char *name = nullptr;
    switch (result) {
    case moska::PMS_E_NOT_LOADED: name = "PMS_E_NOT_LOADED"; break;
    case moska::PMS_E_NO_ENTRY: name = "PMS_E_NO_ENTRY"; break;
    case moska::PMS_E_NOT_OPEN: name = "PMS_E_NOT_OPEN"; break;
    default: break;
    }
    char code[16];
    std::snprintf(code, sizeof code, "0x%lx", static_cast<unsigned long>(result));
    return name ? std::string(name) + " (" + std::to_string(static_cast<unsigned long>(result)) + ")"
                : std::string("result ") + code;
}

}  // namespace host
