// The rig's command line as a person setting players up by hand meets it.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "sim/rig/rig.h"
#include "tests/support/program_run.h"
#include "tests/support/scenario_file.h"

namespace {

using moskatest::RunProgram;
using moskatest::ScenarioFile;

// MOSKA_SIM_DIR away for the life of the object, for this process and the
// programs it starts.
class SimDirectoryUnset {
public:
    // The value is saved before the variable is deleted, because the destructor has nothing else
    // to restore it from.
    SimDirectoryUnset()
    {
        char value[MAX_PATH * 2];
        DWORD n = GetEnvironmentVariableA("MOSKA_SIM_DIR", value, sizeof value);
        // On success the count leaves out the terminating null, so a value that fits is always
        // below the buffer's 520 bytes; 0 means nothing was read.
        had_ = n > 0 && n < sizeof value;
        if (had_)
            saved_.assign(value, n);
        SetEnvironmentVariableA("MOSKA_SIM_DIR", nullptr);
    }
    // A null value deletes the variable, so one that was absent before is absent again rather than
    // set to an empty text.
    ~SimDirectoryUnset() { SetEnvironmentVariableA("MOSKA_SIM_DIR", had_ ? saved_.c_str() : nullptr); }

private:
    bool had_ = false;
    std::string saved_;
};

// Whatever the rig program left, gone again however the test ends.
struct RemovedAfterwards {
    // The rig runs as a process of its own and what it installs outlasts it, so this process takes
    // it down, even when a failed ASSERT returns early.
    ~RemovedAfterwards() { sim::RemoveScenario(); }
};

// Opening the key is the whole test; its values are not read. The key ends in 1036, the id that
// the first test's scenario lists.
bool LanguageKeyPresent()
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Vantrel Tech\\Software Installed\\Cantor Drivers\\1036", 0,
                      KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

TEST(RigCommandLine, InstallWithoutSimDirectoryNamesWhatToSetAndLeavesThePrefixAlone)
{
    // A scenario already in place, which an install would first remove.
    sim::ScopedScenario installed(sim::ParseScenario("[language]\nids = 1036\n"));
    // Stops here if the key is missing from the start, since the last check would then fail for a
    // reason unrelated to the rig.
    ASSERT_TRUE(LanguageKeyPresent());
    // Declared outside the block so that the result outlives it; the block's end restores the
    // variable before the checks and before the scenario is taken down.
    moskatest::ProgramRun run;
    {
        SimDirectoryUnset unset;
        run = RunProgram("rig.exe", {"install", ScenarioFile("demo.txt")});
    }
    EXPECT_EQ(1u, run.status);
    EXPECT_EQ("", run.out);
    EXPECT_NE(std::string::npos, run.err.find("MOSKA_SIM_DIR is not set")) << run.err;
    EXPECT_NE(std::string::npos, run.err.find("export MOSKA_SIM_DIR=$PWD/build/sim")) << run.err;
    EXPECT_TRUE(LanguageKeyPresent());
}

TEST(RigCommandLine, InstallSaysWhatItInstalledAndRemoveThatItRemoved)
{
    // Stands before the first run to cover the ASSERT below. It also runs after a successful
    // "remove", so the scenario may already be gone by then.
    RemovedAfterwards cleanup;
    const std::string scenario = ScenarioFile("demo.txt");
    moskatest::ProgramRun run = RunProgram("rig.exe", {"install", scenario});
    ASSERT_EQ(0u, run.status) << run.err;
    // The literals are wrapped in std::string because the list's elements must share one type, and
    // the first is a concatenated std::string.
    for (const std::string &line : {"scenario installed from " + scenario,
                                    std::string("6 player(s) on the player driver, 5 of them plugged in"),
                                    std::string("the media service manager double VLPmsMan.dll"),
                                    std::string("the driver package's language: 1036"),
                                    std::string("(version 10) with 4 device(s)"),
                                    std::string("moska_test_certificate.bin"), std::string("moska_test_key.bin")})
        EXPECT_NE(std::string::npos, run.out.find(line)) << line << " not in\n" << run.out;

    run = RunProgram("rig.exe", {"remove"});
    EXPECT_EQ(0u, run.status) << run.err;
    EXPECT_NE(std::string::npos, run.out.find("scenario removed")) << run.out;
}

}  // namespace

// pull, plug and replug count a route's sections from 1; a number that is
// not one, or is out of range, is named; nothing is changed then.
TEST(RigCommandLine, PlugCommandsCountFromOneAndNameAWrongNumber)
{
    RemovedAfterwards removed;
    const std::string file = ScenarioFile("demo.txt");
    // One installation serves all the rows, so their order matters: player 1 is pulled before the
    // row that plugs it in.
    ASSERT_EQ(0u, RunProgram("rig.exe", {"install", file}).status);
    // Status 2 goes with an argument that cannot be read, such as "x2" or "1.5"; status 1 with a
    // well-formed number the scenario lacks, such as 99.
    const struct {
        const char *command, *kind, *number, *gap;
        DWORD status;
        const char *said;
    } rows[] = {
        {"replug", "player", "4", nullptr, 0, "player 4 pulled out and plugged back in 0 ms later"},
        {"replug", "mtp", "2", "5", 0, "device 2 pulled out and plugged back in 5 ms later"},
        {"pull", "player", "1", nullptr, 0, "player pulled 1 out"},
        {"plug", "player", "1", nullptr, 0, "player plugged 1 in"},
        {"pull", "player", "0", nullptr, 2, "rig: N is a number from 1: 0"},
        {"replug", "mtp", "x2", nullptr, 2, "rig: N is a number from 1: x2"},
        {"replug", "mtp", "1", "1.5", 2, "rig: GAP_MS is a number of milliseconds: 1.5"},
        {"replug", "camera", "1", nullptr, 2, "rig: not player or mtp: camera"},
        {"pull", "mtp", "99", nullptr, 1, "has no [mtp_device] 99"},
    };
    for (const auto &row : rows) {
        // A null gap leaves the argument out altogether, and the first row then expects 0 ms; with
        // "5" the command line ends in "mtp 2 5".
        const moskatest::ProgramRun run =
            row.gap ? RunProgram("rig.exe", {row.command, file, row.kind, row.number, row.gap})
                    : RunProgram("rig.exe", {row.command, file, row.kind, row.number});
        EXPECT_EQ(row.status, run.status) << row.command << " " << row.kind << " " << row.number;
        // Success is reported on standard output and complaints on standard error, so the status
        // the row expects picks the text to search.
        const std::string &text = row.status == 0 ? run.out : run.err;
        EXPECT_NE(std::string::npos, text.find(row.said)) << text;
    }
}
