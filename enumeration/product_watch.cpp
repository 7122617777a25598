#include "enumeration/product_watch.h"

#include <dbt.h>
#include <objbase.h>

#include <atomic>
#include <new>
#include <vector>

#include "driver_route/player_interface_class.h"
#include "enumeration/enumeration_pass.h"
#include "enumeration/watched_player.h"
#include "mtp_route/mdm_notification_link.h"
#include "platform/kernel_handle.h"

namespace moska {

struct WatchState {
    ProductWatchCallback callback = nullptr;
    uint32_t context = 0;
    std::atomic<bool> ending{false};
    KernelHandle ready{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    HRESULT startResult = E_FAIL;
    HWND window = nullptr;  // set before ready, valid until the thread ends
    DWORD threadId = 0;
    HANDLE thread = nullptr;  // set by Start, closed with the state

    ~WatchState()
    {
        if (thread)
            CloseHandle(thread);
    }
};

namespace {

const UINT kMdmMessage = WM_APP + 1;  // wParam: the WMDM message type
const UINT kEndMessage = WM_APP + 2;
const wchar_t kWindowClass[] = L"MoskaProductWatch";

enum RouteIndex { kDriver = 0, kMtp = 1, kRouteCount = 2 };

// Tells whether a look at a route saw the route whole. A route that says it
// has nothing to look at (no interface of the player driver, a system
// without the device manager) was seen whole: it has no players.
class Completeness final : public RouteObserver {
public:
    void RouteNotRun(uint32_t, uint32_t reason, uint32_t) noexcept override
    {
        switch (reason) {
        case PRODUCT_REASON_DRIVER_NO_INTERFACE:
        case PRODUCT_REASON_MTP_WINDOWS_VERSION_UNKNOWN:
        case PRODUCT_REASON_MTP_WINDOWS_TOO_OLD:
        case PRODUCT_REASON_MTP_DEVICE_MANAGER_MISSING:
        case PRODUCT_REASON_MTP_DEVICE_MANAGER_NO_FIXED_VERSION:
        case PRODUCT_REASON_MTP_DEVICE_MANAGER_TOO_OLD:
            break;
        default:
            whole = false;
        }
    }
    void RouteCutShort(uint32_t, uint32_t, uint32_t) noexcept override { whole = false; }

    bool whole = true;
};

int32_t __stdcall Collect(const ProductInfo *info, uint32_t context)
{
    auto *players = reinterpret_cast<std::vector<WatchedPlayer> *>(static_cast<uintptr_t>(context));
    try {
        players->emplace_back(*info);
    } catch (const std::bad_alloc &) {
        return 0;  // the look is then not whole: see Look
    }
    return 1;
}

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

// The watch thread's whole life: its window, the notifications, the routes'
// last looks and the loop.
class WatchLoop {
public:
    explicit WatchLoop(WatchState &state) : state_(state) {}

    HRESULT Open()
    {
        WNDCLASSEXW wc = {};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = &WindowProc;
        wc.hInstance = ThisModule();
        wc.lpszClassName = kWindowClass;
        // The class stays registered for the module's life: the module is
        // never unloaded, and a later watch finds it in place.
        if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
            return HRESULT_FROM_WIN32(GetLastError());
        window_.reset(new (std::nothrow) MessageWindow(
            CreateWindowExW(0, kWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr)));
        if (!window_)
            return E_OUTOFMEMORY;
        if (!window_->get())
            return HRESULT_FROM_WIN32(GetLastError());
        SetWindowLongPtrW(window_->get(), GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));

        DEV_BROADCAST_DEVICEINTERFACE_W filter = {};
        filter.dbcc_size = sizeof filter;
        filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
        filter.dbcc_classguid = kPlayerInterfaceClass;
        driverNotification_.reset(new (std::nothrow) DeviceNotification(
            RegisterDeviceNotificationW(window_->get(), &filter, DEVICE_NOTIFY_WINDOW_HANDLE)));
        if (!driverNotification_)
            return E_OUTOFMEMORY;
        if (!driverNotification_->valid())
            return HRESULT_FROM_WIN32(GetLastError());
        Link();
        state_.window = window_->get();
        return S_OK;
    }

