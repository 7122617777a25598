#pragma once

// Windows Media Device Manager interfaces, declared here because the mingw-w64
// headers carry none. Only the slot order matters to the binary contract:
// methods this module never calls are still declared so that every later
// method sits in the slot the platform puts it in.

#include <objbase.h>
#include <propidl.h>

namespace moska {

// {25BAAD81-3560-11D3-8471-00C04F79DBC0}
static const CLSID CLSID_MediaDevMgr = {
    0x25BAAD81, 0x3560, 0x11D3, {0x84, 0x71, 0x00, 0xC0, 0x4F, 0x79, 0xDB, 0xC0}};
// {A9889C00-6D2B-11D3-8496-00C04F79DBC0}
static const IID IID_IComponentAuthenticate = {
    0xA9889C00, 0x6D2B, 0x11D3, {0x84, 0x96, 0x00, 0xC0, 0x4F, 0x79, 0xDB, 0xC0}};
// {1DCB3A00-33ED-11D3-8470-00C04F79DBC0}
static const IID IID_IWMDeviceManager = {
    0x1DCB3A00, 0x33ED, 0x11D3, {0x84, 0x70, 0x00, 0xC0, 0x4F, 0x79, 0xDB, 0xC0}};
// {923E5249-8731-4C5B-9B1C-B8B60B6E46AF}
static const IID IID_IWMDeviceManager2 = {
    0x923E5249, 0x8731, 0x4C5B, {0x9B, 0x1C, 0xB8, 0xB6, 0x0B, 0x6E, 0x46, 0xAF}};
// {1DCB3A01-33ED-11D3-8470-00C04F79DBC0}
static const IID IID_IWMDMEnumDevice = {
    0x1DCB3A01, 0x33ED, 0x11D3, {0x84, 0x70, 0x00, 0xC0, 0x4F, 0x79, 0xDB, 0xC0}};
// {1DCB3A02-33ED-11D3-8470-00C04F79DBC0}
static const IID IID_IWMDMDevice = {
    0x1DCB3A02, 0x33ED, 0x11D3, {0x84, 0x70, 0x00, 0xC0, 0x4F, 0x79, 0xDB, 0xC0}};
// {E34F3D37-9D67-4FC1-9252-62D28B2F8B55}
static const IID IID_IWMDMDevice2 = {
    0xE34F3D37, 0x9D67, 0x4FC1, {0x92, 0x52, 0x62, 0xD2, 0x8B, 0x2F, 0x8B, 0x55}};
// {6C03E4FE-05DB-4DDA-9E3C-06233A6D5D65}
static const IID IID_IWMDMDevice3 = {
    0x6C03E4FE, 0x05DB, 0x4DDA, {0x9E, 0x3C, 0x06, 0x23, 0x3A, 0x6D, 0x5D, 0x65}};

// A single bit of the mask GetType() fills in, so it is tested with & because a device can report
// several types at once.
const DWORD WMDM_DEVICE_TYPE_STORAGE = 0x10;
// DeviceIoControl code of the MTP pass-through: the bytes "MTP1" in memory order.
const DWORD IOCTL_MTP_CUSTOM_COMMAND = 0x3150544D;

// Named ahead because the manager's methods take pointers to both before either is defined.
struct IWMDMDevice;
struct IWMDMEnumDevice;

struct IComponentAuthenticate : public IUnknown {
    // Slot 3, counting IUnknown's three methods as 0 to 2. The client calls it with pass 0 and
    // then pass 1; the buffer returned through dataOut is task memory that the caller frees.
    virtual HRESULT STDMETHODCALLTYPE SACAuth(DWORD protocol, DWORD pass, BYTE *dataIn, DWORD dataInLen,
                                              BYTE **dataOut, DWORD *dataOutLen) = 0;
    virtual HRESULT STDMETHODCALLTYPE SACGetProtocols(DWORD **protocols, DWORD *count) = 0;
};

struct IWMDeviceManager : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetRevision(DWORD *revision) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDeviceCount(DWORD *count) = 0;
    virtual HRESULT STDMETHODCALLTYPE EnumDevices(IWMDMEnumDevice **enumerator) = 0;
};

struct IWMDeviceManager2 : public IWMDeviceManager {
    virtual HRESULT STDMETHODCALLTYPE GetDeviceFromCanonicalName(LPCWSTR name, IWMDMDevice **device) = 0;
    virtual HRESULT STDMETHODCALLTYPE EnumDevices2(IWMDMEnumDevice **enumerator) = 0;
    virtual HRESULT STDMETHODCALLTYPE Reinitialize() = 0;
};

