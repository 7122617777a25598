// Exported registry primitives and class-ID text against Wine's real registry.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "component_registry/vl_registry.h"
#include "tests/component_registry/registry_scratch.h"
#include "tests/support/guard_page_buffer.h"
#include "tests/support/import_patch.h"

using moskatest::GuardPageBuffer;
using namespace vltest;

namespace {

// {6A3F2C10-4B7E-4D21-9C85-1E0F7A2B3C4D}
const GUID kSomeClsid = {0x6a3f2c10, 0x4b7e, 0x4d21, {0x9c, 0x85, 0x1e, 0x0f, 0x7a, 0x2b, 0x3c, 0x4d}};

// Gives each test its own scratch registry, set up before the body and taken down after it. The
// ClsidText tests touch no registry and do without it.
class RegistryPrimitives : public ::testing::Test {
protected:
    RegistryScratch scratch_;
};

// Caller buffers end at an inaccessible page: a byte written too far faults.
TEST(ClsidText, FullBufferGivesTheRegistryForm)
{
    // The text has 38 characters: 32 digits, 4 hyphens and 2 braces. With the NUL it takes 39
    // bytes, and the buffer has no spare byte behind them.
    GuardPageBuffer text(VL_CLSID_TEXT_SIZE);
    ASSERT_TRUE(text.valid());
    ASSERT_EQ(VLINTRFC_OK, VLConvertCLSIDToString(kSomeClsid, text.text(), VL_CLSID_TEXT_SIZE));
    EXPECT_STREQ("{6A3F2C10-4B7E-4D21-9C85-1E0F7A2B3C4D}", text.text());
}

TEST(ClsidText, ShortBufferIsNotReportedAsAClassIdAndStaysInside)
{
    // 38 bytes would hold the text but not its NUL; 1 byte has room for the NUL alone.
    for (unsigned long size : {38ul, 1ul}) {
        GuardPageBuffer text(size, 'x');
        ASSERT_TRUE(text.valid());
        EXPECT_EQ(VLINTRFC_BAD_CLSID, VLConvertCLSIDToString(kSomeClsid, text.text(), size));
        // The buffer was filled with 'x', so a NUL in the last byte must have been written by the
        // conversion: even a refused text is left terminated.
        EXPECT_EQ('\0', text.text()[size - 1]) << size;
    }
    // With no byte to write to, not even the terminator may be stored.
    GuardPageBuffer empty(0);
    EXPECT_EQ(VLINTRFC_BAD_CLSID, VLConvertCLSIDToString(kSomeClsid, empty.text(), 0));
    EXPECT_EQ(VLINTRFC_BAD_CLSID, VLConvertCLSIDToString(kSomeClsid, nullptr, 39));
}

TEST_F(RegistryPrimitives, StringValueSizeQueryAndCopy)
{
    ASSERT_EQ(VLINTRFC_OK, VLSetRegistryStringValueData(HKEY_LOCAL_MACHINE, "SOFTWARE\\T\\A", "name", "abc"));
    unsigned long needed = 0;
    // A null buffer of size 0 asks for the size only, and this counts as success.
    EXPECT_EQ(VLINTRFC_OK, VLGetRegistryStringValueData(HKEY_LOCAL_MACHINE, "SOFTWARE\\T\\A", "name", nullptr, 0,
                                                        &needed));
    // "abc" needs 4 bytes with its NUL, and the answer is one more. The reported size is therefore
    // enough but not the least that works: the read into exactly 4 bytes below succeeds.
    EXPECT_EQ(5u, needed);

    // Size 0 with a buffer is not a size query but a buffer too small, as the different result
    // shows. 3 bytes would hold the letters without their NUL.
    for (unsigned long size : {0ul, 3ul}) {
        GuardPageBuffer shortBuffer(size, 'x');
        needed = 0;
        EXPECT_EQ(VLINTRFC_BUFFER_TOO_SMALL, VLGetRegistryStringValueData(HKEY_LOCAL_MACHINE, "SOFTWARE\\T\\A", "name",
                                                                          shortBuffer.text(), size, &needed));
        EXPECT_EQ(5u, needed);
        // The fill is untouched: a text that does not fit is not copied in part.
        EXPECT_EQ(std::string(size, 'x'), std::string(shortBuffer.text(), size));
    }

    GuardPageBuffer exact(4);
    // A marker that the call could not plausibly store, to show below that a successful copy
    // leaves the size alone.
    needed = 77;
    EXPECT_EQ(VLINTRFC_OK,
              VLGetRegistryStringValueData(HKEY_LOCAL_MACHINE, "SOFTWARE\\T\\A", "name", exact.text(), 4, &needed));
    EXPECT_STREQ("abc", exact.text());
    EXPECT_EQ(77u, needed);  // not written when the text was copied
}

TEST_F(RegistryPrimitives, DefaultValueIsReadForNullAndEmptyNames)
{
    ASSERT_EQ(VLINTRFC_OK, VLSetRegistryStringValueData(HKEY_CURRENT_USER, "SOFTWARE\\T", nullptr, "dflt"));
    // The cast gives both list elements one type; a bare nullptr beside a string literal would not
    // compile here. Passing null for the size is allowed as well when the text fits.
    for (const char *name : {static_cast<const char *>(nullptr), ""}) {
        char buffer[16] = {};
        EXPECT_EQ(VLINTRFC_OK, VLGetRegistryStringValueData(HKEY_CURRENT_USER, "SOFTWARE\\T", name, buffer,
                                                            sizeof buffer, nullptr));
        EXPECT_STREQ("dflt", buffer);
    }
}

// A size query and the read that follows it agree: a value that is not a
// string is an error to both, whatever the buffer, and nothing is written.
TEST_F(RegistryPrimitives, ValueOfAnotherTypeIsAnErrorToTheSizeQueryAndTheRead)
{
    // The number has no zero byte, and the binary value below is a text with its NUL, 11 + 1 = 12
    // bytes. Either could pass for a string if the stored type were not checked.
    DWORD number = 0x41414141;
    ASSERT_EQ(ERROR_SUCCESS, SetRaw(HKEY_LOCAL_MACHINE, "SOFTWARE\\T", "n", REG_DWORD, &number, 4));
    const char binary[12] = "0123456789a";
    ASSERT_EQ(ERROR_SUCCESS, SetRaw(HKEY_LOCAL_MACHINE, "SOFTWARE\\T", "b", REG_BINARY, binary, sizeof binary));
    for (const char *name : {"n", "b"}) {
        // 0 is the size query, 2 is too short for both values, 8 holds the number's 4 bytes but
        // not the 12 binary ones, and 16 holds either. The type error must win over "buffer too
        // small" in each case.
        for (unsigned long size : {0ul, 2ul, 8ul, 16ul}) {
            char buffer[16] = "zzzzzzzzzzzzzzz";
            unsigned long needed = 77;
            EXPECT_EQ(VLINTRFC_REGISTRY_ERROR,
                      VLGetRegistryStringValueData(HKEY_LOCAL_MACHINE, "SOFTWARE\\T", name, size ? buffer : nullptr,
                                                   size, &needed))
                << name << " " << size;
            EXPECT_STREQ("zzzzzzzzzzzzzzz", buffer);
            EXPECT_EQ(77u, needed) << name << " " << size;
        }
    }
}

// A null root is no key: the platform refuses the handle, whatever the subkey.
TEST_F(RegistryPrimitives, NullRootIsARegistryError)
{
    // The value does exist under a real root, so the errors below come from the null root and not
    // from a missing value.
    ASSERT_EQ(VLINTRFC_OK, VLSetRegistryStringValueData(HKEY_LOCAL_MACHINE, "SOFTWARE\\T", "s", "abc"));
    for (const char *subkey : {static_cast<const char *>(nullptr), "", "SOFTWARE\\T"}) {
        char buffer[8] = "zzzzzzz";
        unsigned long needed = 77;
        EXPECT_EQ(VLINTRFC_REGISTRY_ERROR, VLGetRegistryStringValueData(nullptr, subkey, "s", nullptr, 0, &needed));
        EXPECT_EQ(VLINTRFC_REGISTRY_ERROR,
                  VLGetRegistryStringValueData(nullptr, subkey, "s", buffer, sizeof buffer, &needed));
        EXPECT_STREQ("zzzzzzz", buffer);
        EXPECT_EQ(77u, needed);
    }
}

// The next block of a class ID text's size that COM hands out holds a short
// text: what a conversion that writes nothing into it would pass on.
void LeaveATextInTheNextTaskBlock()
{
    // Sized for the 38 characters of a class ID text and its NUL, because the allocator is likely
    // to hand a freed block to the next request of the same size.
    void *block = CoTaskMemAlloc(39 * sizeof(wchar_t));
    ASSERT_NE(nullptr, block);
    const wchar_t text[] = L"{stale}";
    std::memcpy(block, text, sizeof text);
    CoTaskMemFree(block);
}

// A C caller passes each class ID by pointer and may pass a null one: it is
// no class ID (6), never a text made of whatever the platform's conversion
// left in its buffer (Wine's StringFromCLSID succeeds on a null one and
// writes nothing), and nothing is written for it.
TEST_F(RegistryPrimitives, NullClassIdIsNoClassId)
{
    using Convert = tagVLINTRFCRESULT(WINAPI *)(const GUID *, char *, unsigned long);
    using Text = tagVLINTRFCRESULT(WINAPI *)(const GUID *, char *, unsigned long, unsigned long *);
    using Register = tagVLINTRFCRESULT(WINAPI *)(HINSTANCE, const GUID *, const char *, const char *, const char *,
                                                 const char *);
    using Create = tagVLINTRFCRESULT(WINAPI *)(const GUID *, IUnknown *, unsigned long, const IID *, void **);
    char buffer[256] = "zz";
    unsigned long needed = 77;
    LeaveATextInTheNextTaskBlock();
    // The functions take the class ID by reference, which is passed as an address. Calling them
    // through a type with a pointer in its place lets the test pass null, as a C caller can.
    EXPECT_EQ(VLINTRFC_BAD_CLSID, reinterpret_cast<Convert>(&VLConvertCLSIDToString)(nullptr, buffer, sizeof buffer));
    // Repeated before each call, since the call before may have taken the prepared block and
    // overwritten it.
    LeaveATextInTheNextTaskBlock();
    EXPECT_EQ(VLINTRFC_BAD_CLSID, reinterpret_cast<Text>(&VLQueryRegistrySubKeyNameForComponent)(
                                      nullptr, buffer, sizeof buffer, &needed));
    // Checked after both calls above, so neither of them may have written to the buffer.
    EXPECT_STREQ("zz", buffer);
    EXPECT_EQ(77u, needed);
    LeaveATextInTheNextTaskBlock();
    EXPECT_EQ(VLINTRFC_BAD_CLSID, reinterpret_cast<Register>(&VLRegisterServer)(
                                      GetModuleHandleA(nullptr), nullptr, "name", "CATEGORY_Null", nullptr, nullptr));
    HKEY vendor = nullptr;
    // The registration must fail before it creates even the top key of its path. The handle is
    // closed only if the key is there after all, in which case the expectation has already failed.
    EXPECT_NE(ERROR_SUCCESS, RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vantrel Tech", 0, KEY_READ, &vendor));
    if (vendor)
        RegCloseKey(vendor);
    // Non-null at first, so that the null found below must have been stored by the failed
    // creation.
    void *out = reinterpret_cast<void *>(1);
    LeaveATextInTheNextTaskBlock();
    EXPECT_EQ(VLINTRFC_BAD_CLSID,
              reinterpret_cast<Create>(&VLCreateInstance)(nullptr, nullptr, CLSCTX_INPROC_SERVER, &IID_IUnknown, &out));
    EXPECT_EQ(nullptr, out);
}

TEST_F(RegistryPrimitives, StoredStringWithoutItsNulComesBackTerminated)
{
    // Stores 4 bytes, without the terminator that a REG_SZ value normally carries. The registry
    // accepts this, so a reader cannot count on finding a NUL.
    ASSERT_EQ(ERROR_SUCCESS, SetRaw(HKEY_LOCAL_MACHINE, "SOFTWARE\\T", "raw", REG_SZ, "abcd", 4));
    GuardPageBuffer four(4, 'x');
    unsigned long needed = 0;
    // Exactly the stored bytes fit, but the NUL would not: ask for more.
    EXPECT_EQ(VLINTRFC_BUFFER_TOO_SMALL,
              VLGetRegistryStringValueData(HKEY_LOCAL_MACHINE, "SOFTWARE\\T", "raw", four.text(), 4, &needed));
    // 5 is the least that holds "abcd" and a NUL. The exact figure is left open up to 8, but
    // whatever is reported must be enough for the read that follows.
    ASSERT_GE(needed, 5u);
    ASSERT_LE(needed, 8u);
    GuardPageBuffer enough(needed, 'x');
    EXPECT_EQ(VLINTRFC_OK, VLGetRegistryStringValueData(HKEY_LOCAL_MACHINE, "SOFTWARE\\T", "raw", enough.text(),
                                                        needed, &needed));
    EXPECT_STREQ("abcd", enough.text());
}

// The two ways a value can be missing: its key does not exist, or the key exists without it.
struct MissingCase {
    const char *subkey;
    const char *value;
};

TEST_F(RegistryPrimitives, MissingKeyOrValueIsARegistryError)
{
    // Creates the key for the second case, with no values in it.
    ASSERT_EQ(VLINTRFC_OK, VLAddRegistryKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\T\\Empty"));
    const MissingCase cases[] = {{"SOFTWARE\\T\\Nowhere", "x"}, {"SOFTWARE\\T\\Empty", "x"}};
    for (const MissingCase &c : cases) {
        char buffer[8];
        unsigned long needed = 0;
        EXPECT_EQ(VLINTRFC_REGISTRY_ERROR, VLGetRegistryStringValueData(HKEY_LOCAL_MACHINE, c.subkey, c.value,
                                                                        buffer, sizeof buffer, &needed))
            << c.subkey;
        EXPECT_EQ(VLINTRFC_REGISTRY_ERROR, VLDeleteRegistryValueName(HKEY_LOCAL_MACHINE, c.subkey, c.value));
    }
}

TEST_F(RegistryPrimitives, NullTextWritesNothing)
{
    // The null text has to be refused before the key is opened or created, or an empty key would
    // stay behind.
    EXPECT_EQ(VLINTRFC_REGISTRY_ERROR, VLSetRegistryStringValueData(HKEY_LOCAL_MACHINE, "SOFTWARE\\T", "v", nullptr));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, "SOFTWARE\\T"));
}

TEST_F(RegistryPrimitives, AddAndDeleteValue)
{
    ASSERT_EQ(VLINTRFC_OK, VLAddRegistryKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\T\\K"));
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, "SOFTWARE\\T\\K"));
    ASSERT_EQ(VLINTRFC_OK, VLSetRegistryStringValueData(HKEY_LOCAL_MACHINE, "SOFTWARE\\T\\K", "v", "1"));
    EXPECT_EQ(VLINTRFC_OK, VLDeleteRegistryValueName(HKEY_LOCAL_MACHINE, "SOFTWARE\\T\\K", "v"));
    EXPECT_FALSE(ValueExists(HKEY_LOCAL_MACHINE, "SOFTWARE\\T\\K", "v"));
}

