#include "mtp_route/mdm_notification_link.h"

#include <ocidl.h>

#include <new>

#include "mtp_route/mdm_device_list.h"
#include "mtp_route/mdm_session.h"
#include "mtp_route/wmdm_interfaces.h"

namespace moska {

// Counted on its own: the device manager holds it from Advise to Unadvise and
// for every call in flight, which may outlast the link.
class MdmNotificationSink final : public IWMDMNotification {
public:
    explicit MdmNotificationSink(MdmMessageReceiver &receiver) : receiver_(&receiver)
    {
        InitializeCriticalSection(&lock_);
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void **out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, IID_IWMDMNotification))
            return E_NOINTERFACE;
        *out = static_cast<IWMDMNotification *>(this);
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ULONG(InterlockedIncrement(&refs_)); }
    ULONG STDMETHODCALLTYPE Release() override
    {
        const LONG n = InterlockedDecrement(&refs_);
        if (n == 0)
            delete this;
        return ULONG(n);
    }
    HRESULT STDMETHODCALLTYPE WMDMMessage(DWORD type, LPCWSTR name) override
    {
        if (type != WMDM_MSG_DEVICE_ARRIVAL && type != WMDM_MSG_DEVICE_REMOVAL)
            return S_OK;
        EnterCriticalSection(&lock_);
        if (receiver_)
            receiver_->DeviceMessage(type, name);
        LeaveCriticalSection(&lock_);
        return S_OK;
    }

    // After this returns the receiver is not called again.
    void Detach()
    {
        EnterCriticalSection(&lock_);
        receiver_ = nullptr;
        LeaveCriticalSection(&lock_);
    }

private:
    ~MdmNotificationSink() { DeleteCriticalSection(&lock_); }

    LONG refs_ = 1;
    CRITICAL_SECTION lock_;
    MdmMessageReceiver *receiver_;
};

MdmNotificationLink::MdmNotificationLink(MdmMessageReceiver &receiver) : session_(kNoMdmSession)
{
    if (!MdmSystemVersionSupported() || !MdmDeviceManagerVersionSupported())
        return;
    sink_.attach(new (std::nothrow) MdmNotificationSink(receiver));
    if (!sink_)
        return;
    session_ = mdm_open_session();
    IUnknown *manager = mdm_session_device_manager(session_);
    ComPtr<IConnectionPointContainer> container;
    if (!manager || FAILED(manager->QueryInterface(IID_IConnectionPointContainer, container.putVoid())) ||
        !container || FAILED(container->FindConnectionPoint(IID_IWMDMNotification, point_.put())) || !point_ ||
        FAILED(point_->Advise(sink_.get(), &cookie_)) || cookie_ == 0) {
        cookie_ = 0;
        point_.reset();
        unlink();
    }
}

MdmNotificationLink::~MdmNotificationLink() { unlink(); }

void MdmNotificationLink::unlink() noexcept
{
    if (sink_)
        sink_->Detach();
    if (point_ && cookie_ != 0)
        point_->Unadvise(cookie_);
    point_.reset();
    cookie_ = 0;
    if (session_ != kNoMdmSession)
        mdm_close_session(session_);
    session_ = kNoMdmSession;
    sink_.reset();
}

}  // namespace moska
