#pragma once

// The second process of the device access tests: device_access_peer from this
// program's folder, which opens its own channel on a player and, once told to
// go, runs command 0400 a number of times, each time checking that the reply
// carries its own REF. Its exit code is 0 when every reply was its own.

#include <windows.h>

#include <string>

#include "tests/support/program_run.h"

namespace sim_test {

class PeerProcess {
public:
    PeerProcess(const std::string &devicePath, int rounds, const char *ref4)
    {
        std::string event = "moska_da_peer_" + std::to_string(GetCurrentProcessId()) + "_" +
                            std::to_string(reinterpret_cast<ULONG_PTR>(this));
        start_ = CreateEventA(nullptr, TRUE, FALSE, event.c_str());
        if (!start_)
            return;
        std::string command = moskatest::Quote(moskatest::ProgramFolder() + "\\device_access_peer.exe") + " " +
                              moskatest::Quote(devicePath) + " " + std::to_string(rounds) + " " + ref4 + " " +
                              event;
        STARTUPINFOA si{};
        si.cb = sizeof(si);
        PROCESS_INFORMATION pi{};
        if (!CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
            return;
        CloseHandle(pi.hThread);
        process_ = pi.hProcess;
    }

    ~PeerProcess()
    {
        if (process_) {
            kill();
            CloseHandle(process_);
        }
        if (start_)
            CloseHandle(start_);
    }

    PeerProcess(const PeerProcess &) = delete;
    PeerProcess &operator=(const PeerProcess &) = delete;

    bool started() const { return process_ != nullptr; }

    // The peer waits for this (up to 10 s) after opening its channel.
    void go() { SetEvent(start_); }

    // The exit code, or STILL_ACTIVE if the peer has not ended within the
    // bound (which is a failure of the test, never a figure).
    DWORD finish(DWORD milliseconds = 60000)
    {
        if (WaitForSingleObject(process_, milliseconds) != WAIT_OBJECT_0)
            return STILL_ACTIVE;
        DWORD code = STILL_ACTIVE;
        GetExitCodeProcess(process_, &code);
        return code;
    }

    // Ends the peer at once, wherever it is, as a user or the system killing
    // a program does; returns once it is gone.
    void kill()
    {
        if (WaitForSingleObject(process_, 0) == WAIT_OBJECT_0)
            return;
        TerminateProcess(process_, 9);
        WaitForSingleObject(process_, INFINITE);
    }

private:
    HANDLE start_ = nullptr;
    HANDLE process_ = nullptr;
};

}  // namespace sim_test
