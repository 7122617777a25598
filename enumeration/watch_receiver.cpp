#include "enumeration/watch_receiver.h"

#include <dbt.h>
#include <objbase.h>

#include <cstddef>
#include <cwchar>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include "driver_route/player_interface_class.h"
#include "enumeration/last_failure.h"
#include "enumeration/product_watch.h"
#include "enumeration/watch_state.h"
#include "enumeration/watch_thread.h"
#include "enumeration/wide_text.h"
#include "mtp_route/mdm_notification_link.h"
#include "mtp_route/wmdm_interfaces.h"
#include "platform/device_notification.h"
#include "platform/message_window.h"

namespace moska {
namespace {

const wchar_t kWindowClass[] = L"MoskaProductWatch";

HMODULE ThisModule()
{
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&ThisModule), &module);
    return module;
}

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
        window_.reset(
            CreateWindowExW(0, kWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr));
        if (!window_.get())
            return LastFailure();
        SetWindowLongPtrW(window_.get(), GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));

        DEV_BROADCAST_DEVICEINTERFACE_W filter = {};
        filter.dbcc_size = sizeof filter;
        filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
        filter.dbcc_classguid = kPlayerInterfaceClass;
        SetLastError(0);
        driverNotification_.reset(RegisterDeviceNotificationW(window_.get(), &filter, DEVICE_NOTIFY_WINDOW_HANDLE));
        if (!driverNotification_.valid())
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
            key = NarrowText(name, CP_UTF8);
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
                    path = NarrowText(iface->dbcc_name, CP_ACP);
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
    MessageWindow window_;
    DeviceNotification driverNotification_;
    std::unique_ptr<MdmNotificationLink> mdmLink_;
};

}  // namespace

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

}  // namespace moska
