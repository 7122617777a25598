// Registration layout under "SOFTWARE\Vantrel Tech\Component Installed\" and its removal.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "component_registry/vl_registry.h"
#include "tests/component_registry/registry_scratch.h"

using namespace vltest;

namespace {

// {11111111-2222-3333-4444-555555555501} and ...02
const GUID kFirst = {0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x01}};
const GUID kSecond = {0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x02}};
// The key names are spelled out by hand, so the tests do not rely on a conversion routine. The
// first two bytes of the last array, 44 44, form the fourth group.
const char kFirstText[] = "{11111111-2222-3333-4444-555555555501}";
const char kSecondText[] = "{11111111-2222-3333-4444-555555555502}";

// Tests check that this key is gone to prove that a removal took the emptied parents with it, or
// that a refused call created none of them.
const std::string kVendor = "SOFTWARE\\Vantrel Tech";
const std::string kRoot = "SOFTWARE\\Vantrel Tech\\Component Installed";
const std::string kCategories = kRoot + "\\Category";
const std::string kCategory = kCategories + "\\CATEGORY_ProductIdentification";
const char kCategoryName[] = "CATEGORY_ProductIdentification";

std::string Component(const char *text) { return kRoot + "\\" + text; }

// The running test program registers itself as the component's module, so the expected path is
// known and no library is needed. Nothing here creates an object from it.
class Registration : public ::testing::Test {
protected:
    void SetUp() override
    {
        module_ = GetModuleHandleA(nullptr);
        char path[MAX_PATH];
        GetModuleFileNameA(module_, path, sizeof path);
        path_ = path;
        // Splits off the part after the last backslash: C:\bin\t.exe gives t.exe. Uncounted
        // registrations are compared with the full path, shared ones with this name.
        const char *slash = strrchr(path, '\\');
        fileName_ = slash ? slash + 1 : path;
    }
    // Gives 0xFFFFFFFF when the value is missing or not a REG_DWORD, so comparing with a real
    // count also proves the type it was stored with.
    DWORD RefCount(const char *text)
    {
        DWORD count = 0, size = sizeof count;
        if (RegGetValueA(HKEY_LOCAL_MACHINE, Component(text).c_str(), "RefCount", RRF_RT_REG_DWORD, nullptr, &count,
                         &size) != ERROR_SUCCESS)
            return 0xFFFFFFFF;
        return count;
    }

    RegistryScratch scratch_;
    HINSTANCE module_ = nullptr;
    std::string path_, fileName_;
};

TEST_F(Registration, WritesExactlyThreeValuesAndNoCount)
{
    ASSERT_EQ(VLINTRFC_OK, VLRegisterServer(module_, kFirst, "Friendly", kCategoryName, nullptr, nullptr));
    EXPECT_EQ("Friendly", StringValue(HKEY_LOCAL_MACHINE, Component(kFirstText), nullptr));
    EXPECT_EQ(path_, StringValue(HKEY_LOCAL_MACHINE, Component(kFirstText), "File"));
    // The default value and "File", with no "RefCount"; the category entry below holds the third
    // value.
    EXPECT_EQ(2u, ValueCount(HKEY_LOCAL_MACHINE, Component(kFirstText)));
    EXPECT_EQ("Friendly", StringValue(HKEY_LOCAL_MACHINE, kCategory + "\\" + kFirstText, nullptr));
    EXPECT_EQ(1u, ValueCount(HKEY_LOCAL_MACHINE, kCategory + "\\" + kFirstText));
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, kVendor));

    // Without a count the first removal is also the last, and it clears the category entry, the
    // component and every emptied parent.
    ASSERT_EQ(VLINTRFC_OK, VLUnregisterServer(kFirst, kCategoryName, nullptr, nullptr));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kVendor));
}

struct BadRegistration {
    const char *name;
    bool module;
    const char *friendlyName;
    const char *category;
    tagVLINTRFCRESULT result;
};

// A null friendly name gives a registry error rather than an argument error, but it too must be
// found before anything is written.
TEST_F(Registration, BadArgumentsWriteNothing)
{
    const BadRegistration cases[] = {
        {"null module", false, "Friendly", kCategoryName, VLINTRFC_INVALID_ARG},
        {"empty category", true, "Friendly", "", VLINTRFC_INVALID_ARG},
        {"null friendly name", true, nullptr, kCategoryName, VLINTRFC_REGISTRY_ERROR},
    };
    for (const BadRegistration &c : cases) {
        // Shared and plain registration must refuse the same arguments with the same result.
        for (int shared = 0; shared < 2; ++shared)
            EXPECT_EQ(c.result, VLRegisterServerEx(c.module ? module_ : nullptr, kFirst, c.friendlyName, c.category,
                                                   nullptr, nullptr, shared))
                << c.name;
        EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kVendor)) << c.name;
    }
    EXPECT_EQ(VLINTRFC_INVALID_ARG, VLUnregisterServer(kFirst, "", nullptr, nullptr));
}

