#pragma once

// A device command run on a thread of its own, as a host's worker thread
// runs it, so that a test can act while the command waits on a request the
// player holds.

#include <windows.h>

#include <functional>
#include <thread>

#include "tests/device_access/sim_player.h"

namespace sim_test {

class CommandThread {
public:
    CommandThread(SimPlayer &player, std::function<int()> command)
        : player_(player), done_(CreateEventA(nullptr, TRUE, FALSE, nullptr))
    {
        thread_ = std::thread([this, command] {
            result_ = command();
            error_ = GetLastError();
            SetEvent(done_);
        });
    }

    // A test that stops early must not leave the command waiting for ever:
    // pulling the player fails whatever it still holds.
    ~CommandThread()
    {
        if (!finished(0))
            player_.pull();
        thread_.join();
        CloseHandle(done_);
    }

    CommandThread(const CommandThread &) = delete;
    CommandThread &operator=(const CommandThread &) = delete;

    // True once the command has returned; waits up to the bound for it.
    bool finished(DWORD milliseconds) { return WaitForSingleObject(done_, milliseconds) == WAIT_OBJECT_0; }

    // The command's result and the thread's last error right after it.
    int result() const { return result_; }
    DWORD error() const { return error_; }

private:
    SimPlayer &player_;
    HANDLE done_;
    int result_ = 99;
    DWORD error_ = 0;
    std::thread thread_;
};

}  // namespace sim_test
