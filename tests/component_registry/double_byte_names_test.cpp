// Names that take more bytes than characters: this program runs under the
// Japanese ANSI code page 932 (CTest sets its locale), where the 8-bit calls
// give each kana and kanji as two bytes while the registry counts it as one
// character.
#include <gtest/gtest.h>
#include <windows.h>

#include <map>
#include <string>
#include <utility>

#include "component_registry/vl_registry.h"
#include "tests/component_registry/id_texts.h"
#include "tests/component_registry/registry_scratch.h"
#include "tests/component_registry/scratch_ini_file.h"
#include "tests/support/guard_page_buffer.h"

using moskatest::GuardPageBuffer;
using namespace vltest;

namespace {

// Code page 932 texts, each character two bytes.
const char kSettingsName[] = "\x83\x76\x83\x8c\x81\x5b\x83\x84\x81\x5b\x90\xdd\x92\xe8";  // 7 characters
const char kClientName[] = "\x93\xfa\x96\x7b\x8c\xea";                                    // 3 characters
const char kObjectName[] = "\x89\xb9\x8a\x79\x83\x76\x83\x8c\x81\x5b\x83\x84\x81\x5b";    // 7 characters

// {33333333-4444-5555-6666-777777777701}
const GUID kClsid = {0x33333333, 0x4444, 0x5555, {0x66, 0x66, 0x77, 0x77, 0x77, 0x77, 0x77, 0x01}};
// The two IDs differ in their last byte alone, so a lookup has to compare the whole GUID to tell
// them apart.
const GUID kObject = {0x0d0d0d0d, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0x01}};
const GUID kOtherObject = {0x0d0d0d0d, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0x02}};
// The last part is kClsid in text form. The two must change together, or the tests would look in
// another component's key than the calls that are given kClsid.
const std::string kComponent =
    "SOFTWARE\\Vantrel Tech\\Component Installed\\{33333333-4444-5555-6666-777777777701}";
const std::string kMap = kComponent + "\\Object ID Map";

// Every value of a tree, by its path below the tree's key and its name, with
// buffers far larger than any name.
using Tree = std::map<std::string, std::pair<DWORD, std::string>>;

// Walks the tree depth first and adds to one shared map. The prefix grows with the depth, while
// subkey is just the child's name, because a child is opened relative to its parent's handle. A
// value n in subkey a is filed as "\a|n", the key itself as "\a", and a value v of the top key as
// "|v". The top key's own path is left out, so trees at different places can compare equal.
void Collect(HKEY root, const std::string &subkey, const std::string &prefix, Tree &tree)
{
    HKEY key;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(root, subkey.c_str(), 0, KEY_READ, &key)) << prefix;
    for (DWORD index = 0;; ++index) {
        char name[4096];
        BYTE data[4096];
        // RegEnumValueA reads the lengths as buffer sizes and overwrites them with the sizes
        // found, so they are set afresh for each value.
        DWORD nameLength = sizeof name, dataLength = sizeof data, type = 0;
        LONG error = RegEnumValueA(key, index, name, &nameLength, nullptr, &type, data, &dataLength);
        if (error == ERROR_NO_MORE_ITEMS)
            break;
        ASSERT_EQ(ERROR_SUCCESS, error) << prefix;
        // Taking dataLength bytes keeps embedded and final nulls, so a comparison of trees also
        // catches a lost terminator or a changed length.
        tree[prefix + "|" + name] = {type, std::string(reinterpret_cast<char *>(data), dataLength)};
    }
    for (DWORD index = 0;; ++index) {
        char name[4096];
        DWORD length = sizeof name;
        LONG error = RegEnumKeyExA(key, index, name, &length, nullptr, nullptr, nullptr, nullptr);
        if (error == ERROR_NO_MORE_ITEMS)
            break;
        ASSERT_EQ(ERROR_SUCCESS, error) << prefix;
        tree[prefix + "\\" + name];  // the key itself, values or not
        Collect(key, name, prefix + "\\" + name, tree);
    }
    RegCloseKey(key);
}

Tree TreeOf(HKEY root, const std::string &subkey)
{
    Tree tree;
    Collect(root, subkey, "", tree);
    return tree;
}

// Files the 16 raw bytes of the ID under the object key as value name. A failed ASSERT_EQ leaves
// just this helper; the calling test goes on.
void PutId(HKEY root, const char *objectKey, const GUID &id)
{
    ASSERT_EQ(ERROR_SUCCESS, SetRaw(root, kMap, objectKey, REG_BINARY, &id, sizeof id));
}

class DoubleByteNames : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Without the double-byte code page this program shows nothing.
        ASSERT_EQ(932u, GetACP());
        // strlen counts bytes: 7 characters of two bytes each give 14. A fatal failure in SetUp
        // keeps the test body from running.
        ASSERT_EQ(14u, strlen(kSettingsName));
    }
    RegistryScratch scratch_;
};

