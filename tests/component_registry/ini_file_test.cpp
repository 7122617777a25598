// INI-file helpers against Wine's private-profile functions, in a per-process folder.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "component_registry/vl_registry.h"
#include "tests/component_registry/scratch_ini_file.h"
#include "tests/support/guard_page_buffer.h"

using moskatest::GuardPageBuffer;

namespace {

using IniFile = vltest::ScratchIniFile;

// The stored text is five characters, so each size reported here is 6: the characters plus the
// terminating NUL.
TEST_F(IniFile, WriteReadAndSizeQuery)
{
    ASSERT_EQ(VLINTRFC_OK, VLSetIniFileStringValueData(file(), "Sec", "Key", "hello"));
    unsigned long needed = 0;
    // A null buffer of size 0 is a pure size query: it succeeds and reports the size instead of
    // failing as too small.
    EXPECT_EQ(VLINTRFC_OK, VLGetIniFileStringValueData(file(), "Sec", "Key", nullptr, 0, &needed));
    EXPECT_EQ(6u, needed);
    // Caller buffers end at an inaccessible page: a byte written too far faults.
    GuardPageBuffer shortBuffer(5, 'x');
    // Clearing the count proves that the refused read reports the size itself, rather than leaving
    // the 6 from the query above.
    needed = 0;
    EXPECT_EQ(VLINTRFC_BUFFER_TOO_SMALL,
              VLGetIniFileStringValueData(file(), "Sec", "Key", shortBuffer.text(), 5, &needed));
    EXPECT_EQ(6u, needed);
    // The fill must survive whole: a refused read leaves the buffer alone instead of handing out a
    // truncated, unterminated piece.
    EXPECT_EQ("xxxxx", std::string(shortBuffer.text(), 5));
    GuardPageBuffer exact(6);
    EXPECT_EQ(VLINTRFC_OK, VLGetIniFileStringValueData(file(), "Sec", "Key", exact.text(), 6, &needed));
    EXPECT_STREQ("hello", exact.text());
}

// Writing an empty value succeeds, yet reading it back gives the same result as a key or a section
// that was never written. Callers therefore cannot store an empty string and tell it apart from an
// absent one.
TEST_F(IniFile, EmptyAndMissingValuesAreIniErrors)
{
    ASSERT_EQ(VLINTRFC_OK, VLSetIniFileStringValueData(file(), "Sec", "Empty", ""));
    char buffer[8];
    unsigned long needed = 0;
    EXPECT_EQ(VLINTRFC_INI_ERROR, VLGetIniFileStringValueData(file(), "Sec", "Empty", buffer, 8, &needed));
    EXPECT_EQ(VLINTRFC_INI_ERROR, VLGetIniFileStringValueData(file(), "Sec", "Missing", buffer, 8, &needed));
    EXPECT_EQ(VLINTRFC_INI_ERROR, VLGetIniFileKeyNames(file(), "NoSection", buffer, 8, &needed));
}

// Each flag says whether that argument is passed as a real string; false passes null. Every row
// clears exactly one flag, so a failure names the argument whose check is at fault.
struct NullCase {
    const char *name;
    bool file, section, key, value;
};

TEST_F(IniFile, NullArgumentsAreInvalid)
{
    const NullCase cases[] = {
        {"file", false, true, true, true},
        {"section", true, false, true, true},
        {"key", true, true, false, true},
        {"value", true, true, true, false},
    };
    for (const NullCase &c : cases) {
        const char *f = c.file ? file() : nullptr;
        const char *s = c.section ? "Sec" : nullptr;
        const char *k = c.key ? "Key" : nullptr;
        const char *v = c.value ? "v" : nullptr;
        char buffer[8];
        unsigned long needed = 0;
        EXPECT_EQ(VLINTRFC_INVALID_ARG, VLSetIniFileStringValueData(f, s, k, v)) << c.name;
        // Reading and deleting a key take no value, so in the "value" row their arguments would
        // all be valid and INVALID_ARG would be the wrong expectation.
        if (c.value) {
            EXPECT_EQ(VLINTRFC_INVALID_ARG, VLGetIniFileStringValueData(f, s, k, buffer, 8, &needed)) << c.name;
            EXPECT_EQ(VLINTRFC_INVALID_ARG, VLDeleteIniFileKeyName(f, s, k)) << c.name;
        }
        // These two functions take only a file and a section, so just the "file" and "section"
        // rows hold a null argument for them.
        if (c.key && c.value) {
            EXPECT_EQ(VLINTRFC_INVALID_ARG, VLGetIniFileKeyNames(f, s, buffer, 8, &needed)) << c.name;
            EXPECT_EQ(VLINTRFC_INVALID_ARG, VLDeleteIniFileSectionName(f, s)) << c.name;
        }
    }
    // None of the rejected calls may have created the file, which shows that the arguments are
    // checked before the disk is touched.
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(file()));
}

struct LongValueCase {
    size_t length;
    tagVLINTRFCRESULT result;
};

