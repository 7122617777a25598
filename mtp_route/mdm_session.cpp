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
#include "mtp_route/wmdm_interfaces.h"

namespace moska {

struct MdmSession {
    ComPtr<IComponentAuthenticate> authenticator;
    ComPtr<IWMDeviceManager2> deviceManager;
    ComPtr<IWMDMEnumDevice> enumerator;
    ComPtr<IWMDMDevice3> currentDevice;
    MdmDeviceInfo info;
    std::unique_ptr<SecureChannelClient> channel;
};

namespace {

const wchar_t kFirmwareProperty[] = L"WMDM/DeviceFirmwareVersion";
const wchar_t kModelNameProperty[] = L"WMDM/DeviceModelName";

MdmSession *sessionOf(MdmHandle handle) { return reinterpret_cast<MdmSession *>(handle); }

bool openSession(MdmSession *s)
{
    s->channel.reset(new (std::nothrow) SecureChannelClient);
    if (!s->channel)
        return false;
    // In process, an in-process handler or a local server: the device manager
    // is never activated on another machine.
    const DWORD context = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER;
    if (FAILED(CoCreateInstance(CLSID_MediaDevMgr, nullptr, context, IID_IComponentAuthenticate,
                                s->authenticator.putVoid())) ||
        !s->authenticator)
        return false;

    bool authenticated = false;
    {
        Credentials credentials;
        TaskMemory<DWORD> protocols;
        DWORD protocolCount = 0;
        authenticated =
            LoadCredentials(&credentials) &&
            SUCCEEDED(s->channel->SetCertificate(kCertificateType, credentials.certificate.data(),
                                                 credentials.certificate.size(), credentials.key.data(),
                                                 credentials.key.size())) &&
            SUCCEEDED(s->channel->SetInterface(s->authenticator.get())) &&
            SUCCEEDED(s->authenticator->SACGetProtocols(protocols.put(), &protocolCount)) && protocols.get() &&
            protocolCount > 0 && SUCCEEDED(s->channel->Authenticate(protocols.get()[0]));
    }
    if (!authenticated)
        return false;

    ComPtr<IWMDeviceManager> manager;
    if (FAILED(s->authenticator->QueryInterface(IID_IWMDeviceManager, manager.putVoid())) || !manager)
        return false;
    return SUCCEEDED(manager->QueryInterface(IID_IWMDeviceManager2, s->deviceManager.putVoid())) &&
           s->deviceManager;
}

}  // namespace

MdmHandle mdm_open_session()
{
    MdmSession *s = new (std::nothrow) MdmSession;
    if (!s)
        return kNoMdmSession;
    std::memset(&s->info, 0, sizeof s->info);
    // The credentials, the channel's copies and the handshake's messages are
    // allocated while the session is half built; running out of memory there
    // is one more failed open, closed like the others.
    bool opened = false;
    try {
        opened = openSession(s);
    } catch (const std::bad_alloc &) {
    }
    if (!opened) {
        mdm_close_session(reinterpret_cast<MdmHandle>(s));
        return kNoMdmSession;
    }
    return reinterpret_cast<MdmHandle>(s);
}

HRESULT mdm_close_session(MdmHandle handle)
{
    if (handle == kNoMdmSession)
        return E_HANDLE;
    if (!handle)
        return E_POINTER;
    MdmSession *s = sessionOf(handle);
    mdm_release_device(handle);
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

    if (!s->enumerator) {
        s->deviceManager->Reinitialize();
        HRESULT hr = s->deviceManager->EnumDevices2(s->enumerator.put());
        if (!s->enumerator)
            return FAILED(hr) ? hr : E_FAIL;
    }

    ComPtr<IWMDMDevice> device;
    ULONG fetched = 0;
    if (s->enumerator->Next(1, device.put(), &fetched) != S_OK || !device) {
        s->enumerator.reset();
        return E_ABORT;
    }

    HRESULT result = 1;
    DWORD type = 0;
    if (SUCCEEDED(device->QueryInterface(IID_IWMDMDevice3, s->currentDevice.putVoid())) && s->currentDevice &&
        SUCCEEDED(s->currentDevice->GetType(&type)) && (type & WMDM_DEVICE_TYPE_STORAGE)) {
        std::memset(&s->info, 0, sizeof s->info);
        mdm_query_device_info(s);
        *info = s->info;

        PropVariant firmware;
        if (SUCCEEDED(s->currentDevice->GetProperty(kFirmwareProperty, firmware.get()))) {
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
        }
    }
    s->currentDevice.reset();
    return result;
}

HRESULT mdm_query_device_info(MdmSession *session)
{
    if (!session || !session->currentDevice)
        return E_POINTER;
    std::unique_ptr<uint8_t[]> command(new (std::nothrow) uint8_t[kMtpCommandBlockSize]);
    std::unique_ptr<uint8_t[]> response(new (std::nothrow) uint8_t[kMtpResponseBufferSize]);
    if (!command || !response)
        return 1;
    BuildGetDeviceInfoCommand(*reinterpret_cast<uint8_t(*)[kMtpCommandBlockSize]>(command.get()));
    std::memset(response.get(), 0, kMtpResponseBufferSize);
    DWORD size = kMtpResponseBufferSize;
    HRESULT hr = session->currentDevice->DeviceIoControl(IOCTL_MTP_CUSTOM_COMMAND, command.get(),
                                                         kMtpCommandBlockSize, response.get(), &size);
    if (hr == S_OK)
        mdm_parse_device_info(session, response.get(), kMtpResponseBufferSize, size);
    return hr;
}

HRESULT mdm_parse_device_info(MdmSession *session, const uint8_t *response, size_t capacity, size_t returned)
{
    if (session)
        ParseDeviceInfoResponse(response, capacity, returned, &session->info);
    return S_OK;
}

}  // namespace moska
