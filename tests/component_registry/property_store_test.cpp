// Component properties, object settings and the object ID maps.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "component_registry/vl_registry.h"
#include "tests/component_registry/id_texts.h"
#include "tests/component_registry/registry_scratch.h"
#include "tests/support/guard_page_buffer.h"
#include "tests/support/import_patch.h"

using moskatest::GuardPageBuffer;
using namespace vltest;

namespace {

// {22222222-3333-4444-5555-666666666601}
const GUID kClsid = {0x22222222, 0x3333, 0x4444, {0x55, 0x55, 0x66, 0x66, 0x66, 0x66, 0x66, 0x01}};
// {0B0B0B0B-0000-0000-0000-000000000001} and ...02
const GUID kObject = {0x0b0b0b0b, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0x01}};
const GUID kOtherObject = {0x0b0b0b0b, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0x02}};

// Spelled out by hand instead of built with the library's conversion, so a change in the registry
// layout or in the ID format makes these tests fail.
const std::string kComponent = "SOFTWARE\\Vantrel Tech\\Component Installed\\{22222222-3333-4444-5555-666666666601}";
const std::string kMap = kComponent + "\\Object ID Map";
const std::string kObjectKey = kComponent + "\\Object\\{0B0B0B0B-0000-0000-0000-000000000001}";

void PutId(HKEY root, const char *objectKey, const GUID &id)
{
    ASSERT_EQ(ERROR_SUCCESS, SetRaw(root, kMap, objectKey, REG_BINARY, &id, sizeof id));
}

// True only for a binary value of exactly 16 bytes. A longer one makes RegGetValueA fail, and a
// shorter one is read but caught by the size comparison, after part of id has been overwritten.
bool GetId(HKEY root, const char *objectKey, GUID &id)
{
    DWORD size = sizeof id;
    return RegGetValueA(root, kMap.c_str(), objectKey, RRF_RT_REG_BINARY, nullptr, &id, &size) == ERROR_SUCCESS &&
           size == sizeof id;
}

// The test framework builds a new fixture for every test, so each one starts with its own scratch
// registry and the order of tests does not matter.
class PropertyStore : public ::testing::Test {
protected:
    RegistryScratch scratch_;
};

// The data are strings built with explicit lengths, because the bytes contain NULs that would
// otherwise cut them short.
struct TypedCase {
    tagVLVALUETYPE type;
    DWORD registryType;
    std::string data;
};

// The row with type 7 stands for a value outside the named types: it is accepted, stored as
// REG_NONE, and reported as VLVT_OTHER when read back. The other rows must return the type they
// were saved with.
TEST_F(PropertyStore, ComponentPropertiesKeepTheirType)
{
    const TypedCase cases[] = {
        {VLVT_BINARY, REG_BINARY, std::string("\x01\x00\x02", 3)},
        {VLVT_DWORD, REG_DWORD, std::string("\x2a\x00\x00\x00", 4)},
        {VLVT_STRING, REG_SZ, std::string("text\0", 5)},
        {static_cast<tagVLVALUETYPE>(7), REG_NONE, std::string("zz", 2)},
    };
    for (const TypedCase &c : cases) {
        std::string data = c.data;
        ASSERT_EQ(VLINTRFC_OK, VLSaveComponentPropertyValue(kClsid, "prop", c.type,
                                                            reinterpret_cast<unsigned char *>(&data[0]),
                                                            static_cast<unsigned long>(data.size())));
        DWORD type = 99;
        // Reads the type with the system's own function, so that matching mistakes in saving and
        // retrieving cannot cancel each other out.
        ASSERT_EQ(ERROR_SUCCESS, RegGetValueA(HKEY_LOCAL_MACHINE, kComponent.c_str(), "prop",
                                              RRF_RT_ANY | RRF_NOEXPAND, &type, nullptr, nullptr));
        EXPECT_EQ(c.registryType, type);

        // Exactly the value's size, ending at an inaccessible page.
        GuardPageBuffer buffer(c.data.size());
        unsigned long size = 0;
        // Starts at a value that no row expects, so the check below can pass only if the call
        // wrote the type.
        tagVLVALUETYPE readType = VLVT_FORCE_32BIT;
        ASSERT_EQ(VLINTRFC_OK, VLRetrieveComponentPropertyValue(kClsid, "prop", &readType, buffer.bytes(),
                                                                static_cast<unsigned long>(buffer.size()), &size));
        EXPECT_EQ(c.data.size(), size);
        EXPECT_EQ(0, memcmp(c.data.data(), buffer.bytes(), size));
        EXPECT_EQ(c.registryType == REG_NONE ? VLVT_OTHER : c.type, readType);
    }
}

