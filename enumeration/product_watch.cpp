#include "enumeration/product_watch.h"

#include <dbt.h>
#include <objbase.h>

#include <atomic>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "driver_route/player_interface_class.h"
#include "enumeration/enumeration_pass.h"
#include "enumeration/watch_look.h"
#include "enumeration/watched_player.h"
#include "mtp_route/mdm_notification_link.h"
#include "mtp_route/wmdm_interfaces.h"
#include "platform/kernel_handle.h"

namespace moska {
namespace {

enum RouteIndex { kDriver = 0, kMtp = 1, kRouteCount = 2 };

std::atomic<long> g_runningThreads{0};

// Set on a thread while it runs a watch's callback: an End from there must
// not wait for another watch's callback, which may be waiting for this one.
// One index for the module's life (the module is never unloaded).
DWORD CallbackSlot()
{
    static const DWORD slot = TlsAlloc();
    return slot;
}

bool InCallback() { return CallbackSlot() != TLS_OUT_OF_INDEXES && TlsGetValue(CallbackSlot()) != nullptr; }

void MarkInCallback(bool in)
{
    if (CallbackSlot() != TLS_OUT_OF_INDEXES)
        TlsSetValue(CallbackSlot(), in ? reinterpret_cast<void *>(1) : nullptr);
}

double Ms(LONGLONG ticks)
{
    static const LONGLONG frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f.QuadPart;
    }();
    return double(ticks) * 1000.0 / double(frequency);
}

LONGLONG Ticks()
{
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return t.QuadPart;
}

// A platform call that failed: its last error, or E_FAIL when it set none.
HRESULT LastFailure()
{
    const DWORD error = GetLastError();
    return error ? HRESULT_FROM_WIN32(error) : E_FAIL;
}

std::string Narrow(const wchar_t *text, UINT codePage)
{
    if (!text || !*text)
        return std::string();
    const int n = WideCharToMultiByte(codePage, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1)
        return std::string();
    std::string out(size_t(n - 1), '\0');
    WideCharToMultiByte(codePage, 0, text, -1, &out[0], n, nullptr, nullptr);
    return out;
}

// What the platform said of one device: the route, whether it left, and
// its name (the interface path, the canonical name); an empty name asks for
// a look at the whole route.
struct Notice {
    RouteIndex route;
    bool removal;
    std::string name;
    LONGLONG queued;
};

}  // namespace

struct WatchState {
    ProductWatchCallback callback = nullptr;
    uint32_t context = 0;
    std::atomic<bool> ending{false};
    KernelHandle endEvent{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    KernelHandle ready{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    KernelHandle noticed{CreateEventW(nullptr, FALSE, FALSE, nullptr)};
    KernelHandle relink{CreateEventW(nullptr, FALSE, FALSE, nullptr)};
    HRESULT startResult = E_FAIL;
    DWORD tellerId = 0;
    std::atomic<bool> mdmLinked{false};

    CRITICAL_SECTION queueLock;
    std::vector<Notice> queue;  // under queueLock
    // Held while a callback runs: End takes it to wait for one in progress.
    CRITICAL_SECTION callbackLock;
    WatchTimes times;  // under queueLock

    WatchState()
    {
        InitializeCriticalSection(&queueLock);
        InitializeCriticalSection(&callbackLock);
    }
    ~WatchState()
    {
        DeleteCriticalSection(&callbackLock);
        DeleteCriticalSection(&queueLock);
    }
    bool valid() const { return endEvent.valid() && ready.valid() && noticed.valid() && relink.valid(); }

    void Add(RouteIndex route, bool removal, std::string name)
    {
        const LONGLONG now = Ticks();
        EnterCriticalSection(&queueLock);
        times.lastNotice = now;
        try {
            queue.push_back(Notice{route, removal, std::move(name), now});
        } catch (const std::bad_alloc &) {
            // Without room for the notice, the whole route is looked at.
            lost[route] = true;
        }
        LeaveCriticalSection(&queueLock);
        SetEvent(noticed.get());
    }

    bool lost[kRouteCount] = {false, false};  // under queueLock
};

namespace {

const wchar_t kWindowClass[] = L"MoskaProductWatch";

HMODULE ThisModule()
{
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&ThisModule), &module);
    return module;
}

class DeviceNotification {
public:
    explicit DeviceNotification(HDEVNOTIFY h) : h_(h) {}
    ~DeviceNotification()
    {
        if (h_)
            UnregisterDeviceNotification(h_);
    }
    DeviceNotification(const DeviceNotification &) = delete;
    DeviceNotification &operator=(const DeviceNotification &) = delete;
    bool valid() const { return h_ != nullptr; }

private:
    HDEVNOTIFY h_;
};

class MessageWindow {
public:
    explicit MessageWindow(HWND h) : h_(h) {}
    ~MessageWindow()
    {
        if (h_)
            DestroyWindow(h_);
    }
    MessageWindow(const MessageWindow &) = delete;
    MessageWindow &operator=(const MessageWindow &) = delete;
    HWND get() const { return h_; }

private:
    HWND h_;
};

// A thread of a watch is counted from before it is created (StartThread)
// until its last statement, so that DllCanUnloadNow never answers S_OK while
// one runs.
class RunningThread {
public:
    RunningThread() = default;
    ~RunningThread() { --g_runningThreads; }
    RunningThread(const RunningThread &) = delete;
    RunningThread &operator=(const RunningThread &) = delete;
};

// The receiving thread's life: its window, the driver's notifications, the
// device manager's link, and a loop that only queues what they say.
class Receiver final : public MdmMessageReceiver {
public:
    explicit Receiver(WatchState &state) : state_(state) {}

