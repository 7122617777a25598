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
#include "tests/support/import_patch.h"

namespace {

using moska::CandidateResult;
using moska::MakeDriverCandidates;
using moskatest::GuardPageBuffer;

// An array type rather than a pointer, so sizeof gives the whole buffer and a guard page buffer
// can be viewed as exactly one candidate path.
typedef char CandidatePath[moska::kCandidatePathSize];

const char kCurrentVersion[] = "Software\\Microsoft\\Windows\\CurrentVersion";
// The text is compared whole with the captured debugger line, so the trailing newline counts.
const char kFail[] = "CMOSKA::getDriverVersion fail!!!\n";

struct CandidateCase {
    // The registry value as found; a and b are the paths expected from it, the plain folder first
    // and the " (x86)" one second.
    const char *programFilesDir;
    const char *a;
    const char *b;
};

class DriverCandidates : public ::testing::TestWithParam<CandidateCase> {};

// The value is cut right after "Program Files" and both paths are built from that stem.
// "C:\Program Files (x86)" is cut to "C:\Program Files", so it gives the same pair as the plain
// folder.
TEST_P(DriverCandidates, CutAfterProgramFilesThenDriverFolder)
{
    // Both paths end at an inaccessible page: a byte written too far faults.
    GuardPageBuffer guardA(sizeof(CandidatePath)), guardB(sizeof(CandidatePath));
    CandidatePath &a = guardA.as<CandidatePath>(), &b = guardB.as<CandidatePath>();
    ASSERT_EQ(CandidateResult::Ok, MakeDriverCandidates(GetParam().programFilesDir, "vlpdusb.sys", a, b));
    EXPECT_STREQ(GetParam().a, a);
    EXPECT_STREQ(GetParam().b, b);
}

// The rows cover a plain value, one that already ends in " (x86)", and one on another drive with a
// trailing backslash, which must not appear twice in the result.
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
    // Neither the short 8.3 name nor the lower-case spelling contains "Program Files" literally:
    // the match is case-sensitive, and without it there is no place to cut.
    EXPECT_EQ(CandidateResult::NoProgramFiles, MakeDriverCandidates("C:\\PROGRA~1", "vlpdusb.sys", a, b));
    EXPECT_EQ(CandidateResult::NoProgramFiles, MakeDriverCandidates("C:\\program files", "vlpdusb.sys", a, b));

    // B is the longer one: exactly filling the buffer fits, one more does not.
    const std::string tail = "\\Program Files (x86)\\Vantrel\\Cantor 3 Drivers\\vlpdusb.sys";
    // The tail has 57 characters, so head plus tail is kCandidatePathSize - 1 characters and the
    // terminator takes the last byte of B.
    std::string head(moska::kCandidatePathSize - 1 - tail.size(), 'x');
    std::string fits = head + "\\Program Files";
    EXPECT_EQ(CandidateResult::Ok, MakeDriverCandidates(fits.c_str(), "vlpdusb.sys", a, b));
    EXPECT_EQ(head + tail, b);
    // One more character pushes only B over the limit. A lacks the six characters of " (x86)" and
    // would still fit, so a single path that does not fit is enough for TooLong.
    std::string tooLong = "y" + fits;
    EXPECT_EQ(CandidateResult::TooLong, MakeDriverCandidates(tooLong.c_str(), "vlpdusb.sys", a, b));
}

// Driver files under a scratch "Program Files" folder, found through a
// scratch HKEY_LOCAL_MACHINE.
class DriverVersion : public ::testing::Test {
protected:
    // GetTempPathA returns a path ending in a backslash, so the folder name is appended directly.
    // The process id keeps test programs running at the same time out of each other's folder.
    void SetUp() override
    {
        char temp[MAX_PATH];
        GetTempPathA(sizeof temp, temp);
        root_ = std::string(temp) + "moska-dv-" + std::to_string(GetCurrentProcessId());
        CreateDirectoryA(root_.c_str(), nullptr);
    }
    // Works backwards through made_, because RemoveDirectoryA removes only empty folders: files go
    // before their folder and inner folders before outer ones. An entry that DeleteFileA refuses
    // is taken to be a folder. The root is not in made_ and goes last.
    void TearDown() override
    {
        for (auto it = made_.rbegin(); it != made_.rend(); ++it)
            if (!DeleteFileA(it->c_str()))
                RemoveDirectoryA(it->c_str());
        RemoveDirectoryA(root_.c_str());
    }

    std::string Folder(const char *programFiles) { return root_ + "\\" + programFiles; }

