// The media service manager double reads its device list once and again only
// when the file changes: these show that a list rewritten while the double is
// loaded is served at once, even when the rewrite keeps the file's size and
// write time, that it finds settings as GetPrivateProfileString finds them,
// that a query keeps the devices it began with while the list changes, that
// callers on several threads each get their own answers, and that its log can
// be read and taken away between sessions.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "sim/rig/pmsman_part.h"
#include "sim/rig/rig.h"
#include "tests/driver_route/pmsman_log.h"
#include "tests/support/file_rewrite.h"

namespace {

using Log = std::vector<std::string>;

struct PmsBlock {
    int32_t deviceNumber;
    int32_t reserved;
};
typedef int32_t(__cdecl *PmsCommand)(int32_t, PmsBlock *, intptr_t);

std::string IniPath() { return sim::PmsManSettingsPath(); }

using moskatest::WriteText;

// The double as the bridge reaches it: loaded by full path from the system
// folder, one command block for every command.
class Manager {
public:
    Manager()
    {
        module_ = LoadLibraryA((moska_test::SystemFolder() + "\\VLPmsMan.dll").c_str());
        if (module_)
            command_ = reinterpret_cast<PmsCommand>(
                reinterpret_cast<void (*)()>(GetProcAddress(module_, "VLPmsManCommand1")));
    }
    ~Manager()
    {
        if (module_)
            FreeLibrary(module_);
    }
    Manager(const Manager &) = delete;
    Manager &operator=(const Manager &) = delete;
    bool loaded() const { return command_ != nullptr; }

