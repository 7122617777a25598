#include "mtp_route/mdm_session.h"

#include <cstring>
#include <memory>
#include <new>

#include "platform/com_ptr.h"
#include "mtp_route/credential_store.h"
#include "mtp_route/device_info_parser.h"
#include "mtp_route/device_text.h"
#include "mtp_route/prop_variant.h"
#include "mtp_route/secure_channel_client.h"
#include "platform/task_memory.h"
#include "platform/unwind_guard.h"
#include "mtp_route/wmdm_interfaces.h"

namespace moska {

struct MdmSession {
    ComPtr<IComponentAuthenticate> authenticator;
    ComPtr<IWMDeviceManager2> deviceManager;
    ComPtr<IWMDMEnumDevice> enumerator;
    // The device the enumeration handed over last, held here rather than in
    // the walk's frame so that closing the session releases it whatever
    // became of that frame.
    ComPtr<IWMDMDevice> listedDevice;
    ComPtr<IWMDMDevice3> currentDevice;
    MdmDeviceInfo info;
    std::unique_ptr<SecureChannelClient> channel;
    // Told what becomes of each device; the place of the device in the
    // current enumeration numbers it.
    RouteObserver *observer = &SilentObserver();
    uint32_t position = 0;
};

namespace {

const wchar_t kFirmwareProperty[] = L"WMDM/DeviceFirmwareVersion";
const wchar_t kModelNameProperty[] = L"WMDM/DeviceModelName";

// The handle is the session's address as a number, so callers rule out null and kNoMdmSession
// before they use the result.
MdmSession *sessionOf(MdmHandle handle) { return reinterpret_cast<MdmSession *>(handle); }

bool NotOpened(MdmSession *s, uint32_t reason, uint32_t detail = 0)
{
    s->observer->RouteNotRun(kMtpRoute, reason, detail);
    return false;
}

// A peer's answer that failed the open. Running out of memory on either
// side is not the peer refusing anything: it is told as out of memory, so
// nobody re-provisions credentials that are fine.
bool Refused(MdmSession *s, uint32_t reason, HRESULT hr)
{
    return NotOpened(s, hr == E_OUTOFMEMORY ? uint32_t(PRODUCT_REASON_MTP_SESSION_NO_MEMORY) : reason,
                     static_cast<uint32_t>(hr));
}

bool openSession(MdmSession *s)
{
    s->channel.reset(new (std::nothrow) SecureChannelClient);
    if (!s->channel)
        return NotOpened(s, PRODUCT_REASON_MTP_SESSION_NO_MEMORY);
    // In process, an in-process handler or a local server: the device manager
    // is never activated on another machine.
    const DWORD context = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER;
    HRESULT hr = CoCreateInstance(CLSID_MediaDevMgr, nullptr, context, IID_IComponentAuthenticate,
                                  s->authenticator.putVoid());
    if (FAILED(hr) || !s->authenticator)
        return Refused(s, PRODUCT_REASON_MTP_DEVICE_MANAGER_NOT_CREATED, hr);

    {
        Credentials credentials;
        bool missing = false;
        if (!LoadCredentials(&credentials, &missing))
            return NotOpened(s, missing ? PRODUCT_REASON_MTP_CREDENTIALS_MISSING
                                        : PRODUCT_REASON_MTP_CREDENTIALS_UNUSABLE);
        hr = s->channel->SetCertificate(kCertificateType, credentials.certificate.data(),
                                        credentials.certificate.size(), credentials.key.data(),
                                        credentials.key.size());
        if (FAILED(hr))
            return Refused(s, PRODUCT_REASON_MTP_CERTIFICATE_REFUSED, hr);
    }
    hr = s->channel->SetInterface(s->authenticator.get());
    if (FAILED(hr))
        return Refused(s, PRODUCT_REASON_MTP_AUTHENTICATOR_REFUSED, hr);
    {
        TaskMemory<DWORD> protocols;
        DWORD protocolCount = 0;
        hr = s->authenticator->SACGetProtocols(protocols.put(), &protocolCount);
        if (FAILED(hr))
            return Refused(s, PRODUCT_REASON_MTP_PROTOCOLS_UNREADABLE, hr);
        if (!protocols.get() || protocolCount == 0)
            return NotOpened(s, PRODUCT_REASON_MTP_NO_PROTOCOL);
        // Only the first protocol the device manager lists is tried.
        const DWORD protocol = protocols.get()[0];
        hr = s->channel->Authenticate(protocol);
        if (FAILED(hr)) {
            if (protocol == SecureChannelClient::kProtocolLegacy)
                return Refused(s, PRODUCT_REASON_MTP_PROTOCOL_1_FIRST, hr);
            if (protocol == SecureChannelClient::kProtocolKeyedHash)
                return Refused(s, PRODUCT_REASON_MTP_AUTHENTICATION_REFUSED, hr);
            return NotOpened(s, PRODUCT_REASON_MTP_PROTOCOL_UNKNOWN, protocol);
        }
    }

    ComPtr<IWMDeviceManager> manager;
    hr = s->authenticator->QueryInterface(IID_IWMDeviceManager, manager.putVoid());
    if (FAILED(hr) || !manager)
        return NotOpened(s, PRODUCT_REASON_MTP_NO_DEVICE_MANAGER_INTERFACE, static_cast<uint32_t>(hr));
    hr = manager->QueryInterface(IID_IWMDeviceManager2, s->deviceManager.putVoid());
    if (FAILED(hr) || !s->deviceManager)
        return NotOpened(s, PRODUCT_REASON_MTP_NO_DEVICE_MANAGER2, static_cast<uint32_t>(hr));
    return true;
}

// Reads what identifies the device the session holds in listedDevice, by
// the rules of the walk: 0 when info holds a device, 1 when it was passed
// over. Releases the device either way. name: the device's canonical name
// when it was found by it, else null (asked of the device when wanted).
HRESULT IdentifyListedDevice(MdmSession *s, MdmDeviceInfo *info, const wchar_t *name)
{
    RouteObserver &observer = *s->observer;
    ComPtr<IWMDMDevice> &device = s->listedDevice;
    HRESULT result = 1;
    DWORD type = 0;
    HRESULT hr = device->QueryInterface(IID_IWMDMDevice3, s->currentDevice.putVoid());
    if (FAILED(hr) || !s->currentDevice) {
        observer.PassedOver(PRODUCT_REASON_MTP_NO_DEVICE3, static_cast<uint32_t>(hr));
    } else if (FAILED(hr = s->currentDevice->GetType(&type))) {
        observer.PassedOver(PRODUCT_REASON_MTP_TYPE_UNREADABLE, static_cast<uint32_t>(hr));
    } else if (!(type & WMDM_DEVICE_TYPE_STORAGE)) {
        observer.PassedOver(PRODUCT_REASON_MTP_NOT_STORAGE, type);
    } else {
        if (observer.wantsCanonicalNames()) {
            wchar_t asked[kMdmTextUnits] = {};
            if (name) {
                observer.CanonicalName(name);
            } else if (SUCCEEDED(s->currentDevice->GetCanonicalName(asked, kMdmTextUnits))) {
                asked[kMdmTextUnits - 1] = 0;
                observer.CanonicalName(asked);
            }
        }
        std::memset(&s->info, 0, sizeof s->info);
        mdm_query_device_info(s);
        *info = s->info;

        PropVariant firmware;
        hr = s->currentDevice->GetProperty(kFirmwareProperty, firmware.get());
        if (SUCCEEDED(hr)) {
            if (const wchar_t *text = firmware.text())
                CopyDeviceText(info->firmwareVersion, text);
            wchar_t manufacturer[kMdmTextUnits] = {};
            if (SUCCEEDED(s->currentDevice->GetManufacturer(manufacturer, kMdmTextUnits))) {
                manufacturer[kMdmTextUnits - 1] = 0;
                CopyDeviceText(info->manufacturer, manufacturer);
            }
            DWORD version = 0;
            if (SUCCEEDED(s->currentDevice->GetVersion(&version)))
                info->deviceVersion = version;
            PropVariant model;
            if (SUCCEEDED(s->currentDevice->GetProperty(kModelNameProperty, model.get())))
                if (const wchar_t *text = model.text())
                    CopyDeviceText(info->modelName, text);
            result = 0;
        } else {
            ObserveDeviceIdentity(observer, *info);
            observer.PassedOver(PRODUCT_REASON_MTP_NO_FIRMWARE_PROPERTY, static_cast<uint32_t>(hr));
        }
    }
    s->currentDevice.reset();
    device.reset();
    return result;
}

void CloseHalfBuilt(void *session)
{
    mdm_close_session(reinterpret_cast<MdmHandle>(session));
}

}  // namespace

MdmHandle mdm_open_session(RouteObserver &observer)
{
    MdmSession *s = new (std::nothrow) MdmSession;
    if (!s) {
        observer.RouteNotRun(kMtpRoute, PRODUCT_REASON_MTP_SESSION_NO_MEMORY);
        return kNoMdmSession;
    }
    s->observer = &observer;
    std::memset(&s->info, 0, sizeof s->info);
    // The credentials, the channel's copies and the handshake's messages are
    // allocated while the session is half built; running out of memory there
    // is one more failed open, closed like the others.
    bool opened = false;
    {
        // The observer's host hears of a failed open while the session is
        // half built.
        UnwindGuard unwind(&CloseHalfBuilt, s);
        try {
            opened = openSession(s);
        } catch (const std::bad_alloc &) {
            observer.RouteNotRun(kMtpRoute, PRODUCT_REASON_MTP_SESSION_NO_MEMORY);
        }
    }
    if (!opened) {
        mdm_close_session(reinterpret_cast<MdmHandle>(s));
        return kNoMdmSession;
    }
    return reinterpret_cast<MdmHandle>(s);
}

IUnknown *mdm_session_device_manager(MdmHandle handle)
{
    if (handle == kNoMdmSession || !handle)
        return nullptr;
    return sessionOf(handle)->deviceManager.get();
}

HRESULT mdm_close_session(MdmHandle handle)
{
    if (handle == kNoMdmSession)
        return E_HANDLE;
    if (!handle)
        return E_POINTER;
    MdmSession *s = sessionOf(handle);
    mdm_release_device(handle);
    s->listedDevice.reset();
    s->enumerator.reset();
    s->deviceManager.reset();
    s->authenticator.reset();
    s->channel.reset();
    delete s;
    return S_OK;
}

HRESULT mdm_release_device(MdmHandle handle)
{
    if (handle == kNoMdmSession)
        return E_HANDLE;
    if (!handle)
        return E_POINTER;
    MdmSession *s = sessionOf(handle);
    // The stored identity is cleared even when there is no device to release.
    std::memset(&s->info, 0, sizeof s->info);
    if (!s->currentDevice)
        return E_FAIL;
    s->currentDevice.reset();
    return S_OK;
}

HRESULT mdm_next_device(MdmHandle handle, MdmDeviceInfo *info)
{
    if (!handle || !info)
        return E_POINTER;
    if (handle == kNoMdmSession)
        return E_HANDLE;
    MdmSession *s = sessionOf(handle);
    std::memset(info, 0, sizeof *info);

    RouteObserver &observer = *s->observer;
    if (!s->enumerator) {
        s->deviceManager->Reinitialize();
        HRESULT hr = s->deviceManager->EnumDevices2(s->enumerator.put());
        if (!s->enumerator) {
            hr = FAILED(hr) ? hr : E_FAIL;
            observer.RouteNotRun(kMtpRoute, PRODUCT_REASON_MTP_DEVICE_LIST_FAILED, static_cast<uint32_t>(hr));
            return hr;
        }
        s->position = 0;
    }

    ComPtr<IWMDMDevice> &device = s->listedDevice;
    device.reset();
    ULONG fetched = 0;
    HRESULT next = s->enumerator->Next(1, device.put(), &fetched);
    if (next != S_OK || !device) {
        s->enumerator.reset();
        if (FAILED(next))
            observer.RouteCutShort(kMtpRoute, PRODUCT_REASON_MTP_DEVICE_LIST_ENDED_BY_ERROR,
                                   static_cast<uint32_t>(next));
        return E_ABORT;
    }
    observer.BeginDevice(kMtpRoute, ++s->position);
    return IdentifyListedDevice(s, info, nullptr);
}

HRESULT mdm_named_device(MdmHandle handle, const wchar_t *name, MdmDeviceInfo *info)
{
    if (!handle || !info || !name)
        return E_POINTER;
    if (handle == kNoMdmSession)
        return E_HANDLE;
    MdmSession *s = sessionOf(handle);
    std::memset(info, 0, sizeof *info);
    ComPtr<IWMDMDevice> &device = s->listedDevice;
    device.reset();
    HRESULT hr = s->deviceManager->GetDeviceFromCanonicalName(name, device.put());
    if (FAILED(hr) || !device) {
        device.reset();
        return FAILED(hr) ? hr : E_FAIL;
    }
    s->observer->BeginDevice(kMtpRoute, 0);
    return IdentifyListedDevice(s, info, name);
}

HRESULT mdm_query_device_info(MdmSession *session)
{
    if (!session || !session->currentDevice)
        return E_POINTER;
    std::unique_ptr<uint8_t[]> command(new (std::nothrow) uint8_t[kMtpCommandBlockSize]);
    std::unique_ptr<uint8_t[]> response(new (std::nothrow) uint8_t[kMtpResponseBufferSize]);
    if (!command || !response) {
        session->observer->Caveat(PRODUCT_REASON_MTP_REPORTED_DEVICE_INFO_NO_MEMORY);
        return 1;
    }
    // Views the heap block as the fixed-size array the function takes; the size matches the
    // allocation above.
    BuildGetDeviceInfoCommand(*reinterpret_cast<uint8_t(*)[kMtpCommandBlockSize]>(command.get()));
    // If the call succeeds without writing anything, the announced size reads as 0 and the parser
    // rejects the answer.
    std::memset(response.get(), 0, kMtpResponseBufferSize);
    // Carries the capacity in and the returned byte count out, and the parser uses both. With 530
    // bytes returned and 600 announced, it walks 530 - 30 = 500 bytes.
    DWORD size = kMtpResponseBufferSize;
    HRESULT hr = session->currentDevice->DeviceIoControl(IOCTL_MTP_CUSTOM_COMMAND, command.get(),
                                                         kMtpCommandBlockSize, response.get(), &size);
    // Other success codes count as failures here, and their answer is not parsed.
    if (hr == S_OK)
        mdm_parse_device_info(session, response.get(), kMtpResponseBufferSize, size);
    else
        session->observer->Caveat(PRODUCT_REASON_MTP_REPORTED_DEVICE_INFO_FAILED, static_cast<uint32_t>(hr));
    return hr;
}

// A malformed answer becomes a caveat, not an error, and the strings read before the break are
// kept. A missing serial number is reported separately only when the whole walk succeeded, so one
// answer gives at most one caveat.
HRESULT mdm_parse_device_info(MdmSession *session, const uint8_t *response, size_t capacity, size_t returned)
{
    if (!session)
        return S_OK;
    // The serial number comes only from here, so what the answer lacked is
    // what a report of the device will lack.
    if (!ParseDeviceInfoResponse(response, capacity, returned, &session->info))
        session->observer->Caveat(PRODUCT_REASON_MTP_REPORTED_DEVICE_INFO_MALFORMED);
    else if (session->info.serialNumber[0] == 0)
        session->observer->Caveat(PRODUCT_REASON_MTP_REPORTED_NO_SERIAL);
    return S_OK;
}

void ObserveDeviceIdentity(RouteObserver &observer, const MdmDeviceInfo &info)
{
    // Skips the three conversions when nobody is listening.
    if (!observer.active())
        return;
    char manufacturer[kMdmTextUnits], name[kMdmTextUnits], serial[kMdmTextUnits];
    NarrowDeviceText(manufacturer, info.manufacturer);
    NarrowDeviceText(name, info.modelName);
    NarrowDeviceText(serial, info.serialNumber);
    observer.DeviceIdentity(manufacturer, name, serial);
}

}  // namespace moska