TEST_F(RegistryPrimitives, DeleteKeyRefusesARootAndRemovesDeepTrees)
{
    ASSERT_EQ(VLINTRFC_OK, VLSetRegistryStringValueData(HKEY_LOCAL_MACHINE, "SOFTWARE\\T", "keep", "1"));
    // Both forms name the root itself, so accepting them would mean deleting everything below it.
    // The value written above must survive.
    for (const char *subkey : {static_cast<const char *>(nullptr), ""})
        EXPECT_EQ(VLINTRFC_REGISTRY_ERROR, VLDeleteRegistryKey(HKEY_LOCAL_MACHINE, subkey));
    EXPECT_TRUE(ValueExists(HKEY_LOCAL_MACHINE, "SOFTWARE\\T", "keep"));

    std::string deep = "SOFTWARE\\T\\Tree";
    // Builds one chain of 40 nested keys. At levels 0, 10, 20 and 30 a key "side" with a value is
    // added, so those levels have two subkeys and the deletion must deal with siblings as well as
    // depth.
    for (int level = 0; level < 40; ++level) {
        deep += "\\L" + std::to_string(level);
        if (level % 10 == 0) {
            ASSERT_EQ(VLINTRFC_OK, VLSetRegistryStringValueData(HKEY_LOCAL_MACHINE, (deep + "\\side").c_str(),
                                                                "v", "x"));
        }
    }
    ASSERT_EQ(VLINTRFC_OK, VLAddRegistryKey(HKEY_LOCAL_MACHINE, deep.c_str()));
    EXPECT_EQ(VLINTRFC_OK, VLDeleteRegistryKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\T\\Tree"));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, "SOFTWARE\\T\\Tree"));
    EXPECT_TRUE(ValueExists(HKEY_LOCAL_MACHINE, "SOFTWARE\\T", "keep"));
    // Deleting a key that is no longer there is an error, not a silent success.
    EXPECT_EQ(VLINTRFC_REGISTRY_ERROR, VLDeleteRegistryKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\T\\Tree"));
}

TEST_F(RegistryPrimitives, CopyKeyCopiesTypesDataAndSubtrees)
{
    // The zero in the middle would cut the data short if it were copied as a string.
    const BYTE blob[5] = {1, 2, 0, 4, 5};
    DWORD number = 42;
    // The literal adds its own NUL to the two written out, so sizeof gives 5 bytes and the list
    // ends with the double NUL that REG_MULTI_SZ requires.
    const char multi[] = "a\0b\0";
    ASSERT_EQ(ERROR_SUCCESS, SetRaw(HKEY_CURRENT_USER, "Src", "blob", REG_BINARY, blob, sizeof blob));
    ASSERT_EQ(ERROR_SUCCESS, SetRaw(HKEY_CURRENT_USER, "Src\\Sub\\Deeper", "n", REG_DWORD, &number, 4));
    ASSERT_EQ(ERROR_SUCCESS, SetRaw(HKEY_CURRENT_USER, "Src\\Sub", "m", REG_MULTI_SZ, multi, sizeof multi));
    ASSERT_EQ(ERROR_SUCCESS, SetRaw(HKEY_CURRENT_USER, "Src", nullptr, REG_SZ, "top", 4));

    // Source and destination differ in root and in path, and "Dst" does not exist yet, so the copy
    // has to create the parent key too.
    ASSERT_EQ(VLINTRFC_OK, VLCopyRegistryKey(HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, "Src", "Dst\\Here"));
    BYTE readBlob[8];
    DWORD type = 0, size = sizeof readBlob;
    ASSERT_EQ(ERROR_SUCCESS, RegGetValueA(HKEY_LOCAL_MACHINE, "Dst\\Here", "blob", RRF_RT_ANY, &type, readBlob, &size));
    EXPECT_EQ(static_cast<DWORD>(REG_BINARY), type);
    EXPECT_EQ(0, memcmp(blob, readBlob, sizeof blob));
    DWORD readNumber = 0;
    // RegGetValueA takes the buffer size in and puts the data size out through the same variable,
    // so it is set again before each read.
    size = 4;
    ASSERT_EQ(ERROR_SUCCESS,
              RegGetValueA(HKEY_LOCAL_MACHINE, "Dst\\Here\\Sub\\Deeper", "n", RRF_RT_REG_DWORD, nullptr, &readNumber,
                           &size));
    EXPECT_EQ(42u, readNumber);
    char readMulti[16];
    size = sizeof readMulti;
    ASSERT_EQ(ERROR_SUCCESS,
              RegGetValueA(HKEY_LOCAL_MACHINE, "Dst\\Here\\Sub", "m", RRF_RT_ANY, &type, readMulti, &size));
    EXPECT_EQ(static_cast<DWORD>(REG_MULTI_SZ), type);
    EXPECT_EQ("top", StringValue(HKEY_LOCAL_MACHINE, "Dst\\Here", nullptr));
    // The source is left as it was.
    EXPECT_TRUE(ValueExists(HKEY_CURRENT_USER, "Src", "blob"));
}

TEST_F(RegistryPrimitives, CopyFromMissingSourceLeavesAnEmptyDestination)
{
    EXPECT_EQ(VLINTRFC_REGISTRY_ERROR, VLCopyRegistryKey(HKEY_LOCAL_MACHINE, HKEY_LOCAL_MACHINE, "NoSuch", "Dst"));
    // The destination is created although the source cannot be opened, so after a failure its
    // existence does not mean that anything was copied.
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, "Dst"));
    EXPECT_EQ(0u, ValueCount(HKEY_LOCAL_MACHINE, "Dst"));
}