TEST_F(PropertyStore, ComponentPropertySizeRules)
{
    unsigned char big[100];
    memset(big, 0x5a, sizeof big);
    ASSERT_EQ(VLINTRFC_OK, VLSaveComponentPropertyValue(kClsid, "big", VLVT_BINARY, big, sizeof big));
    GuardPageBuffer guarded(16);
    unsigned char *small = guarded.bytes();
    unsigned long size = 0;
    tagVLVALUETYPE type = VLVT_FORCE_32BIT;
    // Unlike the functions that return text, this one reports a short buffer as REGISTRY_ERROR.
    // The caller learns the reason from the size, which is still set to the full 100.
    EXPECT_EQ(VLINTRFC_REGISTRY_ERROR, VLRetrieveComponentPropertyValue(kClsid, "big", &type, small, 16, &size));
    EXPECT_EQ(100u, size);
    size = 0;
    EXPECT_EQ(VLINTRFC_OK, VLRetrieveComponentPropertyValue(kClsid, "big", &type, nullptr, 0, &size));
    EXPECT_EQ(100u, size);
    EXPECT_EQ(VLVT_FORCE_32BIT, type);  // not written without a buffer

    // The array is five bytes with the literal's own NUL, which makes a properly ended list of two
    // strings. It is written directly because a REG_MULTI_SZ value is one that reads back as
    // VLVT_OTHER.
    const char multi[] = "a\0b\0";
    ASSERT_EQ(ERROR_SUCCESS, SetRaw(HKEY_LOCAL_MACHINE, kComponent, "multi", REG_MULTI_SZ, multi, sizeof multi));
    EXPECT_EQ(VLINTRFC_OK, VLRetrieveComponentPropertyValue(kClsid, "multi", &type, small, 16, &size));
    EXPECT_EQ(VLVT_OTHER, type);

    EXPECT_EQ(VLINTRFC_REGISTRY_ERROR, VLRetrieveComponentPropertyValue(kClsid, "none", &type, small, 16, &size));
    // No data with a size that is not zero is refused, and the check below makes sure that the
    // refusal left no value behind.
    EXPECT_EQ(VLINTRFC_REGISTRY_ERROR, VLSaveComponentPropertyValue(kClsid, "nodata", VLVT_BINARY, nullptr, 4));
    EXPECT_FALSE(ValueExists(HKEY_LOCAL_MACHINE, kComponent, "nodata"));
}

TEST_F(PropertyStore, RefusedComponentKeyIsAccessDenied)
{
    // The key has to exist before it can be restricted, and so the refusal comes from writing the
    // value under an existing key.
    ASSERT_EQ(VLINTRFC_OK, VLAddRegistryKey(HKEY_LOCAL_MACHINE, kComponent.c_str()));
    RestrictedKey locked(HKEY_LOCAL_MACHINE, kComponent.c_str());
    DWORD value = 1;
    EXPECT_EQ(VLINTRFC_ACCESS_DENIED, VLSaveComponentPropertyValue(kClsid, "p", VLVT_DWORD,
                                                                   reinterpret_cast<unsigned char *>(&value), 4));
}

// One client name and scope with the place where the settings must land. An empty name goes to the
// "Default Client" key.
struct SettingsCase {
    const char *client;
    int perUser;
    HKEY root;
    const char *clientKey;
};

