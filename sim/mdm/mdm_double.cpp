// Device manager double: an in-process COM server standing in for
// mswmdm.dll. It serves what the scenario file beside it says (protocols,
// accepted application, devices and their MTP answers, failures) and appends
// one line per call it receives to the call log beside it.
//
// Each manager object serves the scenario as it was when the object was made,
// so a session sees devices added or removed from its next session on. With
// "removal = surprise" in [mdm], a device the scenario stops listing while a
// session holds it has been pulled out and answers every later call with
// ERROR_DEVICE_NOT_CONNECTED; only then does a device call look at the file.
// Sessions on several threads at once are served each their own objects.

#include <windows.h>
#include <objbase.h>
#include <ocidl.h>
#include <olectl.h>
#include <bcrypt.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "mtp_route/wmdm_interfaces.h"
#include "sim/mdm/device_notifications.h"
#include "sim/mdm/double_config.h"
#include "sim/mdm/mdm_double_config.h"
#include "sim/mdm/test_credentials.h"
#include "sim/rig/scenario.h"

using namespace moska;
using mdmdouble::Config;
using mdmdouble::DeviceConfig;
using mdmdouble::LogCall;

namespace {

// Serves a COM client from one parse of the scenario: the factory makes a Manager, the client
// proves itself through SACAuth pass 0 and then pass 1, and only then does QueryInterface hand out
// the device manager interfaces. EnumDevices2 gives an enumerator, and its Next gives Device
// objects. Manager, enumerator and devices share the same immutable Config through a shared_ptr,
// so a device outlives the manager it came from without losing its settings. Names in the fail
// sets turn single calls into errors. Both counters here feed DllCanUnloadNow.
LONG g_objects = 0;
// Moved by LockServer alone and kept apart from g_objects, so a client can keep the DLL loaded
// while it has no object of it.
LONG g_locks = 0;

// Turns each char into one wchar_t with no decoding, so ASCII text comes through unchanged while a
// multi-byte character becomes several wide ones.
std::wstring widen(const std::string &s) { return std::wstring(s.begin(), s.end()); }

// Closes the provider on every way out of hmac. The null check matters because the handle stays
// null when opening fails.
struct Algorithm {
    BCRYPT_ALG_HANDLE h = nullptr;
    ~Algorithm()
    {
        if (h)
            BCryptCloseAlgorithmProvider(h, 0);
    }
};
struct HashObject {
    BCRYPT_HASH_HANDLE h = nullptr;
    ~HashObject()
    {
        if (h)
            BCryptDestroyHash(h);
    }
};

// HMAC-SHA256 of msg. The && chain stops at the first failing step, so no later call runs on a
// handle that was not made; NTSTATUS values below zero are failures. On false, out must not be
// used.
bool hmac(const uint8_t *key, size_t keySize, const std::vector<uint8_t> &msg, uint8_t (&out)[32])
{
    // Declared before hash on purpose: locals are destroyed in reverse order, so the hash object
    // goes before the provider it was made from.
    Algorithm alg;
    HashObject hash;
    return BCryptOpenAlgorithmProvider(&alg.h, BCRYPT_SHA256_ALGORITHM, nullptr, BCRYPT_ALG_HANDLE_HMAC_FLAG) >= 0 &&
           BCryptCreateHash(alg.h, &hash.h, nullptr, 0, const_cast<PUCHAR>(key), ULONG(keySize), 0) >= 0 &&
           BCryptHashData(hash.h, const_cast<PUCHAR>(msg.data()), ULONG(msg.size()), 0) >= 0 &&
           BCryptFinishHash(hash.h, out, 32, 0) >= 0;
}

// Copies into COM task memory, which the client frees with CoTaskMemFree. Size 0 still allocates
// one byte, so null means out of memory and nothing else; SACGetProtocols needs this to return an
// allocated list with no entries.
BYTE *taskCopy(const void *data, size_t size)
{
    BYTE *p = static_cast<BYTE *>(CoTaskMemAlloc(size ? size : 1));
    if (p && size)
        std::memcpy(p, data, size);
    return p;
}

// Reference count shared by the COM classes below. Each class inherits AddRef and Release from its
// interfaces, so it must override them and forward here; a Manager thus has one count for both of
// its interfaces.
template <class Derived>
class Unknown {
public:
    Unknown() { InterlockedIncrement(&g_objects); }
    virtual ~Unknown() { InterlockedDecrement(&g_objects); }
    ULONG addRef() { return ULONG(InterlockedIncrement(&refs_)); }
    ULONG release()
    {
        // The result is kept in a local because refs_ is gone once the object has deleted itself.
        LONG n = InterlockedDecrement(&refs_);
        if (n == 0)
            delete static_cast<Derived *>(this);
        return ULONG(n);
    }

private:
    // Starts at 1: whoever calls new owns a reference and must release it or pass it on.
    LONG refs_ = 1;
    // As a base class member it is built before the derived constructor runs and destroyed after
    // the derived destructor, so the "destroyed" lines still go through the open log handle.
    mdmdouble::CallLogHold logHold_;
};

// What a device answers once it has been pulled out.
const HRESULT kDeviceGone = HRESULT_FROM_WIN32(ERROR_DEVICE_NOT_CONNECTED);

class Device : public IWMDMDevice3, public Unknown<Device> {
public:
    // The device's settings stay where the scenario's parse holds them; the
    // device keeps that parse alive rather than copying its part of it.
    Device(std::shared_ptr<const Config> config, size_t index)
        : config_(std::move(config)), c_(config_->devices.at(index))
    {
    }
    ~Device() override { LogCall("device " + std::to_string(c_.number) + " destroyed"); }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void **out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        // Only the request for IWMDMDevice3 is logged and can be refused with "qi3". The older
        // interfaces stay available, so a client's fallback path can be exercised on the same
        // object.
        if (iid == IID_IWMDMDevice3) {
            LogCall("device " + std::to_string(c_.number) + " QueryInterface IWMDMDevice3");
            if (c_.fail.count("qi3"))
                return E_NOINTERFACE;
        }
        if (iid == IID_IUnknown || iid == IID_IWMDMDevice || iid == IID_IWMDMDevice2 || iid == IID_IWMDMDevice3) {
            *out = static_cast<IWMDMDevice3 *>(this);
            AddRef();
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return addRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return release(); }