TEST_F(RegistryPrimitives, CopyIntoItsOwnSubtreeEndsWithAnErrorAndCanBeRemoved)
{
    ASSERT_EQ(VLINTRFC_OK, VLSetRegistryStringValueData(HKEY_LOCAL_MACHINE, "Loop\\A", "v", "1"));
    // Everything written to B becomes part of the source, so a plain recursive copy would go on
    // into A\B\B and deeper. It must end with an error, and the tree it leaves must still be one
    // that can be deleted.
    EXPECT_EQ(VLINTRFC_REGISTRY_ERROR, VLCopyRegistryKey(HKEY_LOCAL_MACHINE, HKEY_LOCAL_MACHINE, "Loop\\A",
                                                         "Loop\\A\\B"));
    EXPECT_EQ(VLINTRFC_OK, VLDeleteRegistryKey(HKEY_LOCAL_MACHINE, "Loop"));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, "Loop"));
}

// The first subkey's or value's name does not fit, once (a key that changed
// under the copy) or whatever the buffer (one that cannot be read).
using EnumKeyFunction = LONG(WINAPI *)(HKEY, DWORD, LPSTR, LPDWORD, LPDWORD, LPSTR, LPDWORD, PFILETIME);
using EnumValueFunction = LONG(WINAPI *)(HKEY, DWORD, LPSTR, LPDWORD, LPDWORD, LPDWORD, LPBYTE, LPDWORD);
EnumKeyFunction g_realEnumKey;
EnumValueFunction g_realEnumValue;
// At 0 both replacements only forward, which is their state outside the call under test.
int g_misfits;  // calls still to refuse; -1: every one
bool g_misfitSubkeys;  // else values

