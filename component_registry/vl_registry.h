/*
 * Component registry library of MOSKA.pid: register, find, create and
 * configure COM components through the maker's own registry layout under
 * "SOFTWARE\Vantrel Tech\Component Installed\", plus INI-file helpers.
 *
 * Usable from C and C++: class IDs are REFCLSID/REFGUID (a reference in C++,
 * a pointer in C). Every function is __stdcall and exported undecorated.
 *
 * Threads: every function here may be called from several threads at once.
 * VLCreateInstance and VLFreeUnusedLibraries share the process's list of
 * loaded component libraries under a lock of their own that is never held
 * while a component library's code runs, so a component may itself call them
 * from its DllGetClassObject, its factory or its DllCanUnloadNow. The other
 * functions keep no state of their own: each call opens and closes its own
 * keys and files, and concurrent changes to the same key, value or INI entry
 * are resolved by the platform, the last write winning: two callers that
 * register the same component at once may lose a step of its "RefCount", two
 * that generate an ID for the same new object key at once may both make one.
 * A CVLGlobalMemObj is used by one thread at a time.
 */
#ifndef MOSKA_COMPONENT_REGISTRY_VL_REGISTRY_H
#define MOSKA_COMPONENT_REGISTRY_VL_REGISTRY_H

#include <windows.h>
#include <unknwn.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Fixed numbers: callers compare against them. 9 and 11 are not assigned. */
typedef enum tagVLINTRFCRESULT {
    VLINTRFC_OK = 0,
    VLINTRFC_LOADLIBRARY_FAILED = 1,
    VLINTRFC_NO_CLASS_OBJECT_ENTRY = 2,
    VLINTRFC_CLASS_OBJECT_FAILED = 3,
    VLINTRFC_CREATE_INSTANCE_FAILED = 4,
    VLINTRFC_NOT_REGISTERED = 5,
    VLINTRFC_BAD_CLSID = 6,
    VLINTRFC_BAD_CLSID_TEXT = 7,
    VLINTRFC_BAD_OBJECTID = 8,
    VLINTRFC_BUFFER_TOO_SMALL = 10,
    VLINTRFC_INVALID_ARG = 12,
    VLINTRFC_REGISTRY_ERROR = 13,
    VLINTRFC_ACCESS_DENIED = 14,
    VLINTRFC_INI_ERROR = 15,
    /* Stretches the value range so that the enum needs 32 bits in C and C++ compilers alike; it is
       not a result to test for. */
    VLINTRFC_FORCE_32BIT = 0x7fffffff
} tagVLINTRFCRESULT;

/* How a property value is stored in the registry. */
typedef enum tagVLVALUETYPE {
    VLVT_OTHER = -1,  /* read back for any other registry type; never written */
    VLVT_BINARY = 0,  /* REG_BINARY */
    VLVT_DWORD = 1,   /* REG_DWORD */
    VLVT_STRING = 2,  /* REG_SZ */
    VLVT_FORCE_32BIT = 0x7fffffff
} tagVLVALUETYPE;

/* Names the client program whose per-client object settings are meant.
 * An empty name stands for "Default Client". */
#define VL_CLIENT_NAME_SIZE 256
typedef struct tagVLCLIENTID {
    /* The array includes the terminating NUL, so a name has at most 255 characters. The text lives
       in the structure itself, and an empty name is a zero first byte, so a caller must fill the
       structure before passing it. */
    char szClientName[VL_CLIENT_NAME_SIZE];
} tagVLCLIENTID;

#ifdef __cplusplus
/* Both forms pass an address at the binary level, so C and C++ callers reach the same export. A C
   caller writes &client where a C++ caller writes client. */
#define VL_CLIENTREF const tagVLCLIENTID &
#else
#define VL_CLIENTREF const tagVLCLIENTID *
#endif

/* Class-ID text form: "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", 38 characters. */
#define VL_CLSID_TEXT_SIZE 39

/* Result codes and registry / INI primitives. */
tagVLINTRFCRESULT WINAPI VLConvertCLSIDToString(REFCLSID clsid, char *buffer, unsigned long size);
/* The last three arguments follow the library's text convention: sizes count the terminating NUL,
   and a null buffer asks only for the size. Text stored without its NUL can need one byte more
   than is stored, so 5 such bytes read into a 5-byte buffer lead to a request for 6. */
tagVLINTRFCRESULT WINAPI VLGetRegistryStringValueData(HKEY root, const char *subkey, const char *valueName,
                                                      char *buffer, unsigned long size, unsigned long *needed);
/* No length is passed, so the text has to end in a NUL and cannot contain one earlier. */
tagVLINTRFCRESULT WINAPI VLSetRegistryStringValueData(HKEY root, const char *subkey, const char *valueName,
                                                      const char *text);
tagVLINTRFCRESULT WINAPI VLAddRegistryKey(HKEY root, const char *subkey);
/* Addresses one value inside subkey, whereas VLDeleteRegistryKey takes no value name and addresses
   the key itself. */
tagVLINTRFCRESULT WINAPI VLDeleteRegistryValueName(HKEY root, const char *subkey, const char *valueName);
tagVLINTRFCRESULT WINAPI VLDeleteRegistryKey(HKEY root, const char *subkey);
/* Both roots come first, then both subkeys, each pair with the source before the destination.
   Swapped arguments of the same type still compile, so the order needs checking at each call. */
tagVLINTRFCRESULT WINAPI VLCopyRegistryKey(HKEY sourceRoot, HKEY destinationRoot, const char *sourceSubkey,
                                           const char *destinationSubkey);