// Each row saves, looks at the raw registry, reads back through the library and then asks for the
// key's path, so all the functions must agree on one location.
TEST_F(PropertyStore, ObjectSettingsGoUnderTheClientAndRoot)
{
    const SettingsCase cases[] = {
        {"", 0, HKEY_LOCAL_MACHINE, "Default Client"},
        {"", 1, HKEY_CURRENT_USER, "Default Client"},
        {"Player App", 0, HKEY_LOCAL_MACHINE, "Player App"},
        {"Player App", 1, HKEY_CURRENT_USER, "Player App"},
    };
    for (const SettingsCase &c : cases) {
        const tagVLCLIENTID client = Client(c.client);
        unsigned char data[] = "value";
        ASSERT_EQ(VLINTRFC_OK,
                  VLSaveObjectPropertyValue(kClsid, kObject, client, c.perUser, "p", VLVT_STRING, data, sizeof data));
        const std::string key = kObjectKey + "\\User Settings\\" + c.clientKey;
        EXPECT_EQ("value", StringValue(c.root, key, "p")) << c.clientKey << c.perUser;

        GuardPageBuffer buffer(sizeof data);
        unsigned long size = 0;
        tagVLVALUETYPE type = VLVT_OTHER;
        ASSERT_EQ(VLINTRFC_OK, VLRetrieveObjectPropertyValue(kClsid, kObject, client, c.perUser, 0, "p", &type,
                                                             buffer.bytes(), sizeof data, &size));
        EXPECT_EQ(VLVT_STRING, type);
        EXPECT_EQ(sizeof data, size);

        unsigned long needed = 0;
        // The query takes no per-user argument: it returns the path below the root, which is why
        // one expected string serves the machine and user rows alike.
        ASSERT_EQ(VLINTRFC_OK, VLQueryRegistrySubKeyNameForObjectSettings(kClsid, kObject, client, 0, nullptr, 0,
                                                                          &needed));
        EXPECT_EQ(key.size() + 1, needed);
        // One byte less than the reported size must be refused and the exact size accepted, so the
        // reported size has to include the NUL and nothing more.
        GuardPageBuffer oneShort(needed - 1);
        EXPECT_EQ(VLINTRFC_BUFFER_TOO_SMALL, VLQueryRegistrySubKeyNameForObjectSettings(
                                                 kClsid, kObject, client, 0, oneShort.text(), needed - 1, &needed));
        GuardPageBuffer path(needed);
        ASSERT_EQ(VLINTRFC_OK, VLQueryRegistrySubKeyNameForObjectSettings(kClsid, kObject, client, 0, path.text(),
                                                                          needed, &needed));
        EXPECT_EQ(key, path.text());
    }
}

// Default settings are written only under the machine root. Without the defaults flag the value is
// not found, so there is no silent fallback; with the flag it is found whatever the per-user
// argument says.
TEST_F(PropertyStore, DefaultsAreSeparateAndOnlyMachineWide)
{
    const std::string defaults = kObjectKey + "\\Default Settings";
    DWORD number = 7;
    ASSERT_EQ(ERROR_SUCCESS, SetRaw(HKEY_LOCAL_MACHINE, defaults, "d", REG_DWORD, &number, 4));
    const tagVLCLIENTID client = Client("Player App");
    DWORD read = 0;
    unsigned long size = 0;
    tagVLVALUETYPE type = VLVT_OTHER;
    for (int perUser = 0; perUser < 2; ++perUser) {
        EXPECT_EQ(VLINTRFC_REGISTRY_ERROR,
                  VLRetrieveObjectPropertyValue(kClsid, kObject, client, perUser, 0, "d", &type,
                                                reinterpret_cast<unsigned char *>(&read), 4, &size));
        ASSERT_EQ(VLINTRFC_OK, VLRetrieveObjectPropertyValue(kClsid, kObject, client, perUser, 1, "d", &type,
                                                             reinterpret_cast<unsigned char *>(&read), 4, &size));
        EXPECT_EQ(7u, read);
        EXPECT_EQ(VLVT_DWORD, type);
    }
    // With the defaults flag set, the client's name plays no part in the path.
    char path[256];
    unsigned long needed = 0;
    ASSERT_EQ(VLINTRFC_OK,
              VLQueryRegistrySubKeyNameForObjectSettings(kClsid, kObject, client, 1, path, sizeof path, &needed));
    EXPECT_EQ(defaults, path);
}

TEST_F(PropertyStore, UnterminatedClientNameIsReadWithinItsArray)
{
    tagVLCLIENTID client;
    // No NUL anywhere in the array. The library has to stop by itself and use one character less
    // than the array's size, instead of reading on into the memory behind it.
    memset(client.szClientName, 'c', sizeof client.szClientName);
    char path[1024];
    unsigned long needed = 0;
    ASSERT_EQ(VLINTRFC_OK,
              VLQueryRegistrySubKeyNameForObjectSettings(kClsid, kObject, client, 0, path, sizeof path, &needed));
    EXPECT_EQ(kObjectKey + "\\User Settings\\" + std::string(sizeof client.szClientName - 1, 'c'), path);
}