// The lengths sit on both sides of 1024 and of the read limit: 16382 characters is the longest
// value that comes back, and 16383 is the first that fails. Writing has no such limit here, so the
// write must succeed in each row.
TEST_F(IniFile, LongValuesGrowTheReadUpToItsLimit)
{
    const LongValueCase cases[] = {
        {1022, VLINTRFC_OK},   {1023, VLINTRFC_OK},      {1100, VLINTRFC_OK},
        {16382, VLINTRFC_OK},  {16383, VLINTRFC_INI_ERROR}, {20000, VLINTRFC_INI_ERROR},
    };
    for (const LongValueCase &c : cases) {
        std::string value(c.length, 'v');
        // Marked ends make a shifted or badly joined copy differ from the original, which a run of
        // one letter could hide.
        value[0] = 'a';
        value[c.length - 1] = 'z';
        ASSERT_EQ(VLINTRFC_OK, VLSetIniFileStringValueData(file(), "Long", "k", value.c_str()));
        // The buffer has room for the value and its NUL in every row, so a failure comes from the
        // read limit and not from the caller's size.
        GuardPageBuffer buffer(c.length + 1, 'x');
        ASSERT_TRUE(buffer.valid());
        unsigned long needed = 0;
        EXPECT_EQ(c.result, VLGetIniFileStringValueData(file(), "Long", "k", buffer.text(),
                                                        static_cast<unsigned long>(buffer.size()), &needed))
            << c.length;
        if (c.result == VLINTRFC_OK) {
            EXPECT_EQ(value, buffer.text()) << c.length;
        }
    }
}

// Two one-letter keys need 5 bytes: 'a', NUL, 'b', NUL, and one more NUL that ends the list.
TEST_F(IniFile, KeyNamesAsADoubleNulList)
{
    ASSERT_EQ(VLINTRFC_OK, VLSetIniFileStringValueData(file(), "Sec", "a", "1"));
    ASSERT_EQ(VLINTRFC_OK, VLSetIniFileStringValueData(file(), "Sec", "b", "2"));
    unsigned long needed = 0;
    EXPECT_EQ(VLINTRFC_OK, VLGetIniFileKeyNames(file(), "Sec", nullptr, 0, &needed));
    EXPECT_EQ(5u, needed);
    // Four bytes hold both names with their NULs but not the NUL that ends the list, so this must
    // still count as too small.
    GuardPageBuffer shortBuffer(4);
    EXPECT_EQ(VLINTRFC_BUFFER_TOO_SMALL, VLGetIniFileKeyNames(file(), "Sec", shortBuffer.text(), 4, &needed));
    GuardPageBuffer exact(5);
    ASSERT_EQ(VLINTRFC_OK, VLGetIniFileKeyNames(file(), "Sec", exact.text(), 5, &needed));
    // A string comparison would stop after the first name. The literal's own terminator supplies
    // the fifth byte.
    EXPECT_EQ(0, memcmp("a\0b\0", exact.text(), 5));
}

TEST_F(IniFile, LongKeyListGrowsTheReadToo)
{
    std::string expected;
    for (int i = 0; i < 300; ++i) {
        char key[8];
        wsprintfA(key, "k%03d", i);
        ASSERT_EQ(VLINTRFC_OK, VLSetIniFileStringValueData(file(), "Many", key, "1"));
        expected.append(key, 5);  // the name and its NUL
    }
    // The closing NUL makes the expected size 300 * 5 + 1 = 1501 bytes, since names such as "k007"
    // take four characters and a NUL each.
    expected.push_back('\0');
    unsigned long needed = 0;
    ASSERT_EQ(VLINTRFC_OK, VLGetIniFileKeyNames(file(), "Many", nullptr, 0, &needed));
    ASSERT_EQ(expected.size(), needed);
    GuardPageBuffer buffer(needed, 'x');
    ASSERT_EQ(VLINTRFC_OK, VLGetIniFileKeyNames(file(), "Many", buffer.text(), needed, &needed));
    EXPECT_EQ(expected, std::string(buffer.text(), buffer.size()));
}

// Deleting is checked from both sides at each step: the deleted key or section stops being
// readable, while its neighbour keeps its value.
TEST_F(IniFile, DeleteKeyAndSection)
{
    ASSERT_EQ(VLINTRFC_OK, VLSetIniFileStringValueData(file(), "Sec", "a", "1"));
    ASSERT_EQ(VLINTRFC_OK, VLSetIniFileStringValueData(file(), "Sec", "b", "2"));
    ASSERT_EQ(VLINTRFC_OK, VLSetIniFileStringValueData(file(), "Other", "c", "3"));
    EXPECT_EQ(VLINTRFC_OK, VLDeleteIniFileKeyName(file(), "Sec", "a"));
    char buffer[8];
    unsigned long needed = 0;
    EXPECT_EQ(VLINTRFC_INI_ERROR, VLGetIniFileStringValueData(file(), "Sec", "a", buffer, 8, &needed));
    EXPECT_EQ(VLINTRFC_OK, VLGetIniFileStringValueData(file(), "Sec", "b", buffer, 8, &needed));
    EXPECT_EQ(VLINTRFC_OK, VLDeleteIniFileSectionName(file(), "Sec"));
    EXPECT_EQ(VLINTRFC_INI_ERROR, VLGetIniFileStringValueData(file(), "Sec", "b", buffer, 8, &needed));
    EXPECT_EQ(VLINTRFC_OK, VLGetIniFileStringValueData(file(), "Other", "c", buffer, 8, &needed));
    EXPECT_STREQ("3", buffer);
}

TEST_F(IniFile, FolderInPlaceOfTheFileGivesAccessDenied)
{
    // Opening a folder as a file is refused by the system, whoever runs the test.
    EXPECT_EQ(VLINTRFC_ACCESS_DENIED, VLSetIniFileStringValueData(folder().c_str(), "Sec", "a", "1"));
    EXPECT_EQ(VLINTRFC_ACCESS_DENIED, VLDeleteIniFileSectionName(folder().c_str(), "Sec"));
}

// A missing folder is not created on the way to the file, and the result differs from the
// ACCESS_DENIED of the test above, so callers can tell the two apart.
TEST_F(IniFile, FileInAMissingFolderIsAnIniError)
{
    const std::string missing = folder() + "\\no such folder\\x.ini";
    EXPECT_EQ(VLINTRFC_INI_ERROR, VLSetIniFileStringValueData(missing.c_str(), "Sec", "a", "1"));
}

}  // namespace