/* The file name comes first in the INI functions, while the Windows profile functions take it
   last. */
tagVLINTRFCRESULT WINAPI VLSetIniFileStringValueData(const char *fileName, const char *section, const char *key,
                                                     const char *value);
/* There is no default-text argument as in GetPrivateProfileString, so a caller supplies any
   fallback itself. */
tagVLINTRFCRESULT WINAPI VLGetIniFileStringValueData(const char *fileName, const char *section, const char *key,
                                                     char *buffer, unsigned long size, unsigned long *needed);
tagVLINTRFCRESULT WINAPI VLGetIniFileKeyNames(const char *fileName, const char *section, char *buffer,
                                              unsigned long size, unsigned long *needed);
tagVLINTRFCRESULT WINAPI VLDeleteIniFileKeyName(const char *fileName, const char *section, const char *key);
tagVLINTRFCRESULT WINAPI VLDeleteIniFileSectionName(const char *fileName, const char *section);

/* Component registration. */
tagVLINTRFCRESULT WINAPI VLRegisterServer(HINSTANCE module, REFCLSID clsid, const char *friendlyName,
                                          const char *category, const char *reserved1, const char *reserved2);
/* Takes the arguments of VLRegisterServer in the same order, with sharedComponent added at the
   end. */
tagVLINTRFCRESULT WINAPI VLRegisterServerEx(HINSTANCE module, REFCLSID clsid, const char *friendlyName,
                                            const char *category, const char *reserved1, const char *reserved2,
                                            int sharedComponent);
/* Takes no module handle, unlike the registration calls, so the class ID and category have to
   match what was registered. */
tagVLINTRFCRESULT WINAPI VLUnregisterServer(REFCLSID clsid, const char *category, const char *reserved1,
                                            const char *reserved2);

/* Component discovery and creation. */
tagVLINTRFCRESULT WINAPI VLEnumComponents(const char *category, GUID *clsids, unsigned long *count);
tagVLINTRFCRESULT WINAPI VLGetComponentFriendlyName(REFCLSID clsid, char *buffer, unsigned long size,
                                                    unsigned long *needed);
tagVLINTRFCRESULT WINAPI VLQueryRegistrySubKeyNameForComponent(REFCLSID clsid, char *buffer, unsigned long size,
                                                               unsigned long *needed);
/* Loads the registered library, creates the object and keeps one load of the
 * library listed for it. VLFreeUnusedLibraries frees, once per entry, every
 * listed library whose DllCanUnloadNow answers S_OK; an object created on
 * another thread meanwhile keeps its library loaded. */
tagVLINTRFCRESULT WINAPI VLCreateInstance(REFCLSID clsid, IUnknown *outer, unsigned long classContext,
                                          REFIID iid, void **out);
void WINAPI VLFreeUnusedLibraries(void);

/* Component and object property store. */
tagVLINTRFCRESULT WINAPI VLSaveComponentPropertyValue(REFCLSID clsid, const char *propertyName,
                                                      tagVLVALUETYPE valueType, unsigned char *const data,
                                                      unsigned long length);
/* valueType is an output here and can come back as VLVT_OTHER. Code that copies properties must
   check for that value before handing the type to a save function. */
tagVLINTRFCRESULT WINAPI VLRetrieveComponentPropertyValue(REFCLSID clsid, const char *propertyName,
                                                          tagVLVALUETYPE *valueType, unsigned char *const buffer,
                                                          unsigned long size, unsigned long *dataSize);
/* The const applies to the data pointer and not to the bytes, so a C++ caller holding const data
   needs a cast. */
tagVLINTRFCRESULT WINAPI VLSaveObjectPropertyValue(REFCLSID clsid, REFGUID objectId, VL_CLIENTREF client,
                                                   int perUser, const char *propertyName, tagVLVALUETYPE valueType,
                                                   unsigned char *const data, unsigned long length);
/* perUser and defaults are neighbouring ints, so swapping them compiles without complaint; perUser
   comes first. */
tagVLINTRFCRESULT WINAPI VLRetrieveObjectPropertyValue(REFCLSID clsid, REFGUID objectId, VL_CLIENTREF client,
                                                       int perUser, int defaults, const char *propertyName,
                                                       tagVLVALUETYPE *valueType, unsigned char *const buffer,
                                                       unsigned long size, unsigned long *dataSize);
/* Takes defaults but no perUser, so the subkey name cannot depend on the per-user choice, and a
   caller that opens the key has to pick the root itself. */
tagVLINTRFCRESULT WINAPI VLQueryRegistrySubKeyNameForObjectSettings(REFCLSID clsid, REFGUID objectId,
                                                                    VL_CLIENTREF client, int defaults,
                                                                    char *buffer, unsigned long size,
                                                                    unsigned long *needed);
/* objectKey is the input and objectId the output; VLGetObjectKey goes the other way, from the ID
   to the key text. */
tagVLINTRFCRESULT WINAPI VLGenerateObjectID(REFCLSID clsid, const char *objectKey, GUID *objectId, int forceNew);
tagVLINTRFCRESULT WINAPI VLGetObjectKey(REFCLSID clsid, REFGUID objectId, char *buffer, unsigned long size,
                                        unsigned long *needed);

#ifdef __cplusplus
}
#endif

/* The timing probe, and (for C++ hosts) the shared memory object. */
#include "component_registry/vl_timing_probe.h"
#ifdef __cplusplus
#include "component_registry/vl_global_mem_obj.h"
#endif

#endif