// The count goes 1, 2, then back to 1 with the category entry kept. Only the removal that uses up
// the last registration deletes the keys.
TEST_F(Registration, SharedRegistrationIsCountedAndKeepsOnlyTheFileName)
{
    ASSERT_EQ(VLINTRFC_OK, VLRegisterServerEx(module_, kFirst, "Shared", kCategoryName, nullptr, nullptr, 1));
    EXPECT_EQ(fileName_, StringValue(HKEY_LOCAL_MACHINE, Component(kFirstText), "File"));
    EXPECT_EQ(1u, RefCount(kFirstText));
    ASSERT_EQ(VLINTRFC_OK, VLRegisterServerEx(module_, kFirst, "Shared", kCategoryName, nullptr, nullptr, 1));
    EXPECT_EQ(2u, RefCount(kFirstText));

    ASSERT_EQ(VLINTRFC_OK, VLUnregisterServer(kFirst, kCategoryName, nullptr, nullptr));
    EXPECT_EQ(1u, RefCount(kFirstText));
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, kCategory + "\\" + kFirstText));

    ASSERT_EQ(VLINTRFC_OK, VLUnregisterServer(kFirst, kCategoryName, nullptr, nullptr));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kVendor));
}

TEST_F(Registration, UncountedRegistrationLeavesACountAlone)
{
    ASSERT_EQ(VLINTRFC_OK, VLRegisterServerEx(module_, kFirst, "Shared", nullptr, nullptr, nullptr, 1));
    // Plain registration over a shared one replaces the name and turns "File" from the bare name
    // into the full path, while the count stays 1.
    ASSERT_EQ(VLINTRFC_OK, VLRegisterServer(module_, kFirst, "Renamed", nullptr, nullptr, nullptr));
    EXPECT_EQ(1u, RefCount(kFirstText));
    EXPECT_EQ("Renamed", StringValue(HKEY_LOCAL_MACHINE, Component(kFirstText), nullptr));
    EXPECT_EQ(path_, StringValue(HKEY_LOCAL_MACHINE, Component(kFirstText), "File"));
}

// A count written directly to the registry, so its type and size can differ from what registration
// writes.
struct BadCount {
    const char *name;
    DWORD type;
    DWORD size;
    DWORD value;
};

// A count of zero cannot be lowered, and a value that is not four bytes long is no count, so one
// removal deletes the component. In the "short" row the 5 must not be taken as five registrations.
TEST_F(Registration, UnreadableOrZeroCountMeansTheLastRegistration)
{
    const BadCount cases[] = {
        {"zero", REG_DWORD, 4, 0},
        {"zero binary", REG_BINARY, 4, 0},
        {"short", REG_BINARY, 2, 5},
        {"long", REG_BINARY, 8, 5},
    };
    for (const BadCount &c : cases) {
        ASSERT_EQ(VLINTRFC_OK, VLRegisterServer(module_, kFirst, "F", nullptr, nullptr, nullptr));
        // Plain registration writes no count, so the one planted here is the only one.
        ASSERT_EQ(ERROR_SUCCESS, SetRaw(HKEY_LOCAL_MACHINE, Component(kFirstText), "RefCount", c.type, &c.value,
                                        c.size));
        EXPECT_EQ(VLINTRFC_OK, VLUnregisterServer(kFirst, nullptr, nullptr, nullptr)) << c.name;
        EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, Component(kFirstText))) << c.name;
    }
}

// Whoever wrote the count, four readable bytes of it are the count: other
// programs' registrations must not be reset or dropped for the type it has.
TEST_F(Registration, FourByteCountOfAnyTypeIsCounted)
{
    // The bytes are taken as they lie in memory whatever the type says: the big-endian row also
    // counts as 5, not as its byte-swapped value.
    const BadCount cases[] = {
        {"binary", REG_BINARY, 4, 5},
        {"none", REG_NONE, 4, 5},
        {"big-endian", REG_DWORD_BIG_ENDIAN, 4, 5},
    };
    for (const BadCount &c : cases) {
        ASSERT_EQ(VLINTRFC_OK, VLRegisterServer(module_, kFirst, "F", kCategoryName, nullptr, nullptr));
        ASSERT_EQ(ERROR_SUCCESS, SetRaw(HKEY_LOCAL_MACHINE, Component(kFirstText), "RefCount", c.type, &c.value,
                                        c.size));
        // 5 becomes 6, and RefCount can read it only if it was written back as a REG_DWORD.
        ASSERT_EQ(VLINTRFC_OK, VLRegisterServerEx(module_, kFirst, "F", kCategoryName, nullptr, nullptr, 1))
            << c.name;
        EXPECT_EQ(6u, RefCount(kFirstText)) << c.name;

        // Planted again, because the registration above changed the type. Removal then lowers 5 to
        // 4 and keeps the category entry.
        ASSERT_EQ(ERROR_SUCCESS, SetRaw(HKEY_LOCAL_MACHINE, Component(kFirstText), "RefCount", c.type, &c.value,
                                        c.size));
        ASSERT_EQ(VLINTRFC_OK, VLUnregisterServer(kFirst, kCategoryName, nullptr, nullptr)) << c.name;
        EXPECT_EQ(4u, RefCount(kFirstText)) << c.name;
        EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, kCategory + "\\" + kFirstText)) << c.name;

        // From 1 the removal deletes everything, which also gives the next row an empty start.
        DWORD last = 1;
        ASSERT_EQ(ERROR_SUCCESS, SetRaw(HKEY_LOCAL_MACHINE, Component(kFirstText), "RefCount", c.type, &last, 4));
        ASSERT_EQ(VLINTRFC_OK, VLUnregisterServer(kFirst, kCategoryName, nullptr, nullptr)) << c.name;
        EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kVendor)) << c.name;
    }
}