    // Commands for the manager as a whole leave the block's device number
    // as it was, as the bridge does.
    int32_t send(int32_t command, intptr_t argument = 0) { return command_(command, &block_, argument); }
    int32_t send(int32_t command, int32_t device, intptr_t argument)
    {
        block_.deviceNumber = device;
        return command_(command, &block_, argument);
    }
    int32_t count()
    {
        int32_t n = -1;
        EXPECT_EQ(0, send(3, reinterpret_cast<intptr_t>(&n)));
        return n;
    }
    uint32_t firmware(int32_t device)
    {
        uint8_t info[60] = {};
        EXPECT_EQ(0, send(6, device, reinterpret_cast<intptr_t>(info)));
        return uint32_t(info[16]) | uint32_t(info[17]) << 8 | uint32_t(info[18]) << 16 | uint32_t(info[19]) << 24;
    }
    // Result of the device information command, the block thrown away.
    int32_t deviceInfoResult(int32_t device)
    {
        uint8_t info[60] = {};
        return send(6, device, reinterpret_cast<intptr_t>(info));
    }
    // The path by the two-call protocol; "(none)" when the device has none.
    std::string path(int32_t device)
    {
        struct {
            uint32_t *length;
            char *buffer;
        } pair;
        uint32_t length = 0;
        pair.length = &length;
        pair.buffer = nullptr;
        if (send(238, device, reinterpret_cast<intptr_t>(&pair)) != 0)
            return "(none)";
        std::vector<char> text(length + 1, 0);
        pair.buffer = text.data();
        if (send(238, device, reinterpret_cast<intptr_t>(&pair)) != 0)
            return "(none)";
        return std::string(text.data(), length < text.size() ? length : text.size() - 1);
    }

private:
    HMODULE module_ = nullptr;
    PmsCommand command_ = nullptr;
    PmsBlock block_{0, 0};
};

class PmsManDouble : public ::testing::Test {
protected:
    void SetUp() override
    {
        sim::InstallScenario(sim::ParseScenario(
            "[pmsman]\n"
            "[player]\ninstance = USB\\VID_0f3a&PID_411E\\DBL001\nfirmware = 0x01020304\n"
            "[player]\ninstance = USB\\VID_0f3a&PID_4136\\DBL002\nfirmware = 0x05060708\n"));
        moska_test::ClearPmsManLog();
    }
    void TearDown() override { sim::RemoveScenario(); }
};

TEST_F(PmsManDouble, DeviceListRewrittenWhileLoadedIsServedAtOnce)
{
    Manager manager;
    ASSERT_TRUE(manager.loaded());
    ASSERT_EQ(0, manager.send(1));
    EXPECT_EQ(2, manager.count());
    WriteText(IniPath(), "[manager]\r\n[device1]\r\npath = a\r\n[device2]\r\npath = b\r\n[device3]\r\npath = c\r\n");
    EXPECT_EQ(3, manager.count());
    EXPECT_EQ("c", manager.path(3));
    DeleteFileA(IniPath().c_str());
    EXPECT_EQ(0, manager.count()) << "no list: no devices";
    manager.send(2);
}

// A rewrite within one tick of the file system's clock leaves size and
// write time as they were; only the content tells.
TEST_F(PmsManDouble, RewriteOfTheSameSizeAndWriteTimeIsSeen)
{
    const std::string before = "[device1]\r\npath = a\r\nfirmware = 0x01020304\r\n";
    const std::string after = "[device1]\r\npath = a\r\nfirmware = 0x01020305\r\n";
    WriteText(IniPath(), before);
    Manager manager;
    ASSERT_TRUE(manager.loaded());
    ASSERT_EQ(0, manager.send(1));
    EXPECT_EQ(0x01020304u, manager.firmware(1));
    ASSERT_TRUE(moskatest::RewriteKeepingWriteTime(IniPath(), after));
    EXPECT_EQ(0x01020305u, manager.firmware(1));
    manager.send(2);
}

// Wine's own reading of the same text is the reference: the double must find
// what GetPrivateProfileString finds, and count the devices that have a path
// from 1 on without a gap.
TEST_F(PmsManDouble, SettingsAreFoundAsGetPrivateProfileStringFindsThem)
{
    const char *const cases[] = {
        "[device1]\r\npath = \\\\?\\usb#one\r\n",
        "[DEVICE1]\r\nPATH=upper case names\r\n",
        "[device1]\npath = unix line ends\n[device2]\npath = second\n",
        "[device1]\r\npath = \"quoted value\"\r\n",
        "[device1]\r\npath = 'single quoted'\r\n",
        "[device1]\r\npath = \"only opening quote\r\n",
        "  [device1]  \r\n\t path \t=\t spaced out \t\r\n",
        "[device1]\r\npath = first\r\npath = second\r\n",
        "[device1]\r\npath = first section\r\n[device1]\r\npath = second section\r\n",
        "path = before any section\r\n[device1]\r\npath = after\r\n",
        "[device1] trailing text\r\npath = header with more\r\n",
        "[device1]\r\npath =\r\n",
        "[device1]\r\npath\r\n",
        "[device1]\r\npath\r\npath = after a bare name\r\n",
        "[device1\r\npath = no closing bracket\r\n",
        "[device2]\r\npath = a gap before it\r\n",
        "[device1]\r\npath = x\r\n[device3]\r\npath = after a gap\r\n",
        "[device01]\r\npath = leading zero\r\n",
        "[manager]\r\ncount = 7\r\n[device1]\r\npath = x\r\n",
        "",
    };
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    int index = 0;
    for (const char *text : cases) {
        // Each case in a file of its own for the reference, so that Wine's
        // cache of profile files cannot answer from an earlier case.
        std::string reference = std::string(temp) + "pmsman-reference-" + std::to_string(GetCurrentProcessId()) +
                                "-" + std::to_string(index++) + ".ini";
        WriteText(reference, text);
        WriteText(IniPath(), text);
        auto profile = [&](const char *section, const char *key, std::string *value) {
            char v[1024];
            GetPrivateProfileStringA(section, key, "\x01", v, sizeof v, reference.c_str());
            if (v[0] == '\x01' && v[1] == '\0')
                return false;
            *value = v;
            return true;
        };
        int expectedCount = 0;
        std::string ignored;
        while (profile(("device" + std::to_string(expectedCount + 1)).c_str(), "path", &ignored))
            ++expectedCount;
        std::string count;
        if (profile("manager", "count", &count))
            expectedCount = int(std::strtoul(count.c_str(), nullptr, 0));
        std::string path;
        bool hasPath = profile("device1", "path", &path);

        Manager manager;
        ASSERT_TRUE(manager.loaded());
        EXPECT_EQ(expectedCount, manager.count()) << text;
        EXPECT_EQ(hasPath ? path : "(none)", manager.path(1)) << text;
        DeleteFileA(reference.c_str());
    }
}

TEST_F(PmsManDouble, LogIsReadableDuringASessionAndCanGoBetweenSessions)
{
    Manager manager;
    ASSERT_TRUE(manager.loaded());
    manager.send(1);
    manager.count();
    EXPECT_EQ((Log{"1 0", "3 0"}), moska_test::PmsManLog());
    manager.send(2);
    EXPECT_EQ((Log{"1 0", "3 0", "2 0"}), moska_test::PmsManLog());
    // Still loaded, but the session is over: the log is nobody's.
    EXPECT_TRUE(DeleteFileA(moska_test::PmsManLogPath().c_str())) << GetLastError();
    manager.send(1);
    manager.firmware(2);
    manager.send(2);
    EXPECT_EQ((Log{"1 0", "6 2", "2 2"}), moska_test::PmsManLog());
}

// Begin queries (246) to end queries (247): the caller walks the devices as
// they were at 246. One unplugged meanwhile answers "no such device"; the
// others keep their numbers. After 247 the list is the file's again.
TEST_F(PmsManDouble, QueryKeepsTheDevicesItBeganWithWhileTheListChanges)
{
    WriteText(IniPath(), "[device1]\r\npath = a\r\nfirmware = 1\r\n[device2]\r\npath = b\r\nfirmware = 2\r\n");
    Manager manager;
    ASSERT_TRUE(manager.loaded());
    ASSERT_EQ(0, manager.send(1));
    ASSERT_EQ(0, manager.send(246));
    EXPECT_EQ(2, manager.count());
    // Device a unplugged: b is now the first and only device of the file.
    WriteText(IniPath(), "[device1]\r\npath = b\r\nfirmware = 2\r\n");
    EXPECT_EQ(2, manager.count());
    EXPECT_EQ("(none)", manager.path(1));
    EXPECT_EQ(0x57, manager.deviceInfoResult(1)) << "device a has gone";
    EXPECT_EQ("b", manager.path(2));
    EXPECT_EQ(2u, manager.firmware(2));
    // Plugged again, with another firmware: reachable again, as it was at 246.
    WriteText(IniPath(), "[device1]\r\npath = b\r\nfirmware = 2\r\n[device2]\r\npath = a\r\nfirmware = 9\r\n");
    EXPECT_EQ("a", manager.path(1));
    EXPECT_EQ(1u, manager.firmware(1));
    ASSERT_EQ(0, manager.send(247));
    EXPECT_EQ(2, manager.count());
    EXPECT_EQ("b", manager.path(1));
    EXPECT_EQ(9u, manager.firmware(2));
    manager.send(2);
}

// A failure of the whole manager reaches a query already under way, and
// goes again as soon as the file says so.
TEST_F(PmsManDouble, ManagerFailureHoldsAtOnceInsideAQuery)
{
    const std::string list = "[device1]\r\npath = a\r\nfirmware = 1\r\n";
    WriteText(IniPath(), "[manager]\r\n" + list);
    Manager manager;
    ASSERT_TRUE(manager.loaded());
    ASSERT_EQ(0, manager.send(1));
    ASSERT_EQ(0, manager.send(246));
    EXPECT_EQ(0, manager.deviceInfoResult(1));
    WriteText(IniPath(), "[manager]\r\nfail.6 = 0x1f\r\n" + list);
    EXPECT_EQ(0x1f, manager.deviceInfoResult(1));
    WriteText(IniPath(), "[manager]\r\n" + list);
    EXPECT_EQ(0, manager.deviceInfoResult(1));
    manager.send(247);
    manager.send(2);
}

// Hosts on several threads with a bridge each: every caller's query is its
// own, every command is logged whole, and the log is let go when the last
// session closes.
TEST_F(PmsManDouble, CallersOnSeveralThreadsEachGetTheirOwnQuery)
{
    const int kThreads = 4, kRounds = 50;
    const std::string firstPath = "\\\\?\\usb#vid_0f3a&pid_411e#dbl001#{3c8d1e5a-92f4-4b67-a0d3-5e6f7b8c9d01}";
    Manager keep;  // the double stays loaded after the threads' bridges are gone
    ASSERT_TRUE(keep.loaded());
    std::vector<int> wrong(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t, &wrong, &firstPath] {
            Manager manager;
            for (int round = 0; round < kRounds && manager.loaded(); ++round) {
                manager.send(1);
                manager.send(246);
                if (manager.count() != 2 || manager.path(1) != firstPath || manager.firmware(2) != 0x05060708u)
                    ++wrong[t];
                manager.send(247);
                manager.send(2);
            }
            if (!manager.loaded())
                ++wrong[t];
        });
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_EQ(std::vector<int>(kThreads, 0), wrong);
    const Log log = moska_test::PmsManLog();
    // Per round: open, begin, count, two path calls, device information, end, close.
    EXPECT_EQ(size_t(kThreads * kRounds * 8), log.size());
    for (const std::string &line : log) {
        int command = -1, device = -1;
        char rest = 0;
        EXPECT_EQ(2, std::sscanf(line.c_str(), "%d %d%c", &command, &device, &rest)) << line;
        EXPECT_TRUE(device >= 0 && device <= 2) << line;
    }
    EXPECT_TRUE(DeleteFileA(moska_test::PmsManLogPath().c_str())) << "every session is over: " << GetLastError();
}

}  // namespace