// Without the force flag, a repeated call returns the ID from the map. With it, every call makes a
// new one, so the earlier ID stops being what the key stands for.
TEST_F(PropertyStore, GenerateIsStableUnlessForcedNew)
{
    GUID first, again, forced;
    ASSERT_EQ(VLINTRFC_OK, VLGenerateObjectID(kClsid, "player-1", &first, 0));
    ASSERT_EQ(VLINTRFC_OK, VLGenerateObjectID(kClsid, "player-1", &again, 0));
    EXPECT_TRUE(IsEqualGUID(first, again));
    GUID stored;
    ASSERT_TRUE(GetId(HKEY_LOCAL_MACHINE, "player-1", stored));
    EXPECT_TRUE(IsEqualGUID(first, stored));
    // When the machine map can be written, the ID goes there and no copy is left in the user's
    // map.
    EXPECT_FALSE(GetId(HKEY_CURRENT_USER, "player-1", stored));

    ASSERT_EQ(VLINTRFC_OK, VLGenerateObjectID(kClsid, "player-1", &forced, 1));
    EXPECT_FALSE(IsEqualGUID(first, forced));
    ASSERT_EQ(VLINTRFC_OK, VLGenerateObjectID(kClsid, "player-1", &again, 1));
    EXPECT_FALSE(IsEqualGUID(forced, again));

    EXPECT_EQ(VLINTRFC_INVALID_ARG, VLGenerateObjectID(kClsid, "player-1", nullptr, 0));
}

// An ID found only in the user's map is kept, not replaced: it is returned, written to the machine
// map and then removed from the user's.
TEST_F(PropertyStore, PerUserIdMovesToTheMachineMap)
{
    PutId(HKEY_CURRENT_USER, "player-2", kObject);
    GUID id;
    ASSERT_EQ(VLINTRFC_OK, VLGenerateObjectID(kClsid, "player-2", &id, 0));
    EXPECT_TRUE(IsEqualGUID(kObject, id));
    GUID stored;
    ASSERT_TRUE(GetId(HKEY_LOCAL_MACHINE, "player-2", stored));
    EXPECT_TRUE(IsEqualGUID(kObject, stored));
    EXPECT_FALSE(GetId(HKEY_CURRENT_USER, "player-2", stored));
}

TEST_F(PropertyStore, WithoutMachineRightsTheIdStaysPerUser)
{
    // The map key must exist before it is restricted; the call then finds a machine map that it
    // cannot write to.
    ASSERT_EQ(VLINTRFC_OK, VLAddRegistryKey(HKEY_LOCAL_MACHINE, kMap.c_str()));
    RestrictedKey locked(HKEY_LOCAL_MACHINE, kMap.c_str());
    GUID id, again;
    ASSERT_EQ(VLINTRFC_OK, VLGenerateObjectID(kClsid, "player-3", &id, 0));
    GUID stored;
    ASSERT_TRUE(GetId(HKEY_CURRENT_USER, "player-3", stored));
    EXPECT_TRUE(IsEqualGUID(id, stored));
    // The second call finds the ID in the user's map, still cannot move it, and so must return the
    // same one and leave it in place.
    ASSERT_EQ(VLINTRFC_OK, VLGenerateObjectID(kClsid, "player-3", &again, 0));
    EXPECT_TRUE(IsEqualGUID(id, again));
    EXPECT_TRUE(GetId(HKEY_CURRENT_USER, "player-3", stored));

    // Neither map writable.
    RestrictedKey lockedUser(HKEY_CURRENT_USER, kMap.c_str());
    EXPECT_EQ(VLINTRFC_ACCESS_DENIED, VLGenerateObjectID(kClsid, "player-4", &id, 0));
}