    HRESULT Open()
    {
        WNDCLASSEXW wc = {};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = &WindowProc;
        wc.hInstance = ThisModule();
        wc.lpszClassName = kWindowClass;
        // The class stays registered for the module's life: the module is
        // never unloaded, and a later watch finds it in place.
        SetLastError(0);
        if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
            return LastFailure();
        SetLastError(0);
        window_.reset(new (std::nothrow) MessageWindow(
            CreateWindowExW(0, kWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr)));
        if (!window_)
            return E_OUTOFMEMORY;
        if (!window_->get())
            return LastFailure();
        SetWindowLongPtrW(window_->get(), GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));

        DEV_BROADCAST_DEVICEINTERFACE_W filter = {};
        filter.dbcc_size = sizeof filter;
        filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
        filter.dbcc_classguid = kPlayerInterfaceClass;
        SetLastError(0);
        driverNotification_.reset(new (std::nothrow) DeviceNotification(
            RegisterDeviceNotificationW(window_->get(), &filter, DEVICE_NOTIFY_WINDOW_HANDLE)));
        if (!driverNotification_)
            return E_OUTOFMEMORY;
        if (!driverNotification_->valid())
            return LastFailure();
        Link();
        return S_OK;
    }

    void Run()
    {
        HANDLE waits[2] = {state_.endEvent.get(), state_.relink.get()};
        while (!state_.ending) {
            const DWORD woken = MsgWaitForMultipleObjectsEx(2, waits, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
            if (woken == WAIT_OBJECT_0 || state_.ending)
                break;
            if (woken == WAIT_OBJECT_0 + 1 && !mdmLink_)
                Link();
            const DWORD started = GetTickCount();
            MSG msg;
            while (!state_.ending && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
                DispatchMessageW(&msg);
            // This thread does nothing that takes long, but a machine can
            // keep it from running: what the platform could not hand over
            // meanwhile is gone, so both routes are looked at again.
            if (GetTickCount() - started >= kWatchStallMs) {
                state_.Add(kDriver, false, std::string());
                state_.Add(kMtp, false, std::string());
            }
        }
        // Unadvised while the thread's COM still stands.
        mdmLink_.reset();
        state_.mdmLinked = false;
    }

    void DeviceMessage(DWORD type, const wchar_t *name) noexcept override
    {
        std::string key;
        try {
            key = Narrow(name, CP_UTF8);
        } catch (const std::bad_alloc &) {
        }
        state_.Add(kMtp, type == WMDM_MSG_DEVICE_REMOVAL, std::move(key));
    }

private:
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
    {
        auto *self = reinterpret_cast<Receiver *>(GetWindowLongPtrW(window, GWLP_USERDATA));
        if (self && message == WM_DEVICECHANGE) {
            self->DeviceChange(wParam, lParam);
            return TRUE;
        }
        return DefWindowProcW(window, message, wParam, lParam);
    }

    void DeviceChange(WPARAM event, LPARAM data)
    {
        if (event != DBT_DEVICEARRIVAL && event != DBT_DEVICEREMOVECOMPLETE)
            return;
        const auto *header = reinterpret_cast<const DEV_BROADCAST_HDR *>(data);
        if (!header || header->dbch_devicetype != DBT_DEVTYP_DEVICEINTERFACE)
            return;
        const auto *iface = reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_W *>(header);
        if (!IsEqualGUID(iface->dbcc_classguid, kPlayerInterfaceClass))
            return;
        // The name is within the size the header gives; a name that is not
        // asks for a look at the whole route.
        std::string path;
        const size_t offset = offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name);
        if (header->dbch_size > offset) {
            const size_t units = (header->dbch_size - offset) / sizeof(wchar_t);
            if (wmemchr(iface->dbcc_name, L'\0', units)) {
                try {
                    path = Narrow(iface->dbcc_name, CP_ACP);
                } catch (const std::bad_alloc &) {
                    path.clear();
                }
            }
        }
        state_.Add(kDriver, event == DBT_DEVICEREMOVECOMPLETE, std::move(path));
    }

    void Link()
    {
        mdmLink_.reset(new (std::nothrow) MdmNotificationLink(*this));
        if (mdmLink_ && !mdmLink_->linked())
            mdmLink_.reset();
        state_.mdmLinked = mdmLink_ != nullptr;
    }

    WatchState &state_;
    std::unique_ptr<MessageWindow> window_;
    std::unique_ptr<DeviceNotification> driverNotification_;
    std::unique_ptr<MdmNotificationLink> mdmLink_;
};

// The telling thread's life: the players told of per route, with the key of
// each, and the loop that turns notices into looks and callbacks.
class Teller {
public:
    explicit Teller(WatchState &state) : state_(state) {}

