#include "driver_route/device_path_finder.h"

#include <windows.h>
#include <cfgmgr32.h>
#include <setupapi.h>

#include <cstdio>
#include <cstdlib>

#include "driver_route/device_path_finder_storage.h"
#include "platform/device_info_set.h"
#include "driver_route/player_interface_class.h"

static_assert(sizeof(SP_DEVICE_INTERFACE_DATA) == 28, "interface record is 28 bytes");
static_assert(sizeof(SP_DEVINFO_DATA) == 28, "device information is 28 bytes");
static_assert(sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A) == 5, "detail header is 5 bytes");

namespace {

// A buffer that only ever grows. When the allocation fails the old buffer and
// capacity stay, so a later walk can still use what it had.
struct GrowBuffer {
    void *data = nullptr;
    size_t capacity = 0;

    bool grow(size_t needed)
    {
        if (data && capacity >= needed)
            return true;
        void *fresh = std::malloc(needed ? needed : 1);
        if (!fresh)
            return false;
        std::free(data);
        data = fresh;
        capacity = needed;
        return true;
    }
};

// Kept for the life of the process: once they fit the present devices a walk
// allocates nothing.
SP_DEVICE_INTERFACE_DATA *g_find2Record;
GrowBuffer g_find2Detail;
GrowBuffer g_find2Id;

SP_DEVICE_INTERFACE_DATA *g_pathsRecord;
GrowBuffer g_pathsDetail;

// Twice the size asked for, but never less than the detail header itself (a
// size query that failed leaves 0), and no size that wraps.
bool DoubledSize(DWORD required, size_t minimum, size_t &out)
{
    if (required > 0x7FFFFFFFu)
        return false;
    out = static_cast<size_t>(required) * 2;
    if (out < minimum)
        out = minimum;
    return true;
}

void ReportConfigManagerFailure(CONFIGRET cr)
{
    char text[32];
    std::snprintf(text, sizeof text, "CR = 0x%x\n", static_cast<unsigned>(cr));
    OutputDebugStringA(text);
}

bool EnsureRecord(SP_DEVICE_INTERFACE_DATA *&record)
{
    if (!record)
        record = static_cast<SP_DEVICE_INTERFACE_DATA *>(std::malloc(sizeof(SP_DEVICE_INTERFACE_DATA)));
    return record != nullptr;
}

}  // namespace

extern "C" int32_t __stdcall pdc_find2(pdc_find2_callback callback, void *context)
{
    moska::DeviceInfoSet set(SetupDiGetClassDevsA(&moska::kPlayerInterfaceClass, nullptr, nullptr,
                                                  DIGCF_PRESENT | DIGCF_DEVICEINTERFACE));
    if (!set.valid())
        return PDC_FIND_SYSTEM_ERROR;
    if (!EnsureRecord(g_find2Record))
        return PDC_FIND_FAILED;
    g_find2Record->cbSize = sizeof(SP_DEVICE_INTERFACE_DATA);

    for (DWORD index = 0;; ++index) {
        if (!SetupDiEnumDeviceInterfaces(set.get(), nullptr, &moska::kPlayerInterfaceClass, index,
                                         g_find2Record))
            return PDC_FIND_COMPLETE;

        DWORD required = 0;
        SetupDiGetDeviceInterfaceDetailA(set.get(), g_find2Record, nullptr, 0, &required, nullptr);
        size_t detailSize = 0;
        if (!DoubledSize(required, sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A), detailSize) ||
            !g_find2Detail.grow(detailSize))
            return PDC_FIND_FAILED;

        auto *detail = static_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A *>(g_find2Detail.data);
        detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
        SP_DEVINFO_DATA devinfo;
        devinfo.cbSize = sizeof devinfo;
        if (!SetupDiGetDeviceInterfaceDetailA(set.get(), g_find2Record, detail, required, nullptr,
                                              &devinfo))
            return PDC_FIND_SYSTEM_ERROR;

        ULONG length = 0;
        CONFIGRET cr = CM_Get_Device_ID_Size(&length, devinfo.DevInst, 0);
        if (cr != CR_SUCCESS) {
            ReportConfigManagerFailure(cr);
            return PDC_FIND_FAILED;
        }
        size_t idSize = 0;
        // The terminator needs a byte even when the size query says 0.
        if (!DoubledSize(length, static_cast<size_t>(length) + 1, idSize) || !g_find2Id.grow(idSize))
            return PDC_FIND_FAILED;
        char *id = static_cast<char *>(g_find2Id.data);
        id[0] = '\0';
        cr = CM_Get_Device_IDA(devinfo.DevInst, id, static_cast<ULONG>(g_find2Id.capacity), 0);
        if (cr != CR_SUCCESS) {
            ReportConfigManagerFailure(cr);
            return PDC_FIND_FAILED;
        }
        callback(context, detail->DevicePath, id);
    }
}

extern "C" int32_t __stdcall pdc_find_paths(pdc_find_paths_callback callback, void *context)
{
    moska::DeviceInfoSet set(SetupDiGetClassDevsA(&moska::kPlayerInterfaceClass, nullptr, nullptr,
                                                  DIGCF_PRESENT | DIGCF_DEVICEINTERFACE));
    if (!set.valid())
        return PDC_FIND_SYSTEM_ERROR;
    if (!EnsureRecord(g_pathsRecord))
        return PDC_FIND_FAILED;
    g_pathsRecord->cbSize = sizeof(SP_DEVICE_INTERFACE_DATA);

    for (DWORD index = 0;; ++index) {
        if (!SetupDiEnumDeviceInterfaces(set.get(), nullptr, &moska::kPlayerInterfaceClass, index,
                                         g_pathsRecord))
            return PDC_FIND_COMPLETE;

        DWORD required = 0;
        SetupDiGetDeviceInterfaceDetailA(set.get(), g_pathsRecord, nullptr, 0, &required, nullptr);
        size_t detailSize = required < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A)
                                ? sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A)
                                : required;
        if (!g_pathsDetail.grow(detailSize))
            return PDC_FIND_FAILED;

        auto *detail = static_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A *>(g_pathsDetail.data);
        detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
        if (!SetupDiGetDeviceInterfaceDetailA(set.get(), g_pathsRecord, detail, required, nullptr,
                                              nullptr))
            continue;
        callback(context, detail->DevicePath);
    }
}

namespace moska {

FinderStorageView Find2Storage()
{
    return {g_find2Record, g_find2Detail.data, g_find2Detail.capacity, g_find2Id.data,
            g_find2Id.capacity};
}

}  // namespace moska
