// The host of the Windows SDK compiler's ABI whose callbacks raise a
// structured exception (seh_host.cpp), run once per callback and route over
// players of both routes: after each run its own checks have passed (the
// manager is unloaded, the thread can enter the multithreaded apartment) and
// the doubles' logs show every session it opened closed again. Then what an
// exception raised again inside the clean-up leaves.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "sim/rig/rig.h"
#include "tests/driver_route/pmsman_log.h"
#include "tests/mtp_route/mdm_scenario.h"
#include "tests/support/program_run.h"

namespace {

// Each route passes over a device before it reports one, so that a decision
// callback raises inside the route's walk and a record callback after it.
std::string Players(bool credentials)
{
    return std::string("[pmsman]\n"
                       "[player]\ninstance = USB\\VID_0f3a&PID_4999\\UNKNOWN1\n"
                       "[player]\ninstance = USB\\VID_0f3a&PID_4136\\CORSO1\n"
                       "[mdm]\nversion = 10\nprotocols = 2\naccept_seed = 7\n") +
           (credentials ? "[credentials]\nseed = 7\n" : "") +
           mdmtest::Device("Other Player", "OTHER1", "1.0", "Other Audio Inc") +
           mdmtest::Device("Vantrel Lumo Mira", "MIRA1");
}

struct Case {
    const char *method, *callback, *route;
    bool credentials;  // without them the decision comes while the session is half open
};

std::vector<std::string> Opened(const std::vector<std::string> &log, const char *command)
{
    std::vector<std::string> lines;
    for (const std::string &line : log)
        if (line.compare(0, std::strlen(command) + 1, std::string(command) + " ") == 0)
            lines.push_back(line);
    return lines;
}

TEST(SehHost, AStructuredExceptionFromAnyCallbackLeavesNoSessionManagerOrApartmentBehind)
{
    const Case cases[] = {
        {"enumerate", "record", "driver", true}, {"enumerate", "record", "mtp", true},
        {"explain", "record", "driver", true},   {"explain", "record", "mtp", true},
        {"explain", "decision", "driver", true}, {"explain", "decision", "mtp", true},
        {"explain", "decision", "mtp", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.callback + " " + c.route +
                     (c.credentials ? "" : " without credentials"));
        sim::ScopedScenario scenario(sim::ParseScenario(Players(c.credentials)));
        moska_test::ClearPmsManLog();
        DeleteFileA(sim::MdmDoubleCallLogPath().c_str());
        moskatest::ProgramRun run = moskatest::RunProgram("seh_host.exe", {c.method, c.callback, c.route});
        EXPECT_NE(std::string::npos, run.out.find("raised 1, caught around the method")) << run.out;
        EXPECT_NE(std::string::npos, run.out.find("\r\n0 failed checks\r\n")) << run.out;
        EXPECT_EQ(0u, run.status) << run.out << run.err;

        // Two passes ran (the first ended by the exception): each manager
        // opened was closed (command 2), each device manager created was
        // destroyed, and so was every enumeration and every device they
        // handed over.
        const std::vector<std::string> commands = moska_test::PmsManLog();
        EXPECT_EQ(2u, Opened(commands, "1").size());
        EXPECT_EQ(Opened(commands, "1").size(), Opened(commands, "2").size());
        const std::string calls = mdmtest::CallLog();
        EXPECT_LE(1, mdmtest::Count(calls, "CreateInstance")) << calls;
        EXPECT_EQ(mdmtest::Count(calls, "CreateInstance"), mdmtest::Count(calls, "manager destroyed")) << calls;
        EXPECT_EQ(mdmtest::Count(calls, "EnumDevices2"), mdmtest::Count(calls, "enumerator destroyed")) << calls;
        EXPECT_EQ(mdmtest::Count(calls, "QueryInterface IWMDMDevice3"), mdmtest::Count(calls, "0 destroyed") +
                                                                             mdmtest::Count(calls, "1 destroyed"))
            << calls;
    }
}

// The same exception raised again by the clean-up's first call out of the
// module, while the unwind runs it: the host still catches it around the
// method, and the clean-up's later steps are not run.
TEST(SehHost, ANestedExceptionInTheCleanUpLeavesItsLaterStepsUndone)
{
    const Case cases[] = {
        {"enumerate", "record", "driver", true}, {"explain", "decision", "driver", true},
        {"enumerate", "record", "mtp", true},    {"explain", "decision", "mtp", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.callback + " " + c.route + " nested");
        sim::ScopedScenario scenario(sim::ParseScenario(Players(c.credentials)));
        moska_test::ClearPmsManLog();
        moskatest::ProgramRun run = moskatest::RunProgram("seh_host.exe", {c.method, c.callback, c.route, "nested"});
        EXPECT_NE(std::string::npos, run.out.find("raised 2, caught around the method")) << run.out;
        EXPECT_NE(std::string::npos, run.out.find("\r\n0 failed checks\r\n")) << run.out;  // a second pass ran
        EXPECT_EQ(0u, run.status) << run.out << run.err;
        const std::vector<std::string> commands = moska_test::PmsManLog();
        if (std::strcmp(c.route, "driver") == 0) {
            // The end of queries raised: the first pass's manager was neither
            // closed nor unloaded. Its thread's COM state is as it was.
            EXPECT_NE(std::string::npos, run.out.find("VLPmsMan.dll still loaded")) << run.out;
            EXPECT_EQ(2u, Opened(commands, "1").size());
            EXPECT_EQ(1u, Opened(commands, "2").size());
            EXPECT_EQ(std::string::npos, run.out.find("gives 0x80010106")) << run.out;
        } else {
            // CoUninitialize raised: the thread stays in the single-threaded
            // apartment the route entered, and cannot enter the multithreaded one.
            EXPECT_NE(std::string::npos, run.out.find("VLPmsMan.dll not loaded")) << run.out;
            EXPECT_EQ(Opened(commands, "1").size(), Opened(commands, "2").size());
            EXPECT_NE(std::string::npos, run.out.find("CoInitializeEx(MTA) gives 0x80010106")) << run.out;
        }
    }
}

}  // namespace