    void Run()
    {
        // The first look at both routes: what is present now arrives.
        wholeDue_[kDriver] = wholeDue_[kMtp] = true;
        HANDLE waits[2] = {state_.endEvent.get(), state_.noticed.get()};
        std::vector<Notice> notices;
        while (!state_.ending) {
            DWORD wait = INFINITE;
            const DWORD now = GetTickCount();
            bool dueNow = false;
            for (int i = 0; i < kRouteCount; ++i) {
                if (wholeDue_[i])
                    dueNow = true;
                else if (retrying_[i]) {
                    const DWORD left = int32_t(retryAt_[i] - now) > 0 ? retryAt_[i] - now : 0;
                    wait = left < wait ? left : wait;
                }
            }
            if (!dueNow && WaitForMultipleObjects(2, waits, FALSE, wait) == WAIT_OBJECT_0)
                break;
            if (state_.ending)
                break;
            EnterCriticalSection(&state_.queueLock);
            notices.swap(state_.queue);
            for (int i = 0; i < kRouteCount; ++i) {
                wholeDue_[i] = wholeDue_[i] || state_.lost[i];
                state_.lost[i] = false;
            }
            LeaveCriticalSection(&state_.queueLock);
            const DWORD at = GetTickCount();
            for (int i = 0; i < kRouteCount; ++i)
                if (retrying_[i] && int32_t(retryAt_[i] - at) <= 0)
                    wholeDue_[i] = true;
            for (int i = 0; i < kRouteCount && !state_.ending; ++i)
                Handle(RouteIndex(i), notices);
            notices.clear();
        }
    }

private:
    struct Told {
        WatchedPlayer player;
        std::string key;
    };

    static bool SameKey(const std::string &a, const std::string &b)
    {
        return !a.empty() && _stricmp(a.c_str(), b.c_str()) == 0;
    }

    // One route's share of the notices taken: the removals told first, from
    // what the host was told of; then one look at what arrived.
    void Handle(RouteIndex route, const std::vector<Notice> &notices)
    {
        std::vector<std::string> arrived;
        bool whole = wholeDue_[route];
        LONGLONG firstQueued = 0;
        for (const Notice &n : notices) {
            if (n.route != route)
                continue;
            if (!firstQueued)
                firstQueued = n.queued;
            if (n.name.empty()) {
                whole = true;
            } else if (n.removal) {
                // A player the host was told of is told gone, even when
                // it is back by the time of the next look: a re-plugged
                // player is a new device, whose old channels are dead.
                if (!Remove(route, n.name, firstQueued))
                    whole = true;  // a name it cannot place: see the whole route
            } else {
                arrived.push_back(n.name);
            }
        }
        // The device manager's route cannot look at one device alone.
        if (route == kMtp && !arrived.empty())
            whole = true;
        if (!whole && arrived.empty())
            return;
        Look(route, whole ? nullptr : &arrived, firstQueued);
    }

    // Tells the removal of every player told of under key; false when the
    // host was told of none.
    bool Remove(RouteIndex route, const std::string &key, LONGLONG queued)
    {
        std::vector<Told> &told = told_[route];
        bool found = false;
        for (size_t i = 0; i < told.size();) {
            if (!SameKey(told[i].key, key)) {
                ++i;
                continue;
            }
            found = true;
            Told gone = told[i];
            told.erase(told.begin() + ptrdiff_t(i));
            Waited(queued);
            Tell(PRODUCT_WATCH_REMOVAL, gone.player);
        }
        return found;
    }

