#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "driver_route/cmoska.h"
#include "driver_route/driver_file_candidates.h"
#include "driver_route/language_flag.h"
#include "driver_route/registry_readers.h"
#include "sim/rig/rig.h"
#include "tests/driver_route/debug_output_capture.h"
#include "tests/driver_route/scratch_hklm.h"
#include "tests/support/guard_page_buffer.h"

namespace {

using moska::CandidateResult;
using moska::MakeDriverCandidates;
using moskatest::GuardPageBuffer;

typedef char CandidatePath[moska::kCandidatePathSize];

const char kCurrentVersion[] = "Software\\Microsoft\\Windows\\CurrentVersion";
const char kFail[] = "CMOSKA::getDriverVersion fail!!!\n";

struct CandidateCase {
    const char *programFilesDir;
    const char *a;
    const char *b;
};

class DriverCandidates : public ::testing::TestWithParam<CandidateCase> {};

TEST_P(DriverCandidates, CutAfterProgramFilesThenDriverFolder)
{
    // Both paths end at an inaccessible page: a byte written too far faults.
    GuardPageBuffer guardA(sizeof(CandidatePath)), guardB(sizeof(CandidatePath));
    CandidatePath &a = guardA.as<CandidatePath>(), &b = guardB.as<CandidatePath>();
    ASSERT_EQ(CandidateResult::Ok, MakeDriverCandidates(GetParam().programFilesDir, "vlpdusb.sys", a, b));
    EXPECT_STREQ(GetParam().a, a);
    EXPECT_STREQ(GetParam().b, b);
}

INSTANTIATE_TEST_SUITE_P(
    Folders, DriverCandidates,
    ::testing::Values(
        CandidateCase{"C:\\Program Files", "C:\\Program Files\\Vantrel\\Cantor 3 Drivers\\vlpdusb.sys",
                      "C:\\Program Files (x86)\\Vantrel\\Cantor 3 Drivers\\vlpdusb.sys"},
        CandidateCase{"C:\\Program Files (x86)", "C:\\Program Files\\Vantrel\\Cantor 3 Drivers\\vlpdusb.sys",
                      "C:\\Program Files (x86)\\Vantrel\\Cantor 3 Drivers\\vlpdusb.sys"},
        CandidateCase{"D:\\Apps\\Program Files\\", "D:\\Apps\\Program Files\\Vantrel\\Cantor 3 Drivers\\vlpdusb.sys",
                      "D:\\Apps\\Program Files (x86)\\Vantrel\\Cantor 3 Drivers\\vlpdusb.sys"}));

TEST(DriverCandidatesLimits, NoProgramFilesAndTooLongAreReported)
{
    GuardPageBuffer guardA(sizeof(CandidatePath)), guardB(sizeof(CandidatePath));
    CandidatePath &a = guardA.as<CandidatePath>(), &b = guardB.as<CandidatePath>();
    EXPECT_EQ(CandidateResult::NoProgramFiles, MakeDriverCandidates("C:\\PROGRA~1", "vlpdusb.sys", a, b));
    EXPECT_EQ(CandidateResult::NoProgramFiles, MakeDriverCandidates("C:\\program files", "vlpdusb.sys", a, b));

    // B is the longer one: exactly filling the buffer fits, one more does not.
    const std::string tail = "\\Program Files (x86)\\Vantrel\\Cantor 3 Drivers\\vlpdusb.sys";
    std::string head(moska::kCandidatePathSize - 1 - tail.size(), 'x');
    std::string fits = head + "\\Program Files";
    EXPECT_EQ(CandidateResult::Ok, MakeDriverCandidates(fits.c_str(), "vlpdusb.sys", a, b));
    EXPECT_EQ(head + tail, b);
    std::string tooLong = "y" + fits;
    EXPECT_EQ(CandidateResult::TooLong, MakeDriverCandidates(tooLong.c_str(), "vlpdusb.sys", a, b));
}

// Driver files under a scratch "Program Files" folder, found through a
// scratch HKEY_LOCAL_MACHINE.
class DriverVersion : public ::testing::Test {
protected:
    void SetUp() override
    {
        char temp[MAX_PATH];
        GetTempPathA(sizeof temp, temp);
        root_ = std::string(temp) + "moska-dv-" + std::to_string(GetCurrentProcessId());
        CreateDirectoryA(root_.c_str(), nullptr);
    }
    void TearDown() override
    {
        for (auto it = made_.rbegin(); it != made_.rend(); ++it)
            if (!DeleteFileA(it->c_str()))
                RemoveDirectoryA(it->c_str());
        RemoveDirectoryA(root_.c_str());
    }