// The machine's ID wins over the user's. The settings saved under the user's ID move to the
// machine's, and then both the old object key and the user's mapping disappear.
TEST_F(PropertyStore, DifferingMapsMoveTheUsersSettingsToTheMachineId)
{
    PutId(HKEY_LOCAL_MACHINE, "player-5", kObject);
    PutId(HKEY_CURRENT_USER, "player-5", kOtherObject);
    const tagVLCLIENTID client = Client("App");
    unsigned char data[] = "mine";
    // Saved with the per-user argument set, so the value starts under the user root and under the
    // ID that is about to lose.
    ASSERT_EQ(VLINTRFC_OK, VLSaveObjectPropertyValue(kClsid, kOtherObject, client, 1, "p", VLVT_STRING, data,
                                                     sizeof data));
    GUID id;
    ASSERT_EQ(VLINTRFC_OK, VLGenerateObjectID(kClsid, "player-5", &id, 0));
    EXPECT_TRUE(IsEqualGUID(kObject, id));

    unsigned char buffer[16] = {};
    unsigned long size = 0;
    tagVLVALUETYPE type = VLVT_OTHER;
    ASSERT_EQ(VLINTRFC_OK, VLRetrieveObjectPropertyValue(kClsid, kObject, client, 1, 0, "p", &type, buffer,
                                                         sizeof buffer, &size));
    EXPECT_STREQ("mine", reinterpret_cast<char *>(buffer));
    // The whole key of the old ID must be gone, not just its values, or abandoned objects would
    // pile up in the user's registry.
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, kComponent + "\\Object\\" + Text(kOtherObject)));
    GUID stored;
    EXPECT_FALSE(GetId(HKEY_CURRENT_USER, "player-5", stored));
}

// With equal IDs the source and the target of a move would be the same key, so moving and then
// deleting the source would wipe the settings. The call must see that the IDs agree and leave both
// the settings and the mapping alone.
TEST_F(PropertyStore, MapsAgreeingOnTheIdLeaveTheUsersSettingsAlone)
{
    PutId(HKEY_LOCAL_MACHINE, "player-7", kObject);
    PutId(HKEY_CURRENT_USER, "player-7", kObject);
    const tagVLCLIENTID client = Client("App");
    unsigned char data[] = "mine";
    ASSERT_EQ(VLINTRFC_OK,
              VLSaveObjectPropertyValue(kClsid, kObject, client, 1, "p", VLVT_STRING, data, sizeof data));
    // The second round shows that the first left a state in which the call still works the same
    // way.
    for (int call = 0; call < 2; ++call) {
        GUID id;
        ASSERT_EQ(VLINTRFC_OK, VLGenerateObjectID(kClsid, "player-7", &id, 0));
        EXPECT_TRUE(IsEqualGUID(kObject, id));

        unsigned char buffer[16] = {};
        unsigned long size = 0;
        tagVLVALUETYPE type = VLVT_OTHER;
        ASSERT_EQ(VLINTRFC_OK, VLRetrieveObjectPropertyValue(kClsid, kObject, client, 1, 0, "p", &type, buffer,
                                                             sizeof buffer, &size))
            << "call " << call;
        EXPECT_STREQ("mine", reinterpret_cast<char *>(buffer));
        GUID stored;
        ASSERT_TRUE(GetId(HKEY_CURRENT_USER, "player-7", stored));
        EXPECT_TRUE(IsEqualGUID(kObject, stored));
    }
}

// Having nothing to move is not an error: the machine's ID is returned and the user's mapping is
// dropped all the same.
TEST_F(PropertyStore, DifferingMapsWithoutUserSettingsDropTheUserMapping)
{
    PutId(HKEY_LOCAL_MACHINE, "player-6", kObject);
    PutId(HKEY_CURRENT_USER, "player-6", kOtherObject);
    GUID id;
    ASSERT_EQ(VLINTRFC_OK, VLGenerateObjectID(kClsid, "player-6", &id, 0));
    EXPECT_TRUE(IsEqualGUID(kObject, id));
    GUID stored;
    EXPECT_FALSE(GetId(HKEY_CURRENT_USER, "player-6", stored));
    // The attempt to move must not create an empty object key under the user root.
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, kComponent + "\\Object"));
}