    // Looks at the route (only at the interfaces named, when only is given)
    // and tells the difference from what the host was told of those.
    void Look(RouteIndex route, const InterfacePaths *only, LONGLONG queued)
    {
        Waited(queued);
        const LONGLONG started = Ticks();
        WatchLook look = LookAtRoute(route == kDriver, only);
        std::vector<WatchedPlayer> &players = look.players;
        std::vector<std::string> &keys = look.keys;
        Identified(started);
        if (route == kMtp && !state_.mdmLinked) {
            // Without its notifications the device manager's route is seen
            // only when it is looked at: the link is tried again meanwhile.
            SetEvent(state_.relink.get());
            if (look.whole)
                Retry(route);
        }
        if (!look.whole) {
            // What the host was told stands until the route can be seen
            // whole again. A look at named interfaces that failed becomes a
            // look at the whole route.
            Retry(route);
            return;
        }
        if (route == kDriver || state_.mdmLinked) {
            retrying_[route] = false;
            retryMs_[route] = kWatchFirstRetryMs;
        }
        wholeDue_[route] = false;

        std::vector<Told> &told = told_[route];
        std::vector<WatchedPlayer> before;
        std::vector<Told> kept;
        try {
            for (const Told &t : told) {
                bool named = !only;
                for (size_t k = 0; only && k < only->size() && !named; ++k)
                    named = SameKey(t.key, (*only)[k]);
                if (named)
                    before.push_back(t.player);
                else
                    kept.push_back(t);
            }
            PlayerChanges changes = ComparePlayers(before, players);
            for (size_t i = 0; i < players.size(); ++i)
                kept.push_back(Told{players[i], keys[i]});
            told.swap(kept);
            for (const WatchedPlayer &p : changes.removed)
                Tell(PRODUCT_WATCH_REMOVAL, p);
            for (const WatchedPlayer &p : changes.arrived)
                Tell(PRODUCT_WATCH_ARRIVAL, p);
        } catch (const std::bad_alloc &) {
            Retry(route);
        }
    }

    void Retry(RouteIndex route)
    {
        wholeDue_[route] = false;
        if (!retrying_[route])
            retryMs_[route] = kWatchFirstRetryMs;
        else
            retryMs_[route] = retryMs_[route] * 2 < kWatchLongestRetryMs ? retryMs_[route] * 2 : kWatchLongestRetryMs;
        retrying_[route] = true;
        retryAt_[route] = GetTickCount() + retryMs_[route];
    }

    void Tell(uint32_t change, const WatchedPlayer &player)
    {
        const LONGLONG started = Ticks();
        EnterCriticalSection(&state_.callbackLock);
        if (!state_.ending) {
            MarkInCallback(true);
            state_.callback(change, &player.record(), state_.context);
            MarkInCallback(false);
        }
        LeaveCriticalSection(&state_.callbackLock);
        EnterCriticalSection(&state_.queueLock);
        state_.times.callbackMs += Ms(Ticks() - started);
        LeaveCriticalSection(&state_.queueLock);
    }

    void Waited(LONGLONG queued)
    {
        if (!queued)
            return;
        EnterCriticalSection(&state_.queueLock);
        state_.times.waitMs += Ms(Ticks() - queued);
        LeaveCriticalSection(&state_.queueLock);
    }

    void Identified(LONGLONG started)
    {
        EnterCriticalSection(&state_.queueLock);
        state_.times.identifyMs += Ms(Ticks() - started);
        ++state_.times.looks;
        LeaveCriticalSection(&state_.queueLock);
    }

    WatchState &state_;
    std::vector<Told> told_[kRouteCount];
    bool wholeDue_[kRouteCount] = {false, false};
    bool retrying_[kRouteCount] = {false, false};
    DWORD retryAt_[kRouteCount] = {0, 0};
    DWORD retryMs_[kRouteCount] = {kWatchFirstRetryMs, kWatchFirstRetryMs};
};

struct ThreadStart {
    std::shared_ptr<WatchState> state;
};

DWORD WINAPI ReceivingThread(void *parameter)
{
    RunningThread running;
    // The thread's own reference: the state outlives an owner that ended the
    // watch and went.
    std::shared_ptr<WatchState> state(std::move(static_cast<ThreadStart *>(parameter)->state));
    delete static_cast<ThreadStart *>(parameter);
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    {
        Receiver receiver(*state);
        HRESULT opened = E_OUTOFMEMORY;
        try {
            opened = SUCCEEDED(com) ? receiver.Open() : com;
        } catch (...) {
        }
        state->startResult = opened;
        SetEvent(state->ready.get());
        if (SUCCEEDED(opened)) {
            try {
                receiver.Run();
            } catch (...) {
            }
        }
    }
    if (SUCCEEDED(com))
        CoUninitialize();
    return 0;
}

DWORD WINAPI TellingThread(void *parameter)
{
    RunningThread running;
    std::shared_ptr<WatchState> state(std::move(static_cast<ThreadStart *>(parameter)->state));
    delete static_cast<ThreadStart *>(parameter);
    try {
        Teller teller(*state);
        teller.Run();
    } catch (...) {
        // Out of memory in the loop ends the watch; the host hears nothing
        // more, as after EndWatch.
    }
    return 0;
}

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
