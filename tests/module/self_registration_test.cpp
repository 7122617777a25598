// Self-registration as an installer drives it: DllRegisterServer and
// DllUnregisterServer taken from the loaded MOSKA.pid, against a scratch copy
// of the machine and user registry.
#include <windows.h>

#include <string>

#include <gtest/gtest.h>

#include "module/registration_result.h"
#include "tests/component_registry/registry_scratch.h"
#include "tests/module/module_host.h"

namespace moska_test {
namespace {

// These strings are built from one another and initialised from top to bottom, so each must stay
// below the ones it uses.
const std::string kVendor = "SOFTWARE\\Vantrel Tech";
const std::string kRoot = kVendor + "\\Component Installed";
const std::string kComponent = kRoot + "\\{6A3F2C10-4B7E-4D21-9C85-1E0F7A2B3C4D}";
const std::string kCategory = kRoot + "\\Category\\CATEGORY_ProductIdentification";
const std::string kCategoryEntry = kCategory + "\\{6A3F2C10-4B7E-4D21-9C85-1E0F7A2B3C4D}";
const char kFriendlyName[] = "MOSKA Product Identification Plugin";

// The module is loaded by the base class before scratch_ is constructed, and scratch_ is destroyed
// before the module is freed.
class SelfRegistrationTest : public ModuleTest {
protected:
    HRESULT Call(const char *name)
    {
        auto entry = reinterpret_cast<HRESULT(WINAPI *)()>(
            reinterpret_cast<void (*)()>(GetProcAddress(host_.handle(), name)));
        // A missing export becomes a failure code, so the test reports a mismatch instead of
        // calling through null.
        if (entry == nullptr)
            return HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
        return entry();
    }
    HRESULT Register() { return Call("DllRegisterServer"); }
    HRESULT Unregister() { return Call("DllUnregisterServer"); }

    // Checks the complete result, with exact value counts, so that an extra value fails as surely
    // as a missing one. A null value name stands for the key's default value.
    void ExpectRegisteredOnce()
    {
        EXPECT_EQ(kFriendlyName, vltest::StringValue(HKEY_LOCAL_MACHINE, kComponent, nullptr));
        // Windows paths ignore case, so the comparison does too; lstrcmpiA returns 0 for equal
        // strings.
        EXPECT_EQ(0, lstrcmpiA(ModuleHost::ModulePath().c_str(),
                               vltest::StringValue(HKEY_LOCAL_MACHINE, kComponent, "File").c_str()))
            << vltest::StringValue(HKEY_LOCAL_MACHINE, kComponent, "File");
        EXPECT_EQ(2u, vltest::ValueCount(HKEY_LOCAL_MACHINE, kComponent)) << "friendly name and file only";
        EXPECT_EQ(kFriendlyName, vltest::StringValue(HKEY_LOCAL_MACHINE, kCategoryEntry, nullptr));
        EXPECT_EQ(1u, vltest::ValueCount(HKEY_LOCAL_MACHINE, kCategoryEntry));
        EXPECT_FALSE(vltest::ValueExists(HKEY_LOCAL_MACHINE, kComponent, "RefCount"));
        EXPECT_FALSE(vltest::KeyExists(HKEY_CURRENT_USER, kVendor)) << "registration writes the machine part only";
    }

    vltest::RegistryScratch scratch_;
};

// The second Register must succeed and leave the same state, with no second value and no RefCount.
TEST_F(SelfRegistrationTest, RegistersUnderItsCategoryAndTwiceLeavesOneRegistration)
{
    ASSERT_EQ(S_OK, Register());
    ExpectRegisteredOnce();
    ASSERT_EQ(S_OK, Register());
    ExpectRegisteredOnce();
}

// The vendor key is the topmost one registration creates, so its absence shows that the clean-up
// climbed through every empty parent.
TEST_F(SelfRegistrationTest, UnregisterRemovesEverythingAndTheEmptyParents)
{
    ASSERT_EQ(S_OK, Register());
    ASSERT_EQ(S_OK, Unregister());
    EXPECT_FALSE(vltest::KeyExists(HKEY_LOCAL_MACHINE, kComponent));
    EXPECT_FALSE(vltest::KeyExists(HKEY_LOCAL_MACHINE, kCategory));
    EXPECT_FALSE(vltest::KeyExists(HKEY_LOCAL_MACHINE, kVendor)) << "empty vendor key left behind";
}

// Another component's entry keeps the category key from being empty, so removal must stop at this
// plug-in's own entry and leave its neighbour's value intact.
TEST_F(SelfRegistrationTest, UnregisterLeavesOtherComponentsOfTheCategory)
{
    const std::string other = "{11111111-2222-3333-4444-555555555555}";
    // The size 6 covers the five letters of the text and its terminating null, as REG_SZ data
    // should.
    ASSERT_EQ(ERROR_SUCCESS, vltest::SetRaw(HKEY_LOCAL_MACHINE, kRoot + "\\" + other, nullptr, REG_SZ, "Other", 6));
    ASSERT_EQ(ERROR_SUCCESS, vltest::SetRaw(HKEY_LOCAL_MACHINE, kCategory + "\\" + other, nullptr, REG_SZ, "Other", 6));
    ASSERT_EQ(S_OK, Register());
    ASSERT_EQ(S_OK, Unregister());
    EXPECT_FALSE(vltest::KeyExists(HKEY_LOCAL_MACHINE, kCategoryEntry));
    EXPECT_EQ("Other", vltest::StringValue(HKEY_LOCAL_MACHINE, kCategory + "\\" + other, nullptr));
}

TEST_F(SelfRegistrationTest, ReadOnlyMachineRegistryGivesAccessDenied)
{
    // A named local, so the restriction lasts until the end of the test; an unnamed temporary
    // would be gone before Register runs.
    vltest::RestrictedKey locked(HKEY_LOCAL_MACHINE, kComponent.c_str());
    EXPECT_EQ(E_ACCESSDENIED, Register());
}

// Calls the mapping function directly, so it needs neither the loaded module nor the scratch
// registry. Both argument errors share E_INVALIDARG, access denied keeps its own code, and the
// last four fall together as E_FAIL.
TEST(RegistrationResult, MapsTheLibraryCodes)
{
    struct Case {
        tagVLINTRFCRESULT code;
        HRESULT expected;
    } cases[] = {
        {VLINTRFC_OK, S_OK},
        {VLINTRFC_BAD_CLSID, E_INVALIDARG},
        {VLINTRFC_INVALID_ARG, E_INVALIDARG},
        {VLINTRFC_ACCESS_DENIED, E_ACCESSDENIED},
        {VLINTRFC_REGISTRY_ERROR, E_FAIL},
        {VLINTRFC_LOADLIBRARY_FAILED, E_FAIL},
        {VLINTRFC_BUFFER_TOO_SMALL, E_FAIL},
        {VLINTRFC_INI_ERROR, E_FAIL},
    };
    // The code is added to the message because a failure inside the loop would not otherwise show
    // which row it came from.
    for (const Case &c : cases)
        EXPECT_EQ(c.expected, moska::RegistrationResult(c.code)) << "code " << c.code;
}

}  // namespace
}  // namespace moska_test