struct IWMDMEnumDevice : public IUnknown {
    // Each pointer stored in devices carries a reference the caller must release; fetched tells
    // how many were stored, which can be fewer than count.
    virtual HRESULT STDMETHODCALLTYPE Next(ULONG count, IWMDMDevice **devices, ULONG *fetched) = 0;
    virtual HRESULT STDMETHODCALLTYPE Skip(ULONG count, ULONG *skipped) = 0;
    virtual HRESULT STDMETHODCALLTYPE Reset() = 0;
    virtual HRESULT STDMETHODCALLTYPE Clone(IWMDMEnumDevice **enumerator) = 0;
};

// Types of slots the module never calls; only their sizes on the stack matter.
struct WMDMID;
struct OPAQUECOMMAND;

struct IWMDMDevice : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetName(LPWSTR name, UINT maxChars) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetManufacturer(LPWSTR name, UINT maxChars) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetVersion(DWORD *version) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetType(DWORD *type) = 0;
    // An array parameter is really a pointer, so mac takes one pointer's room in the call and not
    // eight bytes.
    virtual HRESULT STDMETHODCALLTYPE GetSerialNumber(WMDMID *serial, BYTE mac[8]) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetPowerSource(DWORD *capabilities, DWORD *current) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetStatus(DWORD *status) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDeviceIcon(ULONG *icon) = 0;
    virtual HRESULT STDMETHODCALLTYPE EnumStorage(IUnknown **enumerator) = 0;
    // Under stdcall on 32-bit x86 the callee removes the arguments, so their number and sizes must
    // be right even where void takes the place of a structure type.
    virtual HRESULT STDMETHODCALLTYPE GetFormatSupport(void **formats, UINT *formatCount, LPWSTR **mimeTypes,
                                                       UINT *mimeTypeCount) = 0;
    virtual HRESULT STDMETHODCALLTYPE SendOpaqueCommand(OPAQUECOMMAND *command) = 0;
};

struct IWMDMDevice2 : public IWMDMDevice {
    virtual HRESULT STDMETHODCALLTYPE GetStorage(LPCWSTR name, IUnknown **storage) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetFormatSupport2(DWORD flags, void **audioFormats, UINT *audioCount,
                                                        void **videoFormats, UINT *videoCount, void **fileTypes,
                                                        UINT *fileTypeCount) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetSpecifyPropertyPages(void **pages, IUnknown ***units, ULONG *count) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetCanonicalName(LPWSTR name, UINT maxChars) = 0;
};

struct IWMDMDevice3 : public IWMDMDevice2 {
    // The caller owns what lands in value and clears it with PropVariantClear, since a string in
    // it is allocated separately.
    virtual HRESULT STDMETHODCALLTYPE GetProperty(LPCWSTR name, PROPVARIANT *value) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetProperty(LPCWSTR name, const PROPVARIANT *value) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetFormatCapability(DWORD format, void *capability) = 0;
    // Slot 21, after 3 methods of IUnknown, 11 of IWMDMDevice, 4 of IWMDMDevice2 and 3 here.
    // outSize goes both ways, the capacity of out on entry and the bytes returned on exit, so it
    // has to be set again before each call.
    virtual HRESULT STDMETHODCALLTYPE DeviceIoControl(DWORD code, BYTE *in, DWORD inSize, BYTE *out,
                                                      DWORD *outSize) = 0;
    virtual HRESULT STDMETHODCALLTYPE FindStorage(DWORD findScope, LPCWSTR id, IUnknown **storage) = 0;
};

// {3F5E95C0-0F43-4ED4-93D2-C89A45D59B81}: the device manager's clients
// implement it and hand it to the device manager's connection point for it
// (IConnectionPointContainer::FindConnectionPoint, then Advise).
static const IID IID_IWMDMNotification = {
    0x3F5E95C0, 0x0F43, 0x4ED4, {0x93, 0xD2, 0xC8, 0x9A, 0x45, 0xD5, 0x9B, 0x81}};

// WMDMMessage's message types.
const DWORD WMDM_MSG_DEVICE_ARRIVAL = 0;
const DWORD WMDM_MSG_DEVICE_REMOVAL = 1;
const DWORD WMDM_MSG_MEDIA_ARRIVAL = 2;
const DWORD WMDM_MSG_MEDIA_REMOVAL = 3;

struct IWMDMNotification : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE WMDMMessage(DWORD messageType, LPCWSTR canonicalName) = 0;
};

}  // namespace moska
