#pragma once

// What a thread of a watch is started with, and what counts it while it runs.

#include <memory>

namespace moska {

struct WatchState;

struct ThreadStart {
    std::shared_ptr<WatchState> state;
};

// A thread of a watch is counted from before it is created (StartThread)
// until its last statement, so that DllCanUnloadNow never answers S_OK while
// one runs.
class RunningThread {
public:
    RunningThread() = default;
    ~RunningThread();  // takes the thread off ProductWatch::RunningThreads
    RunningThread(const RunningThread &) = delete;
    RunningThread &operator=(const RunningThread &) = delete;
};

}  // namespace moska