    // Writes only to the scratch registry that hklm_ stands for. A test that does not call this
    // runs with the value absent.
    void SetProgramFilesDir(const std::string &value)
    {
        moska_test::ScratchLocalMachine::SetText(kCurrentVersion, "ProgramFilesDir", value);
    }

    // Places a driver file where the candidates point: root, programFiles, Vantrel, Cantor 3
    // Drivers. With versioned set, it copies the file of that name from the sim folder, which
    // carries version information; otherwise it writes five bytes of text that carry none.
    void Put(const char *programFiles, const char *file, bool versioned = true)
    {
        std::string dir = root_;
        // CreateDirectoryA makes one level at a time, so the path grows part by part. It fails for
        // a folder that exists, so a second Put into the same folder does not record it again for
        // TearDown.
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

    // Runs one lookup on a new CMOSKA. The nines make sure that an expected 0.0.0 was really
    // written by getDriverVersion and is not just what the structure held before.
    ProductVersion Read()
    {
        moska::CMOSKA recogniser;
        ProductVersion v = {0xAB, 9, 9, 9};
        recogniser.getDriverVersion(v);
        EXPECT_EQ(0xABu, v.cbSize);  // left alone
        return v;
    }

    // A member, so it is in place before SetUp and lasts until after TearDown. GoogleTest builds a
    // new fixture for each test, so registry values do not carry over from one test to the next.
    moska_test::ScratchLocalMachine hklm_;
    std::string root_;
    // Folders and files in the order they were created, which TearDown relies on.
    std::vector<std::string> made_;
};

// Evaluates expr once into v_, because Read() performs a whole lookup and has an expectation of
// its own. The do/while wrapper makes the macro a single statement.
#define EXPECT_VERSION(major, minor, build, expr)                                                       \
    do {                                                                                                 \
        const ProductVersion v_ = (expr);                                                                \
        EXPECT_EQ(static_cast<uint32_t>(major), v_.dwMajor);                                             \
        EXPECT_EQ(static_cast<uint32_t>(minor), v_.dwMinor);                                             \
        EXPECT_EQ(static_cast<uint32_t>(build), v_.dwBuild);                                             \
    } while (0)

// The plain case: the file is in candidate A, and a successful lookup sends nothing to the
// debugger.
TEST_F(DriverVersion, UsbDriverInTheProgramFilesFolder)
{
    SetProgramFilesDir(Folder("Program Files"));
    Put("Program Files", "vlpdusb.sys");
    moska_test::DebugOutputCapture debug;
    EXPECT_VERSION(5, 12, 3, Read());
    EXPECT_TRUE(debug.lines().empty());
}

// Neither candidate exists for the USB driver, nor does A for the IEEE 1394 driver, so the lookup
// has to get as far as the last of the four paths.
TEST_F(DriverVersion, OnlyTheIeee1394DriverInTheX86Folder)
{
    SetProgramFilesDir(Folder("Program Files"));
    Put("Program Files (x86)", "vlpd1394.sys");
    EXPECT_VERSION(4, 2, 1, Read());
}

// The registry names the x86 folder while the USB driver is in the plain one. It is still found,
// because candidate A is built from the stem before " (x86)".
TEST_F(DriverVersion, BothDriversInstalledTheUsbDriverWins)
{
    SetProgramFilesDir(Folder("Program Files (x86)"));
    Put("Program Files (x86)", "vlpd1394.sys");
    Put("Program Files", "vlpdusb.sys");
    EXPECT_VERSION(5, 12, 3, Read());
}

// Being on disk is not enough: a USB file without version information is passed over and the IEEE
// 1394 driver's 4.2.1 is reported. This differs from a file that has version information which
// then cannot be read, where the search stops.
TEST_F(DriverVersion, UsbFileWithoutVersionCountsAsMissing)
{
    SetProgramFilesDir(Folder("Program Files"));
    Put("Program Files", "vlpdusb.sys", false);
    Put("Program Files", "vlpd1394.sys");
    EXPECT_VERSION(4, 2, 1, Read());
}

// The folder named in the registry is never created here, so all candidates are missing.
TEST_F(DriverVersion, NoDriverFileGivesZeroAndTheDebuggerText)
{
    SetProgramFilesDir(Folder("Program Files"));
    moska_test::DebugOutputCapture debug;
    EXPECT_VERSION(0, 0, 0, Read());
    EXPECT_EQ(std::vector<std::string>{kFail}, debug.lines());
}

// With no usable Program Files value there is nothing to search, and the failure text is not sent.
// The first Read finds no value, the second finds one without "Program Files" in it.
TEST_F(DriverVersion, MissingOrForeignProgramFilesDirGivesZeroQuietly)
{
    moska_test::DebugOutputCapture debug;
    EXPECT_VERSION(0, 0, 0, Read());
    SetProgramFilesDir("C:\\PROGRA~1");
    EXPECT_VERSION(0, 0, 0, Read());
    EXPECT_TRUE(debug.lines().empty());
}

// The value is 244 characters and candidate A would need 281 plus the terminator. Unlike a value
// without "Program Files", this ends as a failed search, with the debugger text.
TEST_F(DriverVersion, ProgramFilesDirTooLongForACandidateIsNoDriver)
{
    SetProgramFilesDir(std::string(230, 'd') + "\\Program Files");
    moska_test::DebugOutputCapture debug;
    EXPECT_VERSION(0, 0, 0, Read());
    EXPECT_EQ(std::vector<std::string>{kFail}, debug.lines());
}

// The text ends in "Program Files", so it would pass the search for the cut if it were read as a
// string. SetBinary stores exactly the bytes given, which is how the value comes to lack its
// terminator.
TEST_F(DriverVersion, ProgramFilesDirFillingTheWholeBufferIsReadSafely)
{
    // 261 bytes of text with no terminator inside the readers' limit.
    std::string text = std::string(248, 'e') + "Program Files";
    ASSERT_EQ(261u, text.size());
    moska_test::ScratchLocalMachine::SetBinary(kCurrentVersion, "ProgramFilesDir", REG_SZ, text.data(), 261);
    EXPECT_VERSION(0, 0, 0, Read());
}

// Reading a found driver file's version fails in each of the ways Wine's
// version library and heap never do: the program's calls are pointed at
// stand-ins. The USB driver is found, so it decides: the version is 0.0.0
// (or B's, when only A cannot be read), the IEEE 1394 driver beside it is
// never asked about, nothing goes to the debugger and the version buffer is
// released. The stand-ins record into fixed arrays: the heap is theirs.
namespace failing_version {

using SizeFunction = DWORD(WINAPI *)(LPCSTR, LPDWORD);
using InfoFunction = BOOL(WINAPI *)(LPCSTR, DWORD, DWORD, LPVOID);
using QueryFunction = BOOL(WINAPI *)(LPCVOID, LPCSTR, LPVOID *, PUINT);
using MallocFunction = void *(__cdecl *)(size_t);
using FreeFunction = void(__cdecl *)(void *);

// FailA refuses only the path without " (x86)", so that candidate B can still be read.
enum class Info { Real, FailAll, FailA };
// NoFixedInfo reports success but hands back a null pointer and length 0, so a caller that checks
// only the return value would go on to use null.
enum class Query { Real, Fail, NoFixedInfo };

SizeFunction g_size;
InfoFunction g_info;
QueryFunction g_query;
MallocFunction g_malloc;
FreeFunction g_free;

Info g_infoMode;
Query g_queryMode;
DWORD g_refusedSize;  // the heap refuses blocks of this size; 0: none

char g_sizeAsked[8][MAX_PATH];
int g_sizeCalls;
char g_infoAsked[8][MAX_PATH];
int g_infoCalls;
void *g_versionBuffers[8];
int g_versionBufferCount;
void *g_freed[64];
int g_freeCount;
// The size of the USB file's version block. Malloc uses it to tell the version buffer from other
// allocations, so it must be known before the lookup.
DWORD g_versionSize;

// Keeps the first eight paths but counts every call, so a test still sees the true number when the
// array is full. Readers of the array therefore have to stop at eight.
void Remember(char (&into)[8][MAX_PATH], int &count, LPCSTR path)
{
    if (count < 8)
        lstrcpynA(into[count], path, MAX_PATH);
    ++count;
}

DWORD WINAPI Size(LPCSTR path, LPDWORD handle)
{
    Remember(g_sizeAsked, g_sizeCalls, path);
    return g_size(path, handle);
}

// The call is recorded before the mode is looked at, so refused calls count too. Candidate A is
// recognised by the absence of " (x86)" in its path.
BOOL WINAPI ReadInfo(LPCSTR path, DWORD handle, DWORD size, LPVOID data)
{
    Remember(g_infoAsked, g_infoCalls, path);
    bool candidateA = std::strstr(path, " (x86)") == nullptr;
    if (g_infoMode == Info::FailAll || (g_infoMode == Info::FailA && candidateA)) {
        SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
        return FALSE;
    }
    return g_info(path, handle, size, data);
}

BOOL WINAPI QueryValue(LPCVOID block, LPCSTR name, LPVOID *value, PUINT length)
{
    switch (g_queryMode) {
    case Query::Fail:
        return FALSE;
    case Query::NoFixedInfo:
        *value = nullptr;
        *length = 0;
        return TRUE;
    case Query::Real:
        break;
    }
    return g_query(block, name, value, length);
}

// A refused block is not recorded, so the buffer count stays 0 in that case. The check for 0 keeps
// a request for zero bytes from being refused when no size is set.
void *__cdecl Malloc(size_t size)
{
    if (g_refusedSize != 0 && size == g_refusedSize)
        return nullptr;
    void *p = g_malloc(size);
    if (p && size == g_versionSize && g_versionBufferCount < 8)
        g_versionBuffers[g_versionBufferCount++] = p;
    return p;
}

// Records the pointer before releasing it; null is passed on but not noted.
void __cdecl Free(void *p)
{
    if (p && g_freeCount < 64)
        g_freed[g_freeCount++] = p;
    g_free(p);
}

// One way of failing, with the number of GetFileVersionInfoA calls and the version that must
// result.
struct Case {
    const char *what;
    bool refuseBuffer;
    Info info;
    Query query;
    bool usbInX86Too;  // a second USB driver in candidate B
    int infoCalls;
    uint32_t major, minor, build;
};

// A refused buffer means no read at all (0 calls). A failed read of A leads to a try at B (2
// calls), even when B does not exist. Once A's block has been read, a failing query does not lead
// to B (1 call).
const Case kCases[] = {
    {"the version buffer cannot be allocated", true, Info::Real, Query::Real, false, 0, 0, 0, 0},
    {"GetFileVersionInfoA fails for both candidates", false, Info::FailAll, Query::Real, false, 2, 0, 0, 0},
    {"GetFileVersionInfoA fails for A only: B is read", false, Info::FailA, Query::Real, true, 2, 5, 12, 3},
    {"VerQueryValueA fails", false, Info::Real, Query::Fail, false, 1, 0, 0, 0},
    {"VerQueryValueA gives no fixed information", false, Info::Real, Query::NoFixedInfo, false, 1, 0, 0, 0},
};

}  // namespace failing_version

TEST_F(DriverVersion, FoundFileWhoseVersionCannotBeReadEndsTheSearch)
{
    namespace fv = failing_version;
    SetProgramFilesDir(Folder("Program Files"));
    Put("Program Files", "vlpdusb.sys");
    Put("Program Files", "vlpd1394.sys");
    Put("Program Files (x86)", "vlpd1394.sys");
    const std::string usbA = Folder("Program Files") + "\\Vantrel\\Cantor 3 Drivers\\vlpdusb.sys";
    // Asked before the imports are patched, so this call is not among those counted below.
    fv::g_versionSize = GetFileVersionInfoSizeA(usbA.c_str(), nullptr);
    ASSERT_NE(0u, fv::g_versionSize);

    for (const fv::Case &c : fv::kCases) {
        SCOPED_TRACE(c.what);
        // The file stays for the rows that follow. They still expect 0.0.0 and one read, which
        // shows that B is not consulted once A's block has been read.
        if (c.usbInX86Too)
            Put("Program Files (x86)", "vlpdusb.sys");
        fv::g_infoMode = c.info;
        fv::g_queryMode = c.query;
        fv::g_refusedSize = c.refuseBuffer ? fv::g_versionSize : 0;
        // The records are global, so each row has to start from zero.
        fv::g_sizeCalls = fv::g_infoCalls = fv::g_versionBufferCount = fv::g_freeCount = 0;

        moska::CMOSKA recogniser;
        ProductVersion v = {sizeof(ProductVersion), 9, 9, 9};
        moska_test::DebugOutputCapture debug;
        {
            moskatest::ImportPatch size(nullptr, "VERSION.dll", "GetFileVersionInfoSizeA",
                                        reinterpret_cast<const void *>(&fv::Size));
            moskatest::ImportPatch info(nullptr, "VERSION.dll", "GetFileVersionInfoA",
                                        reinterpret_cast<const void *>(&fv::ReadInfo));
            moskatest::ImportPatch query(nullptr, "VERSION.dll", "VerQueryValueA",
                                         reinterpret_cast<const void *>(&fv::QueryValue));
            moskatest::ImportPatch heap(nullptr, "msvcrt.dll", "malloc", reinterpret_cast<const void *>(&fv::Malloc));
            moskatest::ImportPatch release(nullptr, "msvcrt.dll", "free", reinterpret_cast<const void *>(&fv::Free));
            // If one patch did not take, the real function would answer and the row would test
            // nothing.
            ASSERT_TRUE(size.active() && info.active() && query.active() && heap.active() && release.active());
            fv::g_size = size.original<fv::SizeFunction>();
            fv::g_info = info.original<fv::InfoFunction>();
            fv::g_query = query.original<fv::QueryFunction>();
            fv::g_malloc = heap.original<fv::MallocFunction>();
            fv::g_free = release.original<fv::FreeFunction>();
            recogniser.getDriverVersion(v);
        }
        EXPECT_EQ(c.major, v.dwMajor);
        EXPECT_EQ(c.minor, v.dwMinor);
        EXPECT_EQ(c.build, v.dwBuild);
        EXPECT_TRUE(debug.lines().empty());

        // One size query holds for every row, also where B is read afterwards: B is read without a
        // size query of its own, and the count of version buffers below shows that it gets no
        // second buffer either.
        ASSERT_EQ(1, fv::g_sizeCalls) << "the search went on after the USB driver was found";
        EXPECT_EQ(0, lstrcmpiA(usbA.c_str(), fv::g_sizeAsked[0])) << fv::g_sizeAsked[0];
        EXPECT_EQ(c.infoCalls, fv::g_infoCalls);
        // The IEEE 1394 drivers lie in both folders, so a search that went on would show up here
        // under their name.
        for (int i = 0; i < fv::g_infoCalls && i < 8; ++i)
            EXPECT_NE(nullptr, std::strstr(fv::g_infoAsked[i], "vlpdusb.sys")) << fv::g_infoAsked[i];

        EXPECT_EQ(c.refuseBuffer ? 0 : 1, fv::g_versionBufferCount);
        for (int i = 0; i < fv::g_versionBufferCount; ++i) {
            bool freed = false;
            for (int j = 0; j < fv::g_freeCount; ++j)
                freed = freed || fv::g_freed[j] == fv::g_versionBuffers[i];
            EXPECT_TRUE(freed) << "the version buffer was not released";
        }
    }
}

class LanguageFlag : public ::testing::Test {
protected:
    // Creates the key for one language id. The data bytes are all 1, which makes a DWORD of
    // 0x01010101; that is none of the expected flags, so the flag must come from the key's name
    // and not from the value.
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
    // The nineteen flags are the single bits 0x1 to 0x40000, each used once.
    struct {
        const char *id;
        uint32_t flag;
    } rows[] = {{"1028", 0x2},     {"2052", 0x4},     {"1030", 0x8},     {"1043", 0x10},    {"1033", 0x1},
                {"1035", 0x20},    {"1036", 0x40},    {"1031", 0x80},    {"1040", 0x100},   {"1041", 0x200},
                {"1042", 0x400},   {"1044", 0x800},   {"1045", 0x1000},  {"1046", 0x2000},  {"2070", 0x4000},
                {"1049", 0x8000},  {"1034", 0x10000}, {"1053", 0x20000}, {"1054", 0x40000}};
    for (const auto &row : rows) {
        // Without it the keys of earlier rows would remain, and one that is probed sooner would
        // hide the row under test.
        moska_test::ScratchLocalMachine own;  // a fresh scratch root per row
        Key(row.id);
        EXPECT_EQ(row.flag, moska::readLanguageFlag()) << row.id;
    }
}

// Only the first key found counts and flags are not combined: Thai and German together give 0x80,
// not 0x40080.
TEST_F(LanguageFlag, ProbeOrderNotBitOrderDecides)
{
    // English (sixth) is probed before German (ninth) and Thai (last).
    Key("1054");
    Key("1031");
    EXPECT_EQ(0x80u, moska::readLanguageFlag());
    Key("1033");
    EXPECT_EQ(0x1u, moska::readLanguageFlag());
}

// Key 0000 is met before 1033 and stops the probe with 0, although a valid English key exists.
TEST_F(LanguageFlag, KeyZeroEndsTheProbe)
{
    Key("0000");
    Key("1033");
    EXPECT_EQ(0u, moska::readLanguageFlag());
}

// Eight bytes do not fit a DWORD, so the English key is skipped as if absent. The probe goes on,
// as the Thai key added afterwards is found.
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
    // 261 characters and the terminator make 262 bytes, one more than the reader accepts.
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