TEST_F(DoubleByteNames, CopyKeepsEverySubkeyAndValue)
{
    // Double-byte names of subkeys only, and of values too.
    for (const char *valueName : {"w", kSettingsName}) {
        // This compares addresses, not texts, which works because the loop's list holds the
        // kSettingsName array itself.
        SCOPED_TRACE(valueName == kSettingsName ? "double-byte value names" : "double-byte subkey names only");
        // The value name is part of both paths, so the second round starts with a source and a
        // copy that the first has not touched.
        const std::string source = std::string("SOFTWARE\\T\\Source ") + valueName;
        const std::string copy = std::string("SOFTWARE\\T\\Copy ") + valueName;
        const DWORD one = 1;
        const BYTE bytes[] = {1, 2, 3};
        ASSERT_EQ(ERROR_SUCCESS, SetRaw(HKEY_LOCAL_MACHINE, source, "v", REG_SZ, "x", 2));
        ASSERT_EQ(ERROR_SUCCESS, SetRaw(HKEY_LOCAL_MACHINE, source, valueName, REG_SZ, kClientName,
                                        sizeof kClientName));
        ASSERT_EQ(ERROR_SUCCESS, SetRaw(HKEY_LOCAL_MACHINE, source + "\\a", "n", REG_DWORD, &one, 4));
        const std::string named = source + "\\" + kSettingsName;
        ASSERT_EQ(ERROR_SUCCESS, SetRaw(HKEY_LOCAL_MACHINE, named, valueName, REG_BINARY, bytes, sizeof bytes));
        ASSERT_EQ(ERROR_SUCCESS, SetRaw(HKEY_LOCAL_MACHINE, named + "\\" + kClientName, "deep", REG_SZ,
                                        kSettingsName, sizeof kSettingsName));
        ASSERT_EQ(VLINTRFC_OK, VLAddRegistryKey(HKEY_LOCAL_MACHINE, (named + "\\" + kObjectName).c_str()));
        const Tree original = TreeOf(HKEY_LOCAL_MACHINE, source);
        // The top key gives 2 entries (v and valueName), a gives 2 (the key and n), the named
        // subkey 2, the client subkey below it 2 and the empty object subkey 1, together 9. A
        // smaller count would mean that the comparison below starts from an incomplete original.
        ASSERT_EQ(9u, original.size());

        ASSERT_EQ(VLINTRFC_OK,
                  VLCopyRegistryKey(HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER, source.c_str(), copy.c_str()));
        EXPECT_EQ(original, TreeOf(HKEY_CURRENT_USER, copy));
    }
}

TEST_F(DoubleByteNames, StringValueOfTwoByteCharactersByTheTextRule)
{
    ASSERT_EQ(VLINTRFC_OK, VLSetRegistryStringValueData(HKEY_LOCAL_MACHINE, "SOFTWARE\\T", kClientName, kSettingsName));
    unsigned long needed = 0;
    ASSERT_EQ(VLINTRFC_OK,
              VLGetRegistryStringValueData(HKEY_LOCAL_MACHINE, "SOFTWARE\\T", kClientName, nullptr, 0, &needed));
    // The reported size may exceed the 15 bytes of text and terminator, so this is a lower bound;
    // the buffer below then has just the reported size.
    ASSERT_GE(needed, sizeof kSettingsName);
    GuardPageBuffer text(needed);
    ASSERT_EQ(VLINTRFC_OK, VLGetRegistryStringValueData(HKEY_LOCAL_MACHINE, "SOFTWARE\\T", kClientName, text.text(),
                                                        needed, &needed));
    EXPECT_STREQ(kSettingsName, text.text());
}

TEST_F(DoubleByteNames, ObjectKeyIsFoundInEitherMap)
{
    // A one-byte key with a different ID stands in the same map, so the lookup has to match the ID
    // and not merely return some entry.
    PutId(HKEY_LOCAL_MACHINE, "a", kOtherObject);
    PutId(HKEY_LOCAL_MACHINE, kObjectName, kObject);
    const GUID userObject = {0x0d0d0d0d, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0x03}};
    PutId(HKEY_CURRENT_USER, kSettingsName, userObject);

    const std::pair<const GUID *, const char *> cases[] = {{&kObject, kObjectName}, {&userObject, kSettingsName}};
    for (const auto &c : cases) {
        // Both keys are 14 bytes long, so 15 with the terminator: a buffer of 14 must be refused
        // and one of 15 must do. A size counted in characters would be 8.
        const unsigned long bytes = static_cast<unsigned long>(strlen(c.second) + 1);
        unsigned long needed = 0;
        SCOPED_TRACE(Text(*c.first));
        ASSERT_EQ(VLINTRFC_OK, VLGetObjectKey(kClsid, *c.first, nullptr, 0, &needed));
        EXPECT_EQ(bytes, needed);
        GuardPageBuffer oneShort(bytes - 1);
        EXPECT_EQ(VLINTRFC_BUFFER_TOO_SMALL, VLGetObjectKey(kClsid, *c.first, oneShort.text(), bytes - 1, &needed));
        GuardPageBuffer exact(bytes);
        ASSERT_EQ(VLINTRFC_OK, VLGetObjectKey(kClsid, *c.first, exact.text(), bytes, &needed));
        EXPECT_STREQ(c.second, exact.text());
    }
}

