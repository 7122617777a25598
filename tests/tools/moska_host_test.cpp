/*
 * Installs the demo scenario, runs the host as a child process and searches its printed text for
 * expected values. The scenario must be in place before the host starts; RunHost returns only
 * after a started host has exited, so removing it afterwards does not disturb the run. It is
 * removed before the checks.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "sim/rig/rig.h"

namespace {

std::string ScenarioFile(const char *name)
{
    std::string path = std::string("Z:") + MOSKA_SOURCE_DIR + "/sim/scenarios/" + name;
    for (char &c : path)
        if (c == '/')
            c = '\\';
    return path;
}

// Runs moska_host.exe from this program's folder and returns what it printed.
std::string RunHost()
{
    char exe[MAX_PATH];
    GetModuleFileNameA(nullptr, exe, sizeof exe);
    // Keeps the folder part of this program's path, up to but not including the last backslash.
    std::string command = std::string(exe, std::strrchr(exe, '\\')) + "\\moska_host.exe";

    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE read = nullptr, write = nullptr;
    if (!CreatePipe(&read, &write, &sa, 0))
        return "";
    // The child inherits only the write end of the pipe.
    SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOA si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = write;
    si.hStdError = write;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    PROCESS_INFORMATION pi{};
    BOOL started = CreateProcessA(nullptr, &command[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
    // This copy must be closed before reading: while it stays open, ReadFile would not see the end
    // of the pipe after the child exits.
    CloseHandle(write);
    std::string out;
    if (started) {
        char buffer[4096];
        DWORD n;
        // Reads to the end before waiting, because a child blocked on a full pipe would never
        // exit.
        while (ReadFile(read, buffer, sizeof buffer, &n, nullptr) && n > 0)
            out.append(buffer, n);
        WaitForSingleObject(pi.hProcess, INFINITE);
        CloseHandle(pi.hProcess);
        CloseHandle(pi.hThread);
    }
    CloseHandle(read);
    return out;
}

TEST(MoskaHost, PrintsTheDemoScenariosDriverSideAndRecords)
{
    sim::InstallScenarioFile(ScenarioFile("demo.txt"));
    std::string out = RunHost();
    sim::RemoveScenario();

    EXPECT_NE(std::string::npos, out.find("instance ID USB\\VID_0F3A&PID_4999\\UNKNOWN01")) << out;
    EXPECT_NE(std::string::npos, out.find("6 device(s)")) << out;
    EXPECT_NE(std::string::npos, out.find("unique ID 5a5a5a5a000000001111111122222222")) << out;
    // Together with the next check, this fixes 4 as a printed record number and rules out 5.
    EXPECT_NE(std::string::npos, out.find("record 4")) << out;
    EXPECT_EQ(std::string::npos, out.find("record 5")) << out;
    EXPECT_NE(std::string::npos, out.find("pszProductName   Vantrel Lumo Corso")) << out;
    EXPECT_NE(std::string::npos, out.find("driverVersion    5.12.3 (cbSize 16)")) << out;
    EXPECT_NE(std::string::npos, out.find("dwLanguage       0x00040")) << out;
}

}  // namespace
