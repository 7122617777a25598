// MOSKA.pid exports the library's functions under their undecorated names,
// callable through GetProcAddress as a host written in any language would.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "component_registry/vl_registry.h"
#include "tests/component_registry/component_library_files.h"

namespace {

// GetProcAddress matches names exactly, including case, so a function exported only in a decorated
// form would not be found by these spellings. A function added to the library's exports needs its
// name here to be covered.
const char *const kExports[] = {
    "VLConvertCLSIDToString", "VLGetRegistryStringValueData", "VLSetRegistryStringValueData",
    "VLAddRegistryKey", "VLDeleteRegistryValueName", "VLDeleteRegistryKey", "VLCopyRegistryKey",
    "VLSetIniFileStringValueData", "VLGetIniFileStringValueData", "VLGetIniFileKeyNames",
    "VLDeleteIniFileKeyName", "VLDeleteIniFileSectionName", "VLRegisterServer", "VLRegisterServerEx",
    "VLUnregisterServer", "VLEnumComponents", "VLGetComponentFriendlyName",
    "VLQueryRegistrySubKeyNameForComponent", "VLCreateInstance", "VLFreeUnusedLibraries",
    "VLSaveComponentPropertyValue", "VLRetrieveComponentPropertyValue", "VLSaveObjectPropertyValue",
    "VLRetrieveObjectPropertyValue", "VLQueryRegistrySubKeyNameForObjectSettings", "VLGenerateObjectID",
    "VLGetObjectKey",
};

TEST(ModuleExports, EveryLibraryFunctionIsExportedUndecorated)
{
    // The full path pins the load to the module beside the test executable, whatever the system's
    // search order.
    HMODULE module = LoadLibraryA((vltest::ExeFolder() + "\\MOSKA.pid").c_str());
    ASSERT_NE(nullptr, module);
    for (const char *name : kExports)
        EXPECT_NE(nullptr, reinterpret_cast<void *>(GetProcAddress(module, name))) << name;

    using ConvertFn = tagVLINTRFCRESULT(WINAPI *)(REFCLSID, char *, unsigned long);
    // The step through a plain function pointer keeps compilers from warning about a cast between
    // unrelated function types.
    auto convert = reinterpret_cast<ConvertFn>(
        reinterpret_cast<void (*)()>(GetProcAddress(module, "VLConvertCLSIDToString")));
    ASSERT_NE(nullptr, convert);
    char text[VL_CLSID_TEXT_SIZE] = {};
    // The first three fields print as numbers and the last eight bytes in memory order, so 0x9c,
    // 0x85 become "9C85". A wrong calling convention or argument layout would show up in this
    // text.
    const GUID id = {0x6a3f2c10, 0x4b7e, 0x4d21, {0x9c, 0x85, 0x1e, 0x0f, 0x7a, 0x2b, 0x3c, 0x4d}};
    EXPECT_EQ(VLINTRFC_OK, convert(id, text, sizeof text));
    EXPECT_STREQ("{6A3F2C10-4B7E-4D21-9C85-1E0F7A2B3C4D}", text);
    FreeLibrary(module);
}

}  // namespace
