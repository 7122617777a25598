#include "mtp_route/mdm_device_list.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "mtp_route/device_text.h"
#include "mtp_route/firmware_version.h"

namespace moska {

// Refresh compares these whole and without regard to case. Two names differing only in case would
// list one device twice, and fewer names than kMdmModelCount would leave null pointers for
// _stricmp.
const char *const kMdmModelNames[kMdmModelCount] = {
    "Vantrel Lumo Arden",     "Vantrel Lumo Tessel",     "Vantrel Lumo Corso",
    "Vantrel Lumo Mira",      "Vantrel Lumo ArdenHalo",  "ORVEN Cantor Lumo Brio",
    "Vantrel Lumo Corso Halo", "Vantrel Lumo Tessel:K",  "Vantrel LUMO Tessel:K (KLM-TR0417)",
    "Vantrel LUMO Tessel R",
};

namespace {

bool NotRun(RouteObserver &observer, uint32_t reason, uint32_t detail = 0)
{
    observer.RouteNotRun(kMtpRoute, reason, detail);
    return false;
}

}  // namespace

bool MdmSystemVersionSupported(RouteObserver &observer)
{
    OSVERSIONINFOA version;
    std::memset(&version, 0, sizeof version);
    version.dwOSVersionInfoSize = sizeof version;  // 148
    if (!GetVersionExA(&version))
        return NotRun(observer, PRODUCT_REASON_MTP_WINDOWS_VERSION_UNKNOWN);
    // Accepts 5.1 and later. Version 5.0 is turned away with the detail 0x00050000, major in the
    // high half and minor in the low.
    if (version.dwMajorVersion > 5 || (version.dwMajorVersion == 5 && version.dwMinorVersion >= 1))
        return true;
    return NotRun(observer, PRODUCT_REASON_MTP_WINDOWS_TOO_OLD,
                  (version.dwMajorVersion << 16) | (version.dwMinorVersion & 0xFFFFu));
}

bool MdmDeviceManagerVersionSupported(RouteObserver &observer)
{
    char path[260 + 12];
    UINT length = GetSystemDirectoryA(path, 260);
    if (length == 0 || length >= 260)
        return NotRun(observer, PRODUCT_REASON_MTP_SYSTEM_FOLDER_UNKNOWN);
    std::strcpy(path + length, "\\mswmdm.dll");
    const DWORD size = 4096;
    std::unique_ptr<BYTE[]> data(new (std::nothrow) BYTE[size]);
    if (!data)
        return NotRun(observer, PRODUCT_REASON_MTP_VERSION_CHECK_NO_MEMORY);
    if (!GetFileVersionInfoA(path, 0, size, data.get()))
        return NotRun(observer, PRODUCT_REASON_MTP_DEVICE_MANAGER_MISSING);
    VS_FIXEDFILEINFO *fixed = nullptr;
    UINT fixedSize = 0;
    if (!VerQueryValueA(data.get(), "\\", reinterpret_cast<void **>(&fixed), &fixedSize) || !fixed ||
        fixedSize < sizeof(VS_FIXEDFILEINFO))
        return NotRun(observer, PRODUCT_REASON_MTP_DEVICE_MANAGER_NO_FIXED_VERSION);
    if ((fixed->dwProductVersionMS & 0xFFFF0000u) >= 0x000A0000u)
        return true;
    return NotRun(observer, PRODUCT_REASON_MTP_DEVICE_MANAGER_TOO_OLD, fixed->dwProductVersionMS);
}

CMdmDeviceList::CMdmDeviceList(RouteObserver &observer) : observer_(observer)
{
    HRESULT hr = CoInitialize(nullptr);
    // S_FALSE means COM was already initialised on this thread, and it still needs its own
    // CoUninitialize. A failure such as RPC_E_CHANGED_MODE must not be balanced.
    comInitialised_ = hr == S_OK || hr == S_FALSE;
}

CMdmDeviceList::~CMdmDeviceList()
{
    entries_.clear();
    if (comInitialised_)
        CoUninitialize();
}

bool CMdmDeviceList::Open()
{
    if (!MdmSystemVersionSupported(observer_) || !MdmDeviceManagerVersionSupported(observer_))
        return false;
    if (open_)
        return true;
    MdmHandle handle = mdm_open_session(observer_);
    if (handle == kNoMdmSession)
        return false;
    session_ = handle;
    open_ = true;
    return true;
}

void CMdmDeviceList::Abandon() noexcept
{
    Close();
    if (comInitialised_)
        CoUninitialize();
    comInitialised_ = false;
}

void CMdmDeviceList::Close()
{
    if (!open_)
        return;
    mdm_close_session(session_);
    session_ = kNoMdmSession;
    open_ = false;
}

HRESULT CMdmDeviceList::Refresh(int32_t *count)
{
    int32_t appended = 0;
    if (count)
        *count = 0;
    if (!open_)
        return E_HANDLE;
    MdmDeviceInfo info;
    for (;;) {
        HRESULT hr = mdm_next_device(session_, &info);
        if (hr < 0) {
            if (count)
                *count = appended;
            return hr;
        }
        if (hr == 1)
            continue;  // mdm_next_device told the observer why
        appended += Take(info);
    }
}

HRESULT CMdmDeviceList::AddNamed(const wchar_t *name, int32_t *count)
{
    if (count)
        *count = 0;
    if (!open_)
        return E_HANDLE;
    MdmDeviceInfo info;
    HRESULT hr = mdm_named_device(session_, name, &info);
    if (FAILED(hr))
        return hr;
    const int32_t taken = hr == 0 ? Take(info) : 0;
    if (count)
        *count = taken;
    return S_OK;
}

// Keeps the device info describes when it is the maker's and of a known model,
// else tells the observer why not; the number of entries appended.
int32_t CMdmDeviceList::Take(const MdmDeviceInfo &info)
{
    int32_t appended = 0;
    char manufacturer[260], model[260];
    NarrowDeviceText(manufacturer, info.manufacturer);
    NarrowDeviceText(model, info.modelName);
    if (_stricmp(manufacturer, kMdmMaker) != 0) {
        ObserveDeviceIdentity(observer_, info);
        observer_.PassedOver(PRODUCT_REASON_MTP_NOT_MAKER);
        return 0;
    }
    bool kept = false;
    for (const char *name : kMdmModelNames) {
        if (_stricmp(model, name) != 0)
            continue;
        MdmDeviceEntry entry;
        std::memset(&entry, 0, sizeof entry);
        std::memcpy(entry.modelName, model, sizeof model);
        std::memcpy(entry.manufacturer, manufacturer, sizeof manufacturer);
        NarrowDeviceText(entry.serialNumber, info.serialNumber);
        NarrowDeviceText(entry.firmwareVersion, info.firmwareVersion);
        // A record without a serial number always says why; the first
        // caveat stands, so a failed MTP query keeps its own.
        if (entry.serialNumber[0] == 0) {
            if (info.serialNumber[0] != 0)
                observer_.Caveat(PRODUCT_REASON_MTP_REPORTED_SERIAL_NOT_CONVERTIBLE,
                                 FirstUnconvertibleCharacter(info.serialNumber));
            else
                observer_.Caveat(PRODUCT_REASON_MTP_REPORTED_NO_SERIAL);
        }
        entry.deviceVersion = info.deviceVersion;
        entries_.push_back(entry);
        ++appended;
        observer_.DeviceIdentity(entry.manufacturer, entry.modelName, entry.serialNumber);
        observer_.Keep(entries_.size() - 1);
        kept = true;
    }
    if (!kept) {
        ObserveDeviceIdentity(observer_, info);
        if (model[0])
            observer_.PassedOver(PRODUCT_REASON_MTP_MODEL_UNKNOWN);
        else if (info.modelName[0])
            observer_.PassedOver(PRODUCT_REASON_MTP_MODEL_NOT_CONVERTIBLE,
                                 FirstUnconvertibleCharacter(info.modelName));
        else
            observer_.PassedOver(PRODUCT_REASON_MTP_NO_MODEL_NAME);
    }
    return appended;
}

bool CMdmDeviceList::ModelIs(int32_t index, const char *name) const
{
    if (index < 0 || size_t(index) >= entries_.size() || !name)
        return false;
    return _stricmp(entries_[size_t(index)].modelName, name) == 0;
}

// textA and textB are stored as pointers, not copied, so they must live as long as the record is
// used.
bool CMdmDeviceList::FillProductInfo(int32_t index, uint8_t c1, uint8_t c2, uint8_t c3, uint8_t c4, uint8_t c5,
                                     uint8_t c6, uint8_t c7, uint8_t c8, const char *textA, const char *textB,
                                     ProductInfo *record) const
{
    // An index outside the list would point the record at memory that is not
    // an entry; such a call fills nothing.
    if (!record || index < 0 || size_t(index) >= entries_.size())
        return false;
    const MdmDeviceEntry &entry = entries_[size_t(index)];
    std::memset(record, 0, sizeof *record);
    record->cbSize = sizeof(ProductInfo);
    const uint8_t code[8] = {c1, c2, c3, c4, c5, c6, c7, c8};
    std::memcpy(record->productCode, code, sizeof code);
    record->pszProductName = textB;
    record->pszFriendlyName = textA;
    record->pszSerialNumber = entry.serialNumber;
    record->dwReserved1 = PRODUCT_RESERVED1;
    record->dwConnection = PRODUCT_CONNECTION_MTP;
    FirmwareNumbers fw = ParseFirmwareVersion(entry.firmwareVersion);
    record->firmwareVersion.cbSize = sizeof(ProductVersion);
    record->firmwareVersion.dwMajor = fw.major;
    record->firmwareVersion.dwMinor = fw.minor;
    record->firmwareVersion.dwBuild = fw.build;
    record->dwReserved2 = 0;
    // Only the size is set; the driver version numbers keep the zeros from the memset.
    record->driverVersion.cbSize = sizeof(ProductVersion);
    record->dwLanguage = 0;
    return true;
}

}  // namespace moska