TEST_F(PropertyStore, MapValuesOfAnotherSizeAreNoIds)
{
    const BYTE bytes[20] = {9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9};
    // An ID is 16 bytes. The sizes 15 and 17 miss that by one on either side, while 4 and 20 are
    // clearly wrong.
    for (DWORD size : {4u, 15u, 17u, 20u}) {
        for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
            // Size and root are part of the name, so no round finds an ID that an earlier one
            // stored.
            const std::string key = "player-size-" + std::to_string(size) + (root == HKEY_CURRENT_USER ? "u" : "m");
            ASSERT_EQ(ERROR_SUCCESS, SetRaw(root, kMap, key.c_str(), REG_BINARY, bytes, size));
            GUID id;
            ASSERT_EQ(VLINTRFC_OK, VLGenerateObjectID(kClsid, key.c_str(), &id, 0)) << key;
            // Compares the first 16 bytes, which shows that the result was not padded from a short
            // value or cut from a long one.
            EXPECT_NE(0, memcmp(bytes, &id, sizeof id)) << key;
            GUID stored;
            // The new ID ends up in the machine map, replacing the malformed value when that was
            // where it stood.
            ASSERT_TRUE(GetId(HKEY_LOCAL_MACHINE, key.c_str(), stored)) << key;
            EXPECT_TRUE(IsEqualGUID(id, stored)) << key;
        }
    }
}

TEST_F(PropertyStore, ObjectKeyLookupInBothMaps)
{
    PutId(HKEY_CURRENT_USER, "user-only", kOtherObject);
    PutId(HKEY_LOCAL_MACHINE, "machine", kObject);
    // A value in the map that is not an ID must be stepped over without ending the search.
    const DWORD decoy = 1;
    ASSERT_EQ(ERROR_SUCCESS, SetRaw(HKEY_LOCAL_MACHINE, kMap, "decoy", REG_DWORD, &decoy, 4));

    GuardPageBuffer machine(8);
    unsigned long needed = 0;
    ASSERT_EQ(VLINTRFC_OK, VLGetObjectKey(kClsid, kObject, machine.text(), 8, &needed));
    EXPECT_STREQ("machine", machine.text());
    ASSERT_EQ(VLINTRFC_OK, VLGetObjectKey(kClsid, kOtherObject, nullptr, 0, &needed));
    // Found in the user's map after the machine map had no match; "user-only" is nine characters,
    // so 10 bytes with the NUL.
    EXPECT_EQ(10u, needed);
    GuardPageBuffer nine(9), ten(10);
    EXPECT_EQ(VLINTRFC_BUFFER_TOO_SMALL, VLGetObjectKey(kClsid, kOtherObject, nine.text(), 9, &needed));
    ASSERT_EQ(VLINTRFC_OK, VLGetObjectKey(kClsid, kOtherObject, ten.text(), 10, &needed));
    EXPECT_STREQ("user-only", ten.text());
    char buffer[32];

    // Differs from the stored IDs in its last byte only, so a comparison that stopped early would
    // wrongly find a match.
    const GUID nowhere = {0x0b0b0b0b, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0x09}};
    EXPECT_EQ(VLINTRFC_REGISTRY_ERROR, VLGetObjectKey(kClsid, nowhere, buffer, sizeof buffer, &needed));
}

// A map whose values cannot be read, whatever the buffer: the lookup fails,
// and never as a caller's buffer that is too small (no size to ask for).

LONG WINAPI NameNeverFits(HKEY, DWORD, LPSTR, LPDWORD, LPDWORD, LPDWORD, LPBYTE, LPDWORD)
{
    // The same answer for every index and every buffer size, so code that enlarges its buffer and
    // tries again has to give up at some point.
    return ERROR_MORE_DATA;
}

TEST_F(PropertyStore, UnreadableMapIsNoShortBuffer)
{
    // Both maps hold the ID that is looked up, so only the failing enumeration can explain why it
    // is not found.
    PutId(HKEY_LOCAL_MACHINE, "machine", kObject);
    PutId(HKEY_CURRENT_USER, "user", kObject);
    moskatest::ImportPatch patch(nullptr, "advapi32.dll", "RegEnumValueA",
                                 reinterpret_cast<const void *>(&NameNeverFits));
    ASSERT_TRUE(patch.active());
    char buffer[32] = "untouched";
    // The odd starting values of the size and the buffer show that the failed lookup wrote to
    // neither. A changed size would invite the caller to retry with a larger buffer, which could
    // never help.
    unsigned long needed = 77;
    EXPECT_EQ(VLINTRFC_REGISTRY_ERROR, VLGetObjectKey(kClsid, kObject, buffer, sizeof buffer, &needed));
    EXPECT_STREQ("untouched", buffer);
    EXPECT_EQ(77u, needed);
}

}  // namespace