    HRESULT STDMETHODCALLTYPE GetName(LPWSTR name, UINT max) override
    {
        log("GetName");
        if (pulledOut())
            return kDeviceGone;
        return copyOut(c_.name, name, max);
    }
    HRESULT STDMETHODCALLTYPE GetManufacturer(LPWSTR name, UINT max) override
    {
        log("GetManufacturer");
        if (pulledOut())
            return kDeviceGone;
        if (c_.fail.count("getmanufacturer"))
            return E_FAIL;
        return copyOut(c_.manufacturer, name, max);
    }
    HRESULT STDMETHODCALLTYPE GetVersion(DWORD *v) override
    {
        log("GetVersion");
        if (pulledOut())
            return kDeviceGone;
        if (c_.fail.count("getversion"))
            return E_FAIL;
        *v = c_.version;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetType(DWORD *t) override
    {
        log("GetType");
        if (pulledOut())
            return kDeviceGone;
        if (c_.fail.count("gettype"))
            return E_FAIL;
        *t = c_.type;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetSerialNumber(WMDMID *, BYTE *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetPowerSource(DWORD *, DWORD *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetStatus(DWORD *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetDeviceIcon(ULONG *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EnumStorage(IUnknown **) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetFormatSupport(void **, UINT *, LPWSTR **, UINT *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SendOpaqueCommand(OPAQUECOMMAND *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetStorage(LPCWSTR, IUnknown **) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetFormatSupport2(DWORD, void **, UINT *, void **, UINT *, void **, UINT *) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetSpecifyPropertyPages(void **, IUnknown ***, ULONG *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetCanonicalName(LPWSTR name, UINT max) override
    {
        log("GetCanonicalName");
        if (pulledOut())
            return kDeviceGone;
        if (!name || max == 0)
            return E_INVALIDARG;
        const std::wstring &w = c_.canonicalName;
        if (w.size() >= max)
            return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
        std::memcpy(name, w.c_str(), (w.size() + 1) * sizeof(wchar_t));
        return S_OK;
    }

    // Serves two property names. A key that is present but empty in the scenario succeeds with an
    // empty string, while an absent key gives E_INVALIDARG, which is why the has flags exist
    // beside the texts. On success the client owns the value and clears it.
    HRESULT STDMETHODCALLTYPE GetProperty(LPCWSTR name, PROPVARIANT *value) override
    {
        // A null name becomes an empty one, which matches neither property and ends as
        // E_INVALIDARG.
        std::wstring n = name ? name : L"";
        std::string narrow(n.begin(), n.end());
        log("GetProperty " + narrow);
        // Done before any return, so a client that clears the value after a failure finds VT_EMPTY
        // rather than stray memory.
        PropVariantInit(value);
        if (pulledOut())
            return kDeviceGone;
        const std::string *text = nullptr;
        if (n == L"WMDM/DeviceFirmwareVersion" && c_.hasFirmware)
            text = &c_.firmware;
        else if (n == L"WMDM/DeviceModelName" && c_.hasModel)
            text = &c_.model;
        if (!text)
            return E_INVALIDARG;
        std::wstring w = widen(*text);
        // property_type picks the variant type: "lpwstr" and "i4" are matched by name, and any
        // other word gives a BSTR. Each string type needs its own allocator, since
        // PropVariantClear frees VT_LPWSTR as task memory and VT_BSTR as a BSTR.
        if (c_.propertyType == "lpwstr") {
            value->vt = VT_LPWSTR;
            value->pwszVal = static_cast<LPWSTR>(CoTaskMemAlloc((w.size() + 1) * sizeof(wchar_t)));
            std::memcpy(value->pwszVal, w.c_str(), (w.size() + 1) * sizeof(wchar_t));
        } else if (c_.propertyType == "i4") {
            // A number where text is expected: the scenario's string is ignored, so a client's
            // type check can be tried.
            value->vt = VT_I4;
            value->lVal = 42;
        } else {
            value->vt = VT_BSTR;
            value->bstrVal = SysAllocString(w.c_str());
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetProperty(LPCWSTR, const PROPVARIANT *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetFormatCapability(DWORD, void *) override { return E_NOTIMPL; }
    // Answers the MTP command with a 30-byte header followed by the dataset. outSize is both input
    // and output: the room the client offers, then the size reported back. On any error neither
    // out nor outSize is changed.
    HRESULT STDMETHODCALLTYPE DeviceIoControl(DWORD code, BYTE *in, DWORD inSize, BYTE *out, DWORD *outSize) override
    {
        char line[128];
        // The input is logged before it is validated, so each field is read only if inSize covers
        // it and is printed as 0 otherwise. The first two bytes are little-endian: 01 10 prints as
        // op=0x1001.
        std::snprintf(line, sizeof line, "DeviceIoControl 0x%08lX in=%lu out=%lu op=0x%04X phase=%u", code,
                      (unsigned long)inSize, outSize ? (unsigned long)*outSize : 0ul,
                      in && inSize >= 2 ? unsigned(in[0] | in[1] << 8) : 0u,
                      in && inSize >= 30 ? unsigned(in[26]) : 0u);
        log(line);
        if (pulledOut())
            return kDeviceGone;
        if (c_.fail.count("ioctl") || c_.mtp == "none")
            return E_NOTIMPL;
        // The test for at least 30 bytes of output must stay ahead of the subtraction below, which
        // would wrap on a smaller size.
        if (code != IOCTL_MTP_CUSTOM_COMMAND || !in || inSize != 35 || !out || !outSize || *outSize < 30)
            return E_INVALIDARG;
        size_t room = *outSize - 30;
        // The dataset is cut to the room left. With 100 bytes of data and *outSize 80, room is 50,
        // so 50 bytes are copied, 50 is announced and 80 is returned.
        size_t n = c_.dataset.size() < room ? c_.dataset.size() : room;
        std::memset(out, 0, 30);
        out[0] = 0x01;  // response OK, 0x2001
        out[1] = 0x20;
        // mtp_announced and mtp_returned replace only the reported numbers; the bytes copied stay
        // the same. A scenario can so claim more or less data than it delivers.
        DWORD announced = c_.hasAnnounced ? c_.announced : DWORD(n);
        std::memcpy(out + 26, &announced, 4);
        std::memcpy(out + 30, c_.dataset.data(), n);
        *outSize = c_.hasReturned ? c_.returned : DWORD(30 + n);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE FindStorage(DWORD, LPCWSTR, IUnknown **) override { return E_NOTIMPL; }

private:
    void log(const std::string &what) { LogCall("device " + std::to_string(c_.number) + " " + what); }
    // Unplugged since the session listed it: from then on the object is
    // dead, plugged back or not (a device plugged again is a new one).
    bool pulledOut()
    {
        // The session's own parse decides whether removal is watched, and the current file decides
        // whether the device is still listed. Devices are compared by their section text without
        // "present", so editing any other key also counts as a removal, as does a file that cannot
        // be read. CurrentConfig is used because LoadConfig would add log lines.
        if (config_->surpriseRemoval && !gone_ && !mdmdouble::CurrentConfig()->lists(c_)) {
            // Set once and never cleared, so "pulled out" is logged a single time and later calls
            // no longer look at the file.
            gone_ = true;
            log("pulled out");
        }
        return gone_;
    }
    // max counts characters including the terminator, and longer text is cut without an error:
    // "Player" with max 4 gives "Pla". Refusing max 0 first keeps max - 1 from wrapping.
    static HRESULT copyOut(const std::string &s, LPWSTR out, UINT max)
    {
        if (!out || max == 0)
            return E_INVALIDARG;
        std::wstring w = widen(s);
        size_t n = w.size() < max - 1 ? w.size() : max - 1;
        std::memcpy(out, w.c_str(), n * sizeof(wchar_t));
        out[n] = 0;
        return S_OK;
    }
    // Must stay declared before c_: members are initialized in declaration order, and c_ refers
    // into the object this pointer keeps alive.
    const std::shared_ptr<const Config> config_;
    const DeviceConfig &c_;
    bool gone_ = false;
};

// Walks the session's device list. It holds the parse itself, so it keeps working after the
// manager is released.
class EnumDevice : public IWMDMEnumDevice, public Unknown<EnumDevice> {
public:
    explicit EnumDevice(std::shared_ptr<const Config> c) : c_(std::move(c)) {}
    ~EnumDevice() override { LogCall("enumerator destroyed"); }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void **out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (iid == IID_IUnknown || iid == IID_IWMDMEnumDevice) {
            *out = static_cast<IWMDMEnumDevice *>(this);
            AddRef();
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return addRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return release(); }
    // Returns S_OK only when count devices were delivered. With three devices and count 2, the
    // first call gives 2 and S_OK, the second 1 and S_FALSE, and a third 0 and S_FALSE.
    HRESULT STDMETHODCALLTYPE Next(ULONG count, IWMDMDevice **devices, ULONG *fetched) override
    {
        LogCall("Next");
        if (c_->fail.count("next"))
            return E_FAIL;
        if (!devices || count == 0)
            return E_INVALIDARG;
        ULONG got = 0;
        // "next" in a device's own fail list stops here without moving pos_, so a repeated call
        // meets the same device again until Reset. Devices delivered earlier in the same call are
        // counted in fetched and belong to the client even though the result is E_FAIL.
        while (got < count && pos_ < c_->devices.size()) {
            // An error in place of this device, not the end of the list.
            if (c_->devices[pos_].fail.count("next")) {
                if (fetched)
                    *fetched = got;
                return E_FAIL;
            }
            // The reference each Device is born with passes to the client, so there is no AddRef
            // here.
            devices[got++] = new Device(c_, pos_++);
        }
        if (fetched)
            *fetched = got;
        return got == count ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Skip(ULONG, ULONG *) override { return E_NOTIMPL; }
    // Devices listed again after this are new objects, each with its own removal flag.
    HRESULT STDMETHODCALLTYPE Reset() override
    {
        pos_ = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Clone(IWMDMEnumDevice **) override { return E_NOTIMPL; }

private:
    std::shared_ptr<const Config> c_;
    size_t pos_ = 0;
};

// Its notifications (IConnectionPointContainer) are an authenticated
// client's, as its device list is.
class Manager : public IComponentAuthenticate,
                public IWMDeviceManager2,
                public IConnectionPointContainer,
                public Unknown<Manager> {
public:
    // The accepted certificate and its key follow from accept_seed, so client and double agree on
    // them by sharing only the seed.
    Manager() : c_(mdmdouble::LoadConfig()) { sim::GenerateTestCredentials(c_->acceptSeed, certificate_, key_); }
    ~Manager() override { LogCall("manager destroyed"); }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void **out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (iid == IID_IUnknown || iid == IID_IComponentAuthenticate) {
            *out = static_cast<IComponentAuthenticate *>(this);
        } else if (iid == IID_IWMDeviceManager || iid == IID_IWMDeviceManager2) {
            bool two = iid == IID_IWMDeviceManager2;
            if (!authenticated_ || c_->fail.count(two ? "qi_manager2" : "qi_manager")) {
                LogCall(std::string("QueryInterface ") + (two ? "IWMDeviceManager2" : "IWMDeviceManager") +
                        " refused");
                return E_ACCESSDENIED;
            }
            LogCall(std::string("QueryInterface ") + (two ? "IWMDeviceManager2" : "IWMDeviceManager"));
            *out = static_cast<IWMDeviceManager2 *>(this);
        } else if (iid == IID_IConnectionPointContainer) {
            if (!authenticated_ || c_->fail.count("qi_connection_points")) {
                LogCall("QueryInterface IConnectionPointContainer refused");
                return E_ACCESSDENIED;
            }
            LogCall("QueryInterface IConnectionPointContainer");
            *out = static_cast<IConnectionPointContainer *>(this);
        } else {
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return addRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return release(); }

    // Pass 0 goes to hello and pass 1 to response. Only hello fills out and outLen; after a
    // successful pass 1 they remain null and 0. The scripted "auth" failure returns before either
    // is called, so it leaves the handshake state alone.
    HRESULT STDMETHODCALLTYPE SACAuth(DWORD protocol, DWORD pass, BYTE *in, DWORD inLen, BYTE **out,
                                      DWORD *outLen) override
    {
        LogCall("SACAuth protocol=" + std::to_string(protocol) + " pass=" + std::to_string(pass) +
                " in=" + std::to_string(inLen));
        if (!out || !outLen)
            return E_POINTER;
        *out = nullptr;
        *outLen = 0;
        // Another protocol or a later pass is refused and changes nothing:
        // neither a pending hello nor an authentication is dropped.
        if (protocol != 2 || pass > 1)
            return E_INVALIDARG;
        if (c_->fail.count("auth"))
            return E_FAIL;
        if (pass == 0)
            return hello(in, inLen, out, outLen);
        return response(in, inLen);
    }
    HRESULT STDMETHODCALLTYPE SACGetProtocols(DWORD **protocols, DWORD *count) override
    {
        LogCall("SACGetProtocols");
        if (!protocols || !count)
            return E_POINTER;
        *protocols = nullptr;
        *count = 0;
        if (c_->fail.count("getprotocols"))
            return E_FAIL;
        // An empty list normally yields null and 0 with S_OK. With "protocols_allocated" the same
        // empty list yields a real pointer and count 0.
        if (c_->protocols.empty() && !c_->fail.count("protocols_allocated"))
            return S_OK;  // an empty list is no allocation at all
        *protocols = reinterpret_cast<DWORD *>(taskCopy(c_->protocols.data(), c_->protocols.size() * 4));
        if (!*protocols)
            return E_OUTOFMEMORY;
        *count = DWORD(c_->protocols.size());
        if (c_->fail.count("protocols_allocated")) {
            // Off the page, but a client must still free what it was given.
            char line[64];
            std::snprintf(line, sizeof line, "SACGetProtocols list=%p", static_cast<void *>(*protocols));
            LogCall(line);
        }
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE GetRevision(DWORD *r) override
    {
        *r = 0x00080000;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDeviceCount(DWORD *n) override
    {
        *n = DWORD(c_->devices.size());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE EnumDevices(IWMDMEnumDevice **e) override { return EnumDevices2(e); }
    // A device the session listed, as its walk serves it, or one plugged
    // since: the device manager knows a device from its arrival on. With
    // surprise removal, a listed device pulled since is not found, as its
    // objects answer no call.
    HRESULT STDMETHODCALLTYPE GetDeviceFromCanonicalName(LPCWSTR name, IWMDMDevice **device) override
    {
        LogCall("GetDeviceFromCanonicalName");
        if (!device)
            return E_POINTER;
        *device = nullptr;
        if (!name)
            return E_INVALIDARG;
        if (c_->fail.count("getdevicefromcanonicalname"))
            return E_NOTIMPL;
        auto serve = [&](const std::shared_ptr<const Config> &config, bool listed) {
            for (size_t i = 0; i < config->devices.size(); ++i)
                if (_wcsicmp(config->devices[i].canonicalName.c_str(), name) == 0) {
                    if (listed && c_->surpriseRemoval && !mdmdouble::CurrentConfig()->lists(config->devices[i]))
                        return false;
                    *device = new Device(config, i);
                    return true;
                }
            return false;
        };
        return serve(c_, true) || serve(mdmdouble::CurrentConfig(), false) ? S_OK : kDeviceGone;
    }
    HRESULT STDMETHODCALLTYPE EnumDevices2(IWMDMEnumDevice **e) override
    {
        LogCall("EnumDevices2");
        if (!e)
            return E_POINTER;
        *e = nullptr;
        if (c_->fail.count("enumdevices2"))
            return E_OUTOFMEMORY;
        if (c_->fail.count("enumdevices2_empty"))
            return S_OK;  // success, yet no enumerator
        *e = new EnumDevice(c_);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Reinitialize() override
    {
        LogCall("Reinitialize");
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE EnumConnectionPoints(IEnumConnectionPoints **e) override
    {
        if (e)
            *e = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE FindConnectionPoint(REFIID iid, IConnectionPoint **point) override
    {
        if (!point)
            return E_POINTER;
        *point = nullptr;
        if (iid != IID_IWMDMNotification)
            return CONNECT_E_NOCONNECTION;
        return mdmdouble::CreateNotificationPoint(static_cast<IComponentAuthenticate *>(this),
                                                  reinterpret_cast<void **>(point));
    }

private:
    // Pass 0. Expected input is "MSAC", a 4-byte type, a 4-byte certificate length, the
    // certificate and a 32-byte nonce: 12 + 100 + 32 = 144 bytes for the accepted one. A
    // well-formed hello with another certificate gets E_ACCESSDENIED, a malformed one
    // E_INVALIDARG.
    HRESULT hello(const BYTE *in, DWORD inLen, BYTE **out, DWORD *outLen)
    {
        // Every hello, accepted or not, starts over: an earlier authentication
        // and an unanswered challenge are gone.
        authenticated_ = false;
        haveHello_ = false;
        if (!in || inLen < 12 || std::memcmp(in, "MSAC", 4) != 0)
            return E_INVALIDARG;
        uint32_t certType, certLen;
        std::memcpy(&certType, in + 4, 4);
        std::memcpy(&certLen, in + 8, 4);
        // The length is checked against what arrived, so no L can wrap the sum.
        if (certType != 2 || inLen < 12 + 32 || certLen != inLen - 12 - 32)
            return E_INVALIDARG;
        // Known means the same length and every one of its bytes.
        if (certLen != sim::kTestCertificateSize || std::memcmp(in + 12, certificate_, certLen) != 0) {
            LogCall("SACAuth unknown application");
            return E_ACCESSDENIED;
        }
        std::memcpy(appNonce_, in + 12 + certLen, 32);
        if (BCryptGenRandom(nullptr, dmNonce_, 32, BCRYPT_USE_SYSTEM_PREFERRED_RNG) < 0)
            return E_FAIL;
        std::vector<uint8_t> msg(std::begin("MSAC-DM"), std::begin("MSAC-DM") + 7);
        // The proof covers tag, client nonce, own nonce and certificate, 7 + 32 + 32 + 100 = 171
        // bytes. A client must join them in this order to get the same HMAC.
        msg.insert(msg.end(), appNonce_, appNonce_ + 32);
        msg.insert(msg.end(), dmNonce_, dmNonce_ + 32);
        msg.insert(msg.end(), certificate_, certificate_ + sizeof certificate_);
        uint8_t proof[32];
        if (!hmac(key_, sizeof key_, msg, proof))
            return E_FAIL;
        // XOR with a nonzero value always changes the byte, so the proof is certain to be wrong
        // while the reply keeps its proper form and the challenge stays open.
        if (c_->badProof)
            proof[0] ^= 0x5A;
        // "MSAC", own nonce and proof: 4 + 32 + 32 = 68 bytes.
        uint8_t reply[68];
        std::memcpy(reply, "MSAC", 4);
        std::memcpy(reply + 4, dmNonce_, 32);
        std::memcpy(reply + 36, proof, 32);
        *out = taskCopy(reply, sizeof reply);
        if (!*out)
            return E_OUTOFMEMORY;
        *outLen = sizeof reply;
        // Set last, so a hello that failed at any step leaves no challenge that pass 1 could
        // answer.
        haveHello_ = true;
        return S_OK;
    }
    // Pass 1: "MSAC" and a 32-byte proof, 36 bytes in all. After a failure the client has to begin
    // again with pass 0. A second pass 1 after success gets E_INVALIDARG but leaves the
    // authentication in place.
    HRESULT response(const BYTE *in, DWORD inLen)
    {
        if (!haveHello_)
            return E_INVALIDARG;
        // One answer per challenge, well-formed or not.
        haveHello_ = false;
        if (!in || inLen != 36 || std::memcmp(in, "MSAC", 4) != 0)
            return E_INVALIDARG;
        if (c_->fail.count("pass1")) {
            LogCall("SACAuth pass 1 refused");
            return E_ACCESSDENIED;
        }
        std::vector<uint8_t> msg(std::begin("MSAC-AP"), std::begin("MSAC-AP") + 7);
        // Own nonce first and a different tag, the reverse of hello, so the proof sent out in pass
        // 0 cannot be returned as the answer.
        msg.insert(msg.end(), dmNonce_, dmNonce_ + 32);
        msg.insert(msg.end(), appNonce_, appNonce_ + 32);
        msg.insert(msg.end(), certificate_, certificate_ + sizeof certificate_);
        uint8_t proof[32];
        if (!hmac(key_, sizeof key_, msg, proof))
            return E_FAIL;
        if (std::memcmp(proof, in + 4, 32) != 0) {
            LogCall("SACAuth wrong proof");
            return E_ACCESSDENIED;
        }
        LogCall("SACAuth accepted");
        authenticated_ = true;
        return S_OK;
    }

    std::shared_ptr<const Config> c_;
    uint8_t certificate_[sim::kTestCertificateSize];
    uint8_t key_[sim::kTestKeySize];
    uint8_t appNonce_[32] = {};
    uint8_t dmNonce_[32] = {};
    bool haveHello_ = false;
    bool authenticated_ = false;
};

// A single static object, so its reference counts are constants and nothing deletes it. It is not
// part of g_objects either; a client that keeps only the factory uses LockServer to hold the DLL.
class Factory : public IClassFactory {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void **out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (iid == IID_IUnknown || iid == IID_IClassFactory) {
            *out = this;
            AddRef();
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown *outer, REFIID iid, void **out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (outer)
            return CLASS_E_NOAGGREGATION;
        // The manager is made before the "create" failure is tested, so a scripted failure still
        // logs "CreateInstance" and then "manager destroyed".
        Manager *m = new Manager;
        LogCall("CreateInstance");
        std::shared_ptr<const Config> probe = mdmdouble::LoadConfig();
        if (probe->fail.count("create")) {
            m->Release();
            return E_FAIL;
        }
        // QueryInterface adds the client's reference and the Release below drops the one from new.
        // If the interface is refused, that Release destroys the manager. A new manager is not
        // authenticated, so asking here for a device manager interface gives E_ACCESSDENIED.
        HRESULT hr = m->QueryInterface(iid, out);
        m->Release();
        return hr;
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override
    {
        if (lock)
            InterlockedIncrement(&g_locks);
        else
            InterlockedDecrement(&g_locks);
        return S_OK;
    }
};

Factory g_factory;

}  // namespace

extern "C" HRESULT WINAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void **out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (clsid != CLSID_MediaDevMgr)
        return CLASS_E_CLASSNOTAVAILABLE;
    return g_factory.QueryInterface(iid, out);
}

extern "C" HRESULT WINAPI DllCanUnloadNow()
{
    return g_objects == 0 && g_locks == 0 && !mdmdouble::NotificationsAdvised() ? S_OK : S_FALSE;
}

namespace {

// The C++ runtime linked into this library keeps a record of a thread that
// uses its thread support (a duplicated thread handle and an event; the
// loading thread gets one at load, when the unwinder's frame registration
// takes its lock) and gives it back through its thread-local storage
// callback when that thread ends. COM frees the library once an apartment's
// last object is gone, before the thread that loaded it ends, and the record
// would be lost with the library: a host creating a manager on each of many
// fresh threads lost two handles per thread to the double, enough to hide a
// real leak of one per watch. So when the library is freed, its callbacks
// run as for the end of the freeing thread, which uses the library no more.
void EndThreadHere(HINSTANCE instance)
{
    auto *base = reinterpret_cast<BYTE *>(instance);
    auto *dos = reinterpret_cast<IMAGE_DOS_HEADER *>(base);
    auto *nt = reinterpret_cast<IMAGE_NT_HEADERS *>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY &d = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_TLS];
    if (d.VirtualAddress == 0)
        return;
    auto *tls = reinterpret_cast<IMAGE_TLS_DIRECTORY *>(base + d.VirtualAddress);
    auto **callbacks = reinterpret_cast<PIMAGE_TLS_CALLBACK *>(tls->AddressOfCallBacks);
    for (; callbacks && *callbacks; ++callbacks)
        (*callbacks)(instance, DLL_THREAD_DETACH, nullptr);
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved)
{
    if (reason == DLL_PROCESS_DETACH && reserved == nullptr)
        EndThreadHere(instance);
    return TRUE;
}
