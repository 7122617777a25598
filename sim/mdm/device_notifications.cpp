#include "sim/mdm/device_notifications.h"

#include <ocidl.h>
#include <olectl.h>

#include <cstdio>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "mtp_route/wmdm_interfaces.h"
#include "sim/mdm/mdm_double_config.h"

using moska::IWMDMNotification;

namespace mdmdouble {
namespace {

// Every advised client by cookie, and the thread that tells them.
struct Hub {
    std::mutex lock;
    std::map<DWORD, IWMDMNotification *> sinks;
    DWORD nextCookie = 1;
    HANDLE thread = nullptr;
    DWORD threadId = 0;
    HANDLE stop = nullptr;
};

Hub &hub()
{
    static Hub *h = new Hub;  // never destroyed: the thread may outlive static destruction
    return *h;
}

std::set<std::wstring> ListedNames()
{
    std::set<std::wstring> names;
    for (const DeviceConfig &d : CurrentConfig()->devices)
        names.insert(d.canonicalName);
    return names;
}

void Tell(DWORD message, const std::wstring &name)
{
    std::vector<IWMDMNotification *> sinks;
    {
        std::lock_guard<std::mutex> hold(hub().lock);
        for (auto &s : hub().sinks) {
            s.second->AddRef();
            sinks.push_back(s.second);
        }
    }
    for (IWMDMNotification *s : sinks) {
        s->WMDMMessage(message, name.c_str());
        s->Release();
    }
}

DWORD WINAPI Watch(void *parameter)
{
    HANDLE stop = parameter;
    std::string file = sim::MdmDoubleScenarioPath();
    std::string folder = file.substr(0, file.find_last_of('\\'));
    // The rig replaces the file by rename: a change of names in its folder.
    HANDLE change = FindFirstChangeNotificationA(folder.c_str(), FALSE, FILE_NOTIFY_CHANGE_FILE_NAME);
    if (change == INVALID_HANDLE_VALUE) {
        LogCall("notifications: cannot watch " + folder);
        WaitForSingleObject(stop, INFINITE);
        CloseHandle(stop);
        return 1;
    }
    std::set<std::wstring> listed = ListedNames();
    HANDLE waits[2] = {stop, change};
    while (WaitForMultipleObjects(2, waits, FALSE, INFINITE) == WAIT_OBJECT_0 + 1) {
        FindNextChangeNotification(change);
        std::set<std::wstring> now = ListedNames();
        // Removals first: a device replaced by another is gone before the new one comes.
        for (const std::wstring &name : listed)
            if (!now.count(name))
                Tell(moska::WMDM_MSG_DEVICE_REMOVAL, name);
        for (const std::wstring &name : now)
            if (!listed.count(name))
                Tell(moska::WMDM_MSG_DEVICE_ARRIVAL, name);
        listed.swap(now);
    }
    FindCloseChangeNotification(change);
    CloseHandle(stop);
    return 0;
}

class NotificationPoint : public IConnectionPoint {
public:
    explicit NotificationPoint(IUnknown *container) : container_(container) { container_->AddRef(); }
    virtual ~NotificationPoint() { container_->Release(); }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void **out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (iid != IID_IUnknown && iid != IID_IConnectionPoint)
            return E_NOINTERFACE;
        *out = static_cast<IConnectionPoint *>(this);
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ULONG(InterlockedIncrement(&refs_)); }
    ULONG STDMETHODCALLTYPE Release() override
    {
        LONG n = InterlockedDecrement(&refs_);
        if (n == 0)
            delete this;
        return ULONG(n);
    }
    HRESULT STDMETHODCALLTYPE GetConnectionInterface(IID *iid) override
    {
        if (!iid)
            return E_POINTER;
        *iid = moska::IID_IWMDMNotification;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetConnectionPointContainer(IConnectionPointContainer **out) override
    {
        if (!out)
            return E_POINTER;
        return container_->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void **>(out));
    }
    HRESULT STDMETHODCALLTYPE Advise(IUnknown *sink, DWORD *cookie) override
    {
        return AdviseNotification(sink, cookie);
    }
    HRESULT STDMETHODCALLTYPE Unadvise(DWORD cookie) override { return UnadviseNotification(cookie); }
    HRESULT STDMETHODCALLTYPE EnumConnections(IEnumConnections **out) override
    {
        if (out)
            *out = nullptr;
        return E_NOTIMPL;
    }

private:
    LONG refs_ = 1;
    IUnknown *container_;
};

}  // namespace

HRESULT AdviseNotification(IUnknown *sink, DWORD *cookie)
{
    if (!cookie)
        return E_POINTER;
    *cookie = 0;
    if (!sink)
        return E_POINTER;
    IWMDMNotification *notification = nullptr;
    if (FAILED(sink->QueryInterface(moska::IID_IWMDMNotification, reinterpret_cast<void **>(&notification))) ||
        !notification)
        return CONNECT_E_CANNOTCONNECT;
    std::lock_guard<std::mutex> hold(hub().lock);
    Hub &h = hub();
    if (!h.thread) {
        h.stop = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        h.thread = h.stop ? CreateThread(nullptr, 0, &Watch, h.stop, 0, &h.threadId) : nullptr;
        if (!h.thread) {
            if (h.stop)
                CloseHandle(h.stop);
            h.stop = nullptr;
            notification->Release();
            return E_OUTOFMEMORY;
        }
    }
    *cookie = h.nextCookie++;
    h.sinks[*cookie] = notification;
    LogCall("Advise IWMDMNotification cookie=" + std::to_string(*cookie));
    return S_OK;
}

HRESULT UnadviseNotification(DWORD cookie)
{
    IWMDMNotification *sink = nullptr;
    HANDLE thread = nullptr, stop = nullptr;
    bool self = false;
    {
        std::lock_guard<std::mutex> hold(hub().lock);
        Hub &h = hub();
        auto it = h.sinks.find(cookie);
        if (it == h.sinks.end())
            return CONNECT_E_NOCONNECTION;
        sink = it->second;
        h.sinks.erase(it);
        if (h.sinks.empty()) {
            thread = h.thread;
            stop = h.stop;
            self = h.threadId == GetCurrentThreadId();
            h.thread = h.stop = nullptr;
            h.threadId = 0;
        }
    }
    LogCall("Unadvise IWMDMNotification cookie=" + std::to_string(cookie));
    if (thread) {
        SetEvent(stop);
        // From inside a message, the thread ends once the message returns.
        // The thread closes the stop event as it ends.
        if (!self)
            WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
    }
    sink->Release();
    return S_OK;
}

bool NotificationsAdvised()
{
    std::lock_guard<std::mutex> hold(hub().lock);
    return !hub().sinks.empty();
}

HRESULT CreateNotificationPoint(IUnknown *container, void **out)
{
    *out = static_cast<IConnectionPoint *>(new NotificationPoint(container));
    return S_OK;
}

}  // namespace mdmdouble