// Decides whether an enumeration call is to fail, and uses up one refusal if so. With g_misfits at
// 1, the first call for index 0 is refused and a second try for it goes through; at -1 the count
// never changes and index 0 is refused each time.
bool Misfit(bool subkey, DWORD index)
{
    if (subkey != g_misfitSubkeys || index != 0 || g_misfits == 0)
        return false;
    if (g_misfits > 0)
        --g_misfits;
    return true;
}

// Fails as the real function does for a name longer than the buffer, but leaves the name and
// length untouched, so the caller learns nothing about the size it would need.
LONG WINAPI MisfittingEnumKey(HKEY key, DWORD index, LPSTR name, LPDWORD length, LPDWORD reserved, LPSTR className,
                              LPDWORD classLength, PFILETIME written)
{
    if (Misfit(true, index))
        return ERROR_MORE_DATA;
    return g_realEnumKey(key, index, name, length, reserved, className, classLength, written);
}

LONG WINAPI MisfittingEnumValue(HKEY key, DWORD index, LPSTR name, LPDWORD length, LPDWORD reserved, LPDWORD type,
                                LPBYTE data, LPDWORD dataLength)
{
    if (Misfit(false, index))
        return ERROR_MORE_DATA;
    return g_realEnumValue(key, index, name, length, reserved, type, data, dataLength);
}