struct MoveCase {
    const char *label;
    const char *objectKey;
    const char *client;
    const char *property;
};

// The machine's map and the user's map give one object key different IDs. Generating the ID must
// return the machine's, carry the settings saved under the user's ID over to it, and remove the
// user's old object key and map entry.
TEST_F(DoubleByteNames, GenerateMovesTheUsersSettingsWhole)
{
    const char kOtherKey[] = "\x89\xb9\x8a\x79";
    // The cases use different object keys and clients, so the second does not find the settings
    // that the first one moved.
    const MoveCase cases[] = {
        {"double-byte client name", kObjectName, kClientName, "p"},
        {"double-byte property name", kOtherKey, "App", kSettingsName},
    };
    for (const MoveCase &c : cases) {
        SCOPED_TRACE(c.label);
        PutId(HKEY_LOCAL_MACHINE, c.objectKey, kObject);
        PutId(HKEY_CURRENT_USER, c.objectKey, kOtherObject);
        const tagVLCLIENTID client = Client(c.client);
        unsigned char data[] = "mine";
        ASSERT_EQ(VLINTRFC_OK, VLSaveObjectPropertyValue(kClsid, kOtherObject, client, 1, c.property, VLVT_STRING,
                                                         data, sizeof data));

        GUID id;
        ASSERT_EQ(VLINTRFC_OK, VLGenerateObjectID(kClsid, c.objectKey, &id, 0));
        EXPECT_TRUE(IsEqualGUID(kObject, id));
        // Zero filled, so the string comparison below ends within the buffer even if the read
        // fails, as EXPECT_EQ lets the test go on.
        unsigned char buffer[16] = {};
        unsigned long size = 0;
        tagVLVALUETYPE type = VLVT_OTHER;
        // The value is asked for under kObject although it was saved under kOtherObject, so it is
        // found only if it was moved.
        EXPECT_EQ(VLINTRFC_OK, VLRetrieveObjectPropertyValue(kClsid, kObject, client, 1, 0, c.property, &type,
                                                             buffer, sizeof buffer, &size));
        EXPECT_STREQ("mine", reinterpret_cast<char *>(buffer));
        EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, kComponent + "\\Object\\" + Text(kOtherObject)));
        EXPECT_FALSE(ValueExists(HKEY_CURRENT_USER, kMap, c.objectKey));
    }
}

class DoubleByteIniFile : public ScratchIniFile {
protected:
    DoubleByteIniFile() : ScratchIniFile("moska_ini_932_") {}
    void SetUp() override
    {
        // Checked before the base class sets up, so with another code page the test stops before
        // ScratchIniFile::SetUp runs.
        ASSERT_EQ(932u, GetACP());
        ScratchIniFile::SetUp();
    }
};

// Texts that fit the first read in characters but not in bytes.
TEST_F(DoubleByteIniFile, LongTextsAreReadWhole)
{
    std::string value;
    for (int i = 0; i < 600; ++i)
        value += "\x89\xb9";
    ASSERT_EQ(VLINTRFC_OK, VLSetIniFileStringValueData(file(), "Sec", kSettingsName, value.c_str()));
    unsigned long needed = 0;
    ASSERT_EQ(VLINTRFC_OK, VLGetIniFileStringValueData(file(), "Sec", kSettingsName, nullptr, 0, &needed));
    // 600 characters of two bytes make 1200 bytes, and the terminator makes 1201; counted in
    // characters it would be 601.
    ASSERT_EQ(value.size() + 1, needed);
    GuardPageBuffer text(needed);
    ASSERT_EQ(VLINTRFC_OK, VLGetIniFileStringValueData(file(), "Sec", kSettingsName, text.text(), needed, &needed));
    EXPECT_EQ(value, text.text());

    std::string list;
    for (int i = 0; i < 150; ++i) {
        char key[16];
        wsprintfA(key, "\x83\x4c\x81\x5b%03d", i);
        ASSERT_EQ(VLINTRFC_OK, VLSetIniFileStringValueData(file(), "Keys", key, "1"));
        // The explicit length takes the terminator along, which separates the names in the
        // expected list.
        list.append(key, strlen(key) + 1);
    }
    list.push_back('\0');
    ASSERT_EQ(VLINTRFC_OK, VLGetIniFileKeyNames(file(), "Keys", nullptr, 0, &needed));
    // Each name is 7 bytes (two characters of two bytes and three digits) plus a terminator, so
    // 150 names take 1200 bytes and the closing null makes 1201. In characters that is 901.
    ASSERT_EQ(list.size(), needed);
    GuardPageBuffer names(needed, 'x');
    ASSERT_EQ(VLINTRFC_OK, VLGetIniFileKeyNames(file(), "Keys", names.text(), needed, &needed));
    // Compared by size, because a C string comparison would stop at the null after the first name.
    // The names must come back in the order in which they were written.
    EXPECT_EQ(list, std::string(names.text(), names.size()));
}

}  // namespace