TEST_F(Registration, UnregisterFromAForeignCategoryKeepsTheComponent)
{
    ASSERT_EQ(VLINTRFC_OK, VLRegisterServer(module_, kFirst, "F", kCategoryName, nullptr, nullptr));
    // The component has no entry in this category, so the call fails and must leave both the
    // component and its real category entry in place.
    EXPECT_EQ(VLINTRFC_REGISTRY_ERROR, VLUnregisterServer(kFirst, "CATEGORY_Other", nullptr, nullptr));
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, Component(kFirstText)));
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, kCategory + "\\" + kFirstText));
}

TEST_F(Registration, UnregisterOfAnUnknownComponentSucceeds)
{
    // With no category named, a component that is not there is already removed: the result is
    // success, and no key is created on the way.
    EXPECT_EQ(VLINTRFC_OK, VLUnregisterServer(kSecond, nullptr, nullptr, nullptr));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kVendor));
}

TEST_F(Registration, SharedParentsStayWhileOthersUseThem)
{
    ASSERT_EQ(VLINTRFC_OK, VLRegisterServer(module_, kFirst, "A", kCategoryName, nullptr, nullptr));
    ASSERT_EQ(VLINTRFC_OK, VLRegisterServer(module_, kSecond, "B", kCategoryName, nullptr, nullptr));
    ASSERT_EQ(VLINTRFC_OK, VLUnregisterServer(kFirst, kCategoryName, nullptr, nullptr));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, Component(kFirstText)));
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, kCategory + "\\" + kSecondText));

    // A component outside any category still holds the root.
    ASSERT_EQ(VLINTRFC_OK, VLRegisterServer(module_, kFirst, "A", nullptr, nullptr, nullptr));
    // This removes the last category entry, so the Category key goes too, but the root stays
    // because kFirst still has its key there.
    ASSERT_EQ(VLINTRFC_OK, VLUnregisterServer(kSecond, kCategoryName, nullptr, nullptr));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kCategories));
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, Component(kFirstText)));

    // The vendor key stays for the maker's other keys.
    ASSERT_EQ(VLINTRFC_OK, VLSetRegistryStringValueData(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vantrel Tech\\Other", "v", "1"));
    // The root is now empty and is deleted; the climb stops at the vendor key, which still holds
    // "Other".
    ASSERT_EQ(VLINTRFC_OK, VLUnregisterServer(kFirst, nullptr, nullptr, nullptr));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kRoot));
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, kVendor + "\\Other"));
}

TEST_F(Registration, RefusedWritesGiveAccessDenied)
{
    // Registered twice, so the count of 2 leaves one removal that only lowers it and one that must
    // delete.
    ASSERT_EQ(VLINTRFC_OK, VLRegisterServerEx(module_, kFirst, "F", kCategoryName, nullptr, nullptr, 1));
    ASSERT_EQ(VLINTRFC_OK, VLRegisterServerEx(module_, kFirst, "F", kCategoryName, nullptr, nullptr, 1));
    {
        // Writing is refused but reading still works, as the count check in this block shows. The
        // refused removal must leave the count at 2.
        RestrictedKey locked(HKEY_LOCAL_MACHINE, Component(kFirstText).c_str());
        EXPECT_EQ(VLINTRFC_ACCESS_DENIED, VLRegisterServer(module_, kFirst, "G", nullptr, nullptr, nullptr));
        EXPECT_EQ(VLINTRFC_ACCESS_DENIED, VLUnregisterServer(kFirst, kCategoryName, nullptr, nullptr));
        EXPECT_EQ(2u, RefCount(kFirstText));
    }
    {
        RestrictedKey locked(HKEY_LOCAL_MACHINE, (kCategory + "\\" + kFirstText).c_str());
        // Lowering 2 to 1 does not touch the locked category entry, so this succeeds. The next
        // removal has to delete that entry, is refused, and must not delete the component either.
        ASSERT_EQ(VLINTRFC_OK, VLUnregisterServer(kFirst, kCategoryName, nullptr, nullptr));
        EXPECT_EQ(VLINTRFC_ACCESS_DENIED, VLUnregisterServer(kFirst, kCategoryName, nullptr, nullptr));
        EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, Component(kFirstText)));
    }
    // The refused removal must have left things so that this call still counts as the last one and
    // can finish the job.
    EXPECT_EQ(VLINTRFC_OK, VLUnregisterServer(kFirst, kCategoryName, nullptr, nullptr));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kVendor));
}

}  // namespace