struct MisfitCase {
    // Also becomes part of the destination key's name, so it must be unique among the cases and
    // contain no backslash.
    const char *name;
    bool subkey;
    int misfits;
    tagVLINTRFCRESULT result;
};

TEST_F(RegistryPrimitives, CopyReportsANameItCannotReadRatherThanSkipIt)
{
    DWORD number = 7;
    ASSERT_EQ(ERROR_SUCCESS, SetRaw(HKEY_CURRENT_USER, "Src\\Sub", "n", REG_DWORD, &number, 4));
    ASSERT_EQ(ERROR_SUCCESS, SetRaw(HKEY_CURRENT_USER, "Src", "v", REG_SZ, "x", 2));
    // A single misfit has to be overcome by trying again, and one that persists must surface as an
    // error. Leaving the name out and reporting success would fail both kinds of case.
    const MisfitCase cases[] = {
        {"subkey once", true, 1, VLINTRFC_OK},
        {"subkey always", true, -1, VLINTRFC_REGISTRY_ERROR},
        {"value once", false, 1, VLINTRFC_OK},
        {"value always", false, -1, VLINTRFC_REGISTRY_ERROR},
    };
    for (const MisfitCase &c : cases) {
        // A destination of its own for each case, so that keys copied by an earlier one cannot
        // satisfy the checks.
        const std::string destination = std::string("Dst ") + c.name;
        {
            // Both patches last only for this block, so the checks behind it see the registry
            // through the real functions.
            moskatest::ImportPatch keys(nullptr, "advapi32.dll", "RegEnumKeyExA",
                                        reinterpret_cast<const void *>(&MisfittingEnumKey));
            moskatest::ImportPatch values(nullptr, "advapi32.dll", "RegEnumValueA",
                                          reinterpret_cast<const void *>(&MisfittingEnumValue));
            ASSERT_TRUE(keys.active() && values.active());
            g_realEnumKey = keys.original<EnumKeyFunction>();
            g_realEnumValue = values.original<EnumValueFunction>();
            g_misfitSubkeys = c.subkey;
            // Set last: until then the replacements forward, and they need the real functions and
            // the kind of name to refuse in place first.
            g_misfits = c.misfits;
            EXPECT_EQ(c.result, VLCopyRegistryKey(HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, "Src", destination.c_str()))
                << c.name;
            g_misfits = 0;
        }
        // What a failed copy leaves in the destination is not laid down here; only the result is
        // checked for those cases.
        if (c.result == VLINTRFC_OK) {
            EXPECT_TRUE(ValueExists(HKEY_LOCAL_MACHINE, destination + "\\Sub", "n")) << c.name;
            EXPECT_EQ("x", StringValue(HKEY_LOCAL_MACHINE, destination, "v")) << c.name;
        }
    }
}

