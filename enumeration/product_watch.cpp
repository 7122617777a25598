#include "enumeration/product_watch.h"

#include <windows.h>

#include <atomic>
#include <memory>
#include <new>

#include "enumeration/last_failure.h"
#include "enumeration/watch_callback_mark.h"
#include "enumeration/watch_receiver.h"
#include "enumeration/watch_state.h"
#include "enumeration/watch_teller.h"
#include "enumeration/watch_thread.h"

namespace moska {
namespace {

std::atomic<long> g_runningThreads{0};

// Starts one of the watch's threads with its own reference to the state.
HRESULT StartThread(LPTHREAD_START_ROUTINE routine, const std::shared_ptr<WatchState> &state, DWORD *id)
{
    auto *start = new (std::nothrow) ThreadStart{state};
    if (!start)
        return E_OUTOFMEMORY;
    ++g_runningThreads;  // the thread takes it off as it ends
    SetLastError(0);
    HANDLE thread = CreateThread(nullptr, 0, routine, start, 0, id);
    const HRESULT hr = thread ? S_OK : LastFailure();
    if (thread) {
        CloseHandle(thread);
    } else {
        delete start;
        --g_runningThreads;
    }
    return hr;
}

}  // namespace

RunningThread::~RunningThread() { --g_runningThreads; }

ProductWatch::ProductWatch() { InitializeCriticalSection(&lock_); }

ProductWatch::~ProductWatch()
{
    End();
    DeleteCriticalSection(&lock_);
}

long ProductWatch::RunningThreads() { return g_runningThreads.load(); }

HRESULT ProductWatch::Start(ProductWatchCallback callback, uint32_t context)
{
    if (!callback)
        return E_POINTER;
    std::shared_ptr<WatchState> state;
    try {
        state = std::make_shared<WatchState>();
    } catch (const std::bad_alloc &) {
        return E_OUTOFMEMORY;
    }
    if (!state->valid())
        return LastFailure();
    state->callback = callback;
    state->context = context;

    EnterCriticalSection(&lock_);
    if (state_) {
        LeaveCriticalSection(&lock_);
        return E_UNEXPECTED;
    }
    DWORD receiverId = 0;
    HRESULT hr = StartThread(&ReceivingThread, state, &receiverId);
    if (SUCCEEDED(hr)) {
        WaitForSingleObject(state->ready.get(), INFINITE);
        hr = state->startResult;
    }
    if (SUCCEEDED(hr)) {
        hr = StartThread(&TellingThread, state, &state->tellerId);
        if (FAILED(hr)) {
            state->ending = true;
            SetEvent(state->endEvent.get());
        }
    }
    if (SUCCEEDED(hr))
        state_ = state;
    LeaveCriticalSection(&lock_);
    return hr;
}

HRESULT ProductWatch::End()
{
    EnterCriticalSection(&lock_);
    std::shared_ptr<WatchState> state;
    state.swap(state_);
    LeaveCriticalSection(&lock_);
    if (!state)
        return S_FALSE;
    state->ending = true;
    SetEvent(state->endEvent.get());
    // From this watch's own callback, that callback is the last; from
    // another watch's, waiting could close a circle of watches each waiting
    // for the next. Elsewhere a callback in progress is waited for, and any
    // later one sees ending.
    if (state->tellerId == GetCurrentThreadId() || InCallback())
        return S_OK;
    EnterCriticalSection(&state->callbackLock);
    LeaveCriticalSection(&state->callbackLock);
    return S_OK;
}

WatchTimes ProductWatch::Times()
{
    EnterCriticalSection(&lock_);
    std::shared_ptr<WatchState> state = state_;
    LeaveCriticalSection(&lock_);
    WatchTimes times;
    if (state) {
        EnterCriticalSection(&state->queueLock);
        times = state->times;
        LeaveCriticalSection(&state->queueLock);
    }
    return times;
}

}  // namespace moska
