// An integrator's mingw host: the registry library, the plug-in through
// DllGetClassObject and through the component registry, the shared memory
// object under g++'s names, the timing probe and the device access library,
// all from the package.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "component_registry/vl_registry.h"
#include "device_access/pdc.h"
#include "module/product_identification.h"

extern "C" int host_c_clsid_text(char *text, unsigned long size);
extern "C" int host_c_list_length(void);

namespace {

int g_failures = 0;

void Check(bool ok, const char *what)
{
    if (!ok) {
        std::printf("FAIL: %s\n", what);
        ++g_failures;
    }
}

int32_t __stdcall OnProduct(const ProductInfo *info, uint32_t context)
{
    ++*reinterpret_cast<int *>(context);
    if (info == nullptr || info->cbSize != sizeof(ProductInfo))
        return 0;
    // The record is the plug-in's and lives only during the call: print it now.
    std::printf("  %s, serial %s, %s\n", info->pszProductName, info->pszSerialNumber,
                info->dwConnection == 1 ? "on the maker's driver" : "through the device manager");
    return 1;
}

// The plug-in's registration as the component registry holds it: its file
// ("(no file)" when the key holds none), or an empty text when there is no
// registration at all.
std::string RegisteredFile()
{
    char key[256] = {};
    unsigned long needed = 0;
    if (VLQueryRegistrySubKeyNameForComponent(CLSID_MOSKA, key, sizeof key, &needed) != VLINTRFC_OK)
        return std::string();
    HKEY opened = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key, 0, KEY_READ, &opened) != ERROR_SUCCESS)
        return std::string();
    RegCloseKey(opened);
    char file[MAX_PATH] = {};
    if (VLGetRegistryStringValueData(HKEY_LOCAL_MACHINE, key, "File", file, sizeof file, &needed) != VLINTRFC_OK)
        return "(no file)";
    return file;
}

}  // namespace

int main()
{
    char text[VL_CLSID_TEXT_SIZE] = {};
    Check(VLConvertCLSIDToString(CLSID_MOSKA, text, sizeof text) == VLINTRFC_OK &&
              std::strcmp(text, "{6A3F2C10-4B7E-4D21-9C85-1E0F7A2B3C4D}") == 0,
          "VLConvertCLSIDToString from C++");
    char ctext[VL_CLSID_TEXT_SIZE] = {};
    Check(host_c_clsid_text(ctext, sizeof ctext) && std::strcmp(ctext, text) == 0,
          "VLConvertCLSIDToString from C");
    Check(host_c_list_length() == 16, "pdc_list_build and pdc_list_length from C");

    HMODULE moska = GetModuleHandleA("MOSKA.pid");
    auto getClassObject = reinterpret_cast<LPFNGETCLASSOBJECT>(
        reinterpret_cast<void (*)()>(GetProcAddress(moska, "DllGetClassObject")));
    IClassFactory *factory = nullptr;
    Check(getClassObject != nullptr && getClassObject(CLSID_MOSKA, IID_IClassFactory,
                                                      reinterpret_cast<void **>(&factory)) == S_OK,
          "DllGetClassObject");
    if (factory != nullptr) {
        IProductIdentification *plugin = nullptr;
        Check(factory->CreateInstance(nullptr, IID_IProductIdentification, reinterpret_cast<void **>(&plugin)) ==
                  S_OK,
              "CreateInstance");
        factory->Release();
        if (plugin != nullptr) {
            int records = 0;
            std::printf("players found through DllGetClassObject:\n");
            Check(plugin->EnumerateProducts(OnProduct, reinterpret_cast<uint32_t>(&records)) == S_OK,
                  "EnumerateProducts");
            std::printf("  %d player(s)\n", records);
            plugin->Release();
        }
    }

    // Registered as the package README says: the very file this program
    // imported, so the component registry creates the plug-in from the module
    // already in the process rather than loading a second copy beside it.
    // A registration that is there already belongs to whoever made it (an
    // installer, the media software): it is used as it is and left alone.
    const std::string registered = RegisteredFile();
    const bool ours = registered.empty();
    if (ours) {
        Check(VLRegisterServer(moska, CLSID_MOSKA, "MOSKA Product Identification Plugin",
                               "CATEGORY_ProductIdentification", nullptr, nullptr) == VLINTRFC_OK,
              "VLRegisterServer of the imported module");
    } else {
        std::printf("the plug-in is registered already, from %s: left as it is\n", registered.c_str());
    }
    IProductIdentification *created = nullptr;
    Check(VLCreateInstance(CLSID_MOSKA, nullptr, CLSCTX_INPROC_SERVER, IID_IProductIdentification,
                           reinterpret_cast<void **>(&created)) == VLINTRFC_OK,
          "VLCreateInstance");
    if (created != nullptr) {
        HMODULE from = nullptr;
        GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           *reinterpret_cast<LPCSTR *>(created), &from);
        if (ours)
            Check(from == moska, "the created plug-in comes from the imported MOSKA.pid, not a second copy");
        created->Release();
    }
    // Only a registration this program made is taken away again.
    if (ours)
        Check(VLUnregisterServer(CLSID_MOSKA, "CATEGORY_ProductIdentification", nullptr, nullptr) == VLINTRFC_OK,
              "VLUnregisterServer");
    VLFreeUnusedLibraries();

    char name[64];
    std::snprintf(name, sizeof name, "moska-mingw-host-%lu", GetCurrentProcessId());
    CVLGlobalMemObj first, second;
    int existed = -1;
    unsigned long error = 0;
    char *a = static_cast<char *>(first.Create(4096, name, &existed, &error));
    char *b = static_cast<char *>(second.Create(4096, name, &existed, &error));
    Check(a != nullptr && b != nullptr && existed == 1, "two CVLGlobalMemObj share a block");
    if (a != nullptr && b != nullptr) {
        std::strcpy(a, "shared");
        Check(std::strcmp(b, "shared") == 0, "what one view holds, the other shows");
    }
    Check(first.Destroy(&error) == 1 && second.Destroy(&error) == 1, "both Destroy");

    LARGE_INTEGER frequency, start;
    unsigned long elapsed = 0;
    Check(VLMeasureTiming(1, &frequency, &start, nullptr, nullptr, nullptr) != 0 &&
              VLMeasureTiming(0, &frequency, &start, &elapsed, nullptr, nullptr) != 0,
          "VLMeasureTiming");

    std::printf("mingw_host: %d failed checks\n", g_failures);
    return g_failures == 0 ? 0 : 1;
}