    void Run()
    {
        // The first look at both routes: what is present now arrives.
        Mark(kDriver, 0);
        Mark(kMtp, 0);
        while (!state_.ending) {
            DWORD wait = INFINITE;
            const DWORD now = GetTickCount();
            for (const Route &r : routes_)
                if (r.dirty) {
                    const DWORD left = int32_t(r.due - now) > 0 ? r.due - now : 0;
                    wait = left < wait ? left : wait;
                }
            if (wait != 0)
                MsgWaitForMultipleObjectsEx(0, nullptr, wait, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
            MSG msg;
            while (!state_.ending && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
                DispatchMessageW(&msg);
            if (state_.ending)
                break;
            const DWORD started = GetTickCount();
            bool looked = false, told = false;
            for (int i = 0; i < kRouteCount && !state_.ending; ++i)
                if (routes_[i].dirty && int32_t(routes_[i].due - started) <= 0) {
                    looked = true;
                    told = Look(RouteIndex(i)) || told;
                }
            // Messages the platform could not hand over meanwhile are gone:
            // look at everything again rather than trust that none came. A
            // look after a stall that itself found nothing new is not
            // repeated, however long it took, so slow routes do not keep
            // the thread looking.
            if (looked && GetTickCount() - started >= kWatchStallMs && (told || !afterStall_)) {
                Mark(kDriver, kWatchQuietMs);
                Mark(kMtp, kWatchQuietMs);
                afterStall_ = true;
            } else if (looked) {
                afterStall_ = false;
            }
        }
        // Unadvised while the thread's COM still stands.
        mdmLink_.reset();
    }

private:
    struct Route {
        bool dirty = false;
        DWORD firstMark = 0, due = 0;
        DWORD retryMs = kWatchFirstRetryMs;
        std::vector<WatchedPlayer> players;
    };

    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
    {
        auto *loop = reinterpret_cast<WatchLoop *>(GetWindowLongPtrW(window, GWLP_USERDATA));
        if (loop && message == WM_DEVICECHANGE) {
            loop->DeviceChange(wParam, lParam);
            return TRUE;
        }
        if (loop && message == kMdmMessage) {
            loop->Mark(kMtp, kWatchQuietMs);
            return 0;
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
        if (IsEqualGUID(iface->dbcc_classguid, kPlayerInterfaceClass))
            Mark(kDriver, kWatchQuietMs);
    }

    // The route is looked at once it has been quiet for delay, and no later
    // than kWatchLongestDelayMs after its first mark.
    void Mark(RouteIndex index, DWORD delay)
    {
        Route &r = routes_[index];
        const DWORD now = GetTickCount();
        if (!r.dirty) {
            r.dirty = true;
            r.firstMark = now;
        }
        const DWORD latest = r.firstMark + kWatchLongestDelayMs;
        r.due = int32_t(now + delay - latest) > 0 ? latest : now + delay;
    }

    void Link()
    {
        mdmLink_.reset(new (std::nothrow) MdmNotificationLink(window_->get(), kMdmMessage));
        if (mdmLink_ && !mdmLink_->linked())
            mdmLink_.reset();
    }

    // True when the host was told of a change.
    bool Look(RouteIndex index)
    {
        Route &r = routes_[index];
        r.dirty = false;
        // Without its notifications the device manager's route is only seen
        // when it is looked at: the link is tried again with every look.
        if (index == kMtp && !mdmLink_)
            Link();
        std::vector<WatchedPlayer> players;
        Completeness completeness;
        const uint32_t context = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&players));
        try {
            if (index == kDriver)
                RunDriverRoutePass(&Collect, context, completeness);
            else
                RunMdmRoute(&Collect, context, completeness);
        } catch (...) {
            completeness.whole = false;
        }
        if (!completeness.whole || (index == kMtp && !mdmLink_)) {
            // What the host was told stands until the route can be seen
            // whole again; what it can see now it is told of all the same.
            Mark(index, r.retryMs);
            r.retryMs = r.retryMs * 2 < kWatchLongestRetryMs ? r.retryMs * 2 : kWatchLongestRetryMs;
            if (!completeness.whole)
                return false;
        } else {
            r.retryMs = kWatchFirstRetryMs;
        }
        PlayerChanges changes;
        try {
            changes = ComparePlayers(r.players, players);
        } catch (const std::bad_alloc &) {
            Mark(index, r.retryMs);
            return false;
        }
        r.players.swap(players);
        for (const WatchedPlayer &p : changes.removed)
            Tell(PRODUCT_WATCH_REMOVAL, p);
        for (const WatchedPlayer &p : changes.arrived)
            Tell(PRODUCT_WATCH_ARRIVAL, p);
        return !changes.removed.empty() || !changes.arrived.empty();
    }

    void Tell(uint32_t change, const WatchedPlayer &player)
    {
        if (!state_.ending)
            state_.callback(change, &player.record(), state_.context);
    }

    WatchState &state_;
    std::unique_ptr<MessageWindow> window_;
    std::unique_ptr<DeviceNotification> driverNotification_;
    std::unique_ptr<MdmNotificationLink> mdmLink_;
    Route routes_[kRouteCount];
    bool afterStall_ = false;  // the last looks were made because of a stall
};

DWORD WINAPI WatchThread(void *parameter)
{
    // The thread's own reference: the state outlives an owner that ended the
    // watch from inside a callback.
    std::shared_ptr<WatchState> state(std::move(*static_cast<std::shared_ptr<WatchState> *>(parameter)));
    delete static_cast<std::shared_ptr<WatchState> *>(parameter);
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    {
        WatchLoop loop(*state);
        HRESULT opened = E_OUTOFMEMORY;
        try {
            opened = SUCCEEDED(com) ? loop.Open() : com;
        } catch (...) {
        }
        state->startResult = opened;
        SetEvent(state->ready.get());
        if (SUCCEEDED(opened)) {
            try {
                loop.Run();
            } catch (...) {
                // Out of memory in the loop ends the watch; the host hears
                // nothing more, as after EndWatch.
            }
        }
    }
    if (SUCCEEDED(com))
        CoUninitialize();
    return 0;
}

}  // namespace

ProductWatch::ProductWatch() { InitializeCriticalSection(&lock_); }

ProductWatch::~ProductWatch()
{
    End();
    DeleteCriticalSection(&lock_);
}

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
    if (!state->ready.valid())
        return HRESULT_FROM_WIN32(GetLastError());
    state->callback = callback;
    state->context = context;

    EnterCriticalSection(&lock_);
    if (state_) {
        LeaveCriticalSection(&lock_);
        return E_UNEXPECTED;
    }
    auto *handOver = new (std::nothrow) std::shared_ptr<WatchState>(state);
    HANDLE thread = handOver ? CreateThread(nullptr, 0, &WatchThread, handOver, 0, &state->threadId) : nullptr;
    if (!thread) {
        const HRESULT hr = handOver ? HRESULT_FROM_WIN32(GetLastError()) : E_OUTOFMEMORY;
        delete handOver;
        LeaveCriticalSection(&lock_);
        return hr;
    }
    state->thread = thread;
    WaitForSingleObject(state->ready.get(), INFINITE);
    if (FAILED(state->startResult)) {
        WaitForSingleObject(thread, INFINITE);
        LeaveCriticalSection(&lock_);
        return state->startResult;
    }
    state_ = state;
    LeaveCriticalSection(&lock_);
    return S_OK;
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
    if (state->threadId == GetCurrentThreadId())
        return S_OK;  // the loop sees ending once the callback returns
    PostMessageW(state->window, kEndMessage, 0, 0);
    WaitForSingleObject(state->thread, INFINITE);
    return S_OK;
}

}  // namespace moska