    std::string Folder(const char *programFiles) { return root_ + "\\" + programFiles; }

    void SetProgramFilesDir(const std::string &value)
    {
        moska_test::ScratchLocalMachine::SetText(kCurrentVersion, "ProgramFilesDir", value);
    }

    void Put(const char *programFiles, const char *file, bool versioned = true)
    {
        std::string dir = root_;
        for (const std::string &part : {std::string(programFiles), std::string("Vantrel"), std::string("Cantor 3 Drivers")}) {
            dir += "\\" + part;
            if (CreateDirectoryA(dir.c_str(), nullptr))
                made_.push_back(dir);
        }
        std::string target = dir + "\\" + file;
        if (versioned) {
            ASSERT_TRUE(CopyFileA((sim::SimDirectory() + "\\" + file).c_str(), target.c_str(), FALSE));
        } else {
            HANDLE h = CreateFileA(target.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
            DWORD n;
            WriteFile(h, "plain", 5, &n, nullptr);
            CloseHandle(h);
        }
        made_.push_back(target);
    }

    ProductVersion Read()
    {
        moska::CMOSKA recogniser;
        ProductVersion v = {0xAB, 9, 9, 9};
        recogniser.getDriverVersion(v);
        EXPECT_EQ(0xABu, v.cbSize);  // left alone
        return v;
    }

    moska_test::ScratchLocalMachine hklm_;
    std::string root_;
    std::vector<std::string> made_;
};

#define EXPECT_VERSION(major, minor, build, expr)                                                       \
    do {                                                                                                 \
        const ProductVersion v_ = (expr);                                                                \
        EXPECT_EQ(static_cast<uint32_t>(major), v_.dwMajor);                                             \
        EXPECT_EQ(static_cast<uint32_t>(minor), v_.dwMinor);                                             \
        EXPECT_EQ(static_cast<uint32_t>(build), v_.dwBuild);                                             \
    } while (0)

TEST_F(DriverVersion, UsbDriverInTheProgramFilesFolder)
{
    SetProgramFilesDir(Folder("Program Files"));
    Put("Program Files", "vlpdusb.sys");
    moska_test::DebugOutputCapture debug;
    EXPECT_VERSION(5, 12, 3, Read());
    EXPECT_TRUE(debug.lines().empty());
}

TEST_F(DriverVersion, OnlyTheIeee1394DriverInTheX86Folder)
{
    SetProgramFilesDir(Folder("Program Files"));
    Put("Program Files (x86)", "vlpd1394.sys");
    EXPECT_VERSION(4, 2, 1, Read());
}

TEST_F(DriverVersion, BothDriversInstalledTheUsbDriverWins)
{
    SetProgramFilesDir(Folder("Program Files (x86)"));
    Put("Program Files (x86)", "vlpd1394.sys");
    Put("Program Files", "vlpdusb.sys");
    EXPECT_VERSION(5, 12, 3, Read());
}

TEST_F(DriverVersion, UsbFileWithoutVersionCountsAsMissing)
{
    SetProgramFilesDir(Folder("Program Files"));
    Put("Program Files", "vlpdusb.sys", false);
    Put("Program Files", "vlpd1394.sys");
    EXPECT_VERSION(4, 2, 1, Read());
}

TEST_F(DriverVersion, NoDriverFileGivesZeroAndTheDebuggerText)
{
    SetProgramFilesDir(Folder("Program Files"));
    moska_test::DebugOutputCapture debug;
    EXPECT_VERSION(0, 0, 0, Read());
    EXPECT_EQ(std::vector<std::string>{kFail}, debug.lines());
}

TEST_F(DriverVersion, MissingOrForeignProgramFilesDirGivesZeroQuietly)
{
    moska_test::DebugOutputCapture debug;
    EXPECT_VERSION(0, 0, 0, Read());
    SetProgramFilesDir("C:\\PROGRA~1");
    EXPECT_VERSION(0, 0, 0, Read());
    EXPECT_TRUE(debug.lines().empty());
}

TEST_F(DriverVersion, ProgramFilesDirTooLongForACandidateIsNoDriver)
{
    SetProgramFilesDir(std::string(230, 'd') + "\\Program Files");
    moska_test::DebugOutputCapture debug;
    EXPECT_VERSION(0, 0, 0, Read());
    EXPECT_EQ(std::vector<std::string>{kFail}, debug.lines());
}

TEST_F(DriverVersion, ProgramFilesDirFillingTheWholeBufferIsReadSafely)
{
    // 261 bytes of text with no terminator inside the readers' limit.
    std::string text = std::string(248, 'e') + "Program Files";
    ASSERT_EQ(261u, text.size());
    moska_test::ScratchLocalMachine::SetBinary(kCurrentVersion, "ProgramFilesDir", REG_SZ, text.data(), 261);
    EXPECT_VERSION(0, 0, 0, Read());
}

class LanguageFlag : public ::testing::Test {
protected:
    static void Key(const char *id, DWORD size = 4)
    {
        std::string path = std::string("Software\\Vantrel Tech\\Software Installed\\Cantor Drivers\\") + id;
        std::vector<BYTE> data(size, 1);
        moska_test::ScratchLocalMachine::SetBinary(path.c_str(), "LanguageID", size == 4 ? REG_DWORD : REG_BINARY,
                                                   data.data(), size);
    }
    moska_test::ScratchLocalMachine hklm_;
};

TEST_F(LanguageFlag, NoKeyGivesZero) { EXPECT_EQ(0u, moska::readLanguageFlag()); }

TEST_F(LanguageFlag, EachLanguageAloneGivesItsBit)
{
    struct {
        const char *id;
        uint32_t flag;
    } rows[] = {{"1028", 0x2},     {"2052", 0x4},     {"1030", 0x8},     {"1043", 0x10},    {"1033", 0x1},
                {"1035", 0x20},    {"1036", 0x40},    {"1031", 0x80},    {"1040", 0x100},   {"1041", 0x200},
                {"1042", 0x400},   {"1044", 0x800},   {"1045", 0x1000},  {"1046", 0x2000},  {"2070", 0x4000},
                {"1049", 0x8000},  {"1034", 0x10000}, {"1053", 0x20000}, {"1054", 0x40000}};
    for (const auto &row : rows) {
        moska_test::ScratchLocalMachine own;  // a fresh scratch root per row
        Key(row.id);
        EXPECT_EQ(row.flag, moska::readLanguageFlag()) << row.id;
    }
}

TEST_F(LanguageFlag, ProbeOrderNotBitOrderDecides)
{
    // English (sixth) is probed before German (ninth) and Thai (last).
    Key("1054");
    Key("1031");
    EXPECT_EQ(0x80u, moska::readLanguageFlag());
    Key("1033");
    EXPECT_EQ(0x1u, moska::readLanguageFlag());
}

TEST_F(LanguageFlag, KeyZeroEndsTheProbe)
{
    Key("0000");
    Key("1033");
    EXPECT_EQ(0u, moska::readLanguageFlag());
}

TEST_F(LanguageFlag, ValueLongerThanADwordDoesNotCount)
{
    Key("1033", 8);
    EXPECT_EQ(0u, moska::readLanguageFlag());
    Key("1054");
    EXPECT_EQ(0x40000u, moska::readLanguageFlag());
}


TEST(RegistryReaders, StringAndDwordLimits)
{
    moska_test::ScratchLocalMachine hklm;
    char buffer[moska::kRegistryTextSize];
    EXPECT_FALSE(moska::readRegistryString(HKEY_LOCAL_MACHINE, "Software\\Nope", "X", buffer));
    moska_test::ScratchLocalMachine::SetText("Software\\T", "S", "hello");
    EXPECT_TRUE(moska::readRegistryString(HKEY_LOCAL_MACHINE, "Software\\T", "S", buffer));
    EXPECT_STREQ("hello", buffer);
    moska_test::ScratchLocalMachine::SetText("Software\\T", "Long", std::string(261, 'z'));
    EXPECT_FALSE(moska::readRegistryString(HKEY_LOCAL_MACHINE, "Software\\T", "Long", buffer));
    EXPECT_FALSE(moska::readRegistryString(HKEY_LOCAL_MACHINE, "Software\\T", "Missing", buffer));

    uint32_t v = 0;
    DWORD seven = 7;
    moska_test::ScratchLocalMachine::SetBinary("Software\\T", "D", REG_DWORD, &seven, 4);
    EXPECT_TRUE(moska::readRegistryDword(HKEY_LOCAL_MACHINE, "Software\\T", "D", &v));
    EXPECT_EQ(7u, v);
    EXPECT_FALSE(moska::readRegistryDword(HKEY_LOCAL_MACHINE, "Software\\T", "S", &v));  // 6 bytes
}

}  // namespace