TEST_F(RegistryPrimitives, ReadOnlyKeyGivesAccessDenied)
{
    ASSERT_EQ(VLINTRFC_OK, VLSetRegistryStringValueData(HKEY_LOCAL_MACHINE, "SOFTWARE\\Locked", "v", "1"));
    // Has to follow the writing of the value, which would be refused afterwards. Being a local, it
    // is destroyed before the fixture's scratch registry.
    RestrictedKey locked(HKEY_LOCAL_MACHINE, "SOFTWARE\\Locked");
    EXPECT_EQ(VLINTRFC_ACCESS_DENIED, VLSetRegistryStringValueData(HKEY_LOCAL_MACHINE, "SOFTWARE\\Locked", "v", "2"));
    // The key already exists, yet adding it is still refused: success would mean write access to
    // it, not just its presence.
    EXPECT_EQ(VLINTRFC_ACCESS_DENIED, VLAddRegistryKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Locked"));
    EXPECT_EQ(VLINTRFC_ACCESS_DENIED, VLDeleteRegistryValueName(HKEY_LOCAL_MACHINE, "SOFTWARE\\Locked", "v"));
    EXPECT_EQ(VLINTRFC_ACCESS_DENIED, VLDeleteRegistryKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Locked"));
    // The destination also lies inside the source, which on its own gives VLINTRFC_REGISTRY_ERROR.
    // The refused access to the destination comes first and decides the result.
    EXPECT_EQ(VLINTRFC_ACCESS_DENIED, VLCopyRegistryKey(HKEY_LOCAL_MACHINE, HKEY_LOCAL_MACHINE, "SOFTWARE", "SOFTWARE\\Locked"));
    // Reading is still allowed.
    char buffer[4];
    EXPECT_EQ(VLINTRFC_OK, VLGetRegistryStringValueData(HKEY_LOCAL_MACHINE, "SOFTWARE\\Locked", "v", buffer,
                                                        sizeof buffer, nullptr));
    // Still the first text, so the refused write of "2" and the refused deletions changed nothing.
    EXPECT_STREQ("1", buffer);
}

}  // namespace
