#include "driver_route/device_path_finder.h"

#include <windows.h>
#include <cfgmgr32.h>
#include <setupapi.h>

#include <cstdio>

#include "driver_route/device_path_finder_storage.h"
#include "driver_route/grow_buffer.h"
#include "driver_route/player_interface_class.h"
#include "driver_route/walk_storage_pool.h"
#include "platform/device_info_set.h"
#include "platform/unwind_guard.h"

// These sizes hold for a 32-bit build, where the reserved pointer-sized field takes 4 bytes and
// the detail structure is packed to 4 + 1. SetupAPI checks cbSize against them, so a build with
// another layout stops here instead of failing at run time.
static_assert(sizeof(SP_DEVICE_INTERFACE_DATA) == 28, "interface record is 28 bytes");
static_assert(sizeof(SP_DEVINFO_DATA) == 28, "device information is 28 bytes");
static_assert(sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A) == 5, "detail header is 5 bytes");

namespace {

using moska::GrowBuffer;

// One walk's work storage. Kept for the life of the process and reused by
// later walks: once its buffers fit the present devices a walk allocates
// nothing.
struct Find2WorkStorage {
    SP_DEVICE_INTERFACE_DATA record;
    GrowBuffer detail;
    GrowBuffer id;
};

struct PathsWorkStorage {
    SP_DEVICE_INTERFACE_DATA record;
    GrowBuffer detail;
};

// Exported: any program may walk on any thread, or walk again from inside a
// callback. Each walk leases storage of its own.
moska::WalkStoragePool<Find2WorkStorage> g_find2Pool;
moska::WalkStoragePool<PathsWorkStorage> g_pathsPool;

// Twice the size asked for, but never less than the detail header itself (a
// size query that failed leaves 0), and no size that wraps.
bool DoubledSize(DWORD required, size_t minimum, size_t &out)
{
    // 0x7FFFFFFF doubles to 0xFFFFFFFE, which still fits a 32-bit size_t; 0x80000000 would wrap to
    // 0. For a detail, 120 gives 240, while 0 is raised to the minimum of 5.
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

// A walk's storage and device list, given back also when a structured
// exception raised in the callback unwinds over the walk: a host built with
// the Windows SDK's compiler throws its C++ exceptions that way, and
// msvcrt's longjmp leaves the same way. That unwind runs no destructor of
// this module's frames; the guard gives back both while the stack is still
// there, and the abandoned frame's owners hold nothing afterwards. The
// callback contract forbids leaving a walk so; this keeps a host that does
// from taking a storage set and a device list for good with every walk.
template <class Storage>
class WalkUnwindGuard {
public:
    WalkUnwindGuard(moska::DeviceInfoSet &set, typename moska::WalkStoragePool<Storage>::Lease &lease)
        : set_(set), lease_(lease), guard_(&GiveBack, this)
    {
    }
    WalkUnwindGuard(const WalkUnwindGuard &) = delete;
    WalkUnwindGuard &operator=(const WalkUnwindGuard &) = delete;

private:
    static void GiveBack(void *self)
    {
        auto *walk = static_cast<WalkUnwindGuard *>(self);
        walk->lease_.giveBack();
        walk->set_.reset();
    }

    moska::DeviceInfoSet &set_;
    typename moska::WalkStoragePool<Storage>::Lease &lease_;
    moska::UnwindGuard guard_;
};

int32_t OutOfMemory()
{
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return PDC_FIND_FAILED;
}

// A walk without a callback would call through null at its first interface;
// refuse it before anything is asked of SetupAPI.
bool RefuseWithoutCallback(const void *callback)
{
    if (callback)
        return false;
    // The refusal comes back as PDC_FIND_FAILED, so the last error is what tells it from running
    // out of memory.
    SetLastError(ERROR_INVALID_PARAMETER);
    return true;
}

}  // namespace

extern "C" int32_t __stdcall pdc_find2(pdc_find2_callback callback, void *context)
{
    if (RefuseWithoutCallback(reinterpret_cast<const void *>(callback)))
        return PDC_FIND_FAILED;
    moska::DeviceInfoSet set(SetupDiGetClassDevsA(&moska::kPlayerInterfaceClass, nullptr, nullptr,
                                                  DIGCF_PRESENT | DIGCF_DEVICEINTERFACE));
    if (!set.valid())
        return PDC_FIND_SYSTEM_ERROR;
    moska::WalkStoragePool<Find2WorkStorage>::Lease storage(g_find2Pool);
    if (!storage)
        return OutOfMemory();
    WalkUnwindGuard<Find2WorkStorage> unwind(set, storage);
    SP_DEVICE_INTERFACE_DATA *record = &storage->record;
    record->cbSize = sizeof(SP_DEVICE_INTERFACE_DATA);

    for (DWORD index = 0;; ++index) {
        if (!SetupDiEnumDeviceInterfaces(set.get(), nullptr, &moska::kPlayerInterfaceClass, index, record))
            return PDC_FIND_COMPLETE;

        DWORD required = 0;
        SetupDiGetDeviceInterfaceDetailA(set.get(), record, nullptr, 0, &required, nullptr);
        size_t detailSize = 0;
        if (!DoubledSize(required, sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A), detailSize) ||
            !storage->detail.grow(detailSize))
            return OutOfMemory();

        auto *detail = static_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A *>(storage->detail.data);
        detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
        SP_DEVINFO_DATA devinfo;
        devinfo.cbSize = sizeof devinfo;
        if (!SetupDiGetDeviceInterfaceDetailA(set.get(), record, detail, required, nullptr, &devinfo))
            return PDC_FIND_SYSTEM_ERROR;

        ULONG length = 0;
        CONFIGRET cr = CM_Get_Device_ID_Size(&length, devinfo.DevInst, 0);
        if (cr != CR_SUCCESS) {
            ReportConfigManagerFailure(cr);
            return PDC_FIND_FAILED;
        }
        size_t idSize = 0;
        // The terminator needs a byte even when the size query says 0.
        if (!DoubledSize(length, static_cast<size_t>(length) + 1, idSize) || !storage->id.grow(idSize))
            return OutOfMemory();
        char *id = static_cast<char *>(storage->id.data);
        id[0] = '\0';
        cr = CM_Get_Device_IDA(devinfo.DevInst, id, static_cast<ULONG>(storage->id.capacity), 0);
        if (cr != CR_SUCCESS) {
            ReportConfigManagerFailure(cr);
            return PDC_FIND_FAILED;
        }
        callback(context, detail->DevicePath, id);
    }
}

extern "C" int32_t __stdcall pdc_find_paths(pdc_find_paths_callback callback, void *context)
{
    if (RefuseWithoutCallback(reinterpret_cast<const void *>(callback)))
        return PDC_FIND_FAILED;
    moska::DeviceInfoSet set(SetupDiGetClassDevsA(&moska::kPlayerInterfaceClass, nullptr, nullptr,
                                                  DIGCF_PRESENT | DIGCF_DEVICEINTERFACE));
    if (!set.valid())
        return PDC_FIND_SYSTEM_ERROR;
    moska::WalkStoragePool<PathsWorkStorage>::Lease storage(g_pathsPool);
    if (!storage)
        return OutOfMemory();
    WalkUnwindGuard<PathsWorkStorage> unwind(set, storage);
    SP_DEVICE_INTERFACE_DATA *record = &storage->record;
    record->cbSize = sizeof(SP_DEVICE_INTERFACE_DATA);

    for (DWORD index = 0;; ++index) {
        if (!SetupDiEnumDeviceInterfaces(set.get(), nullptr, &moska::kPlayerInterfaceClass, index, record))
            return PDC_FIND_COMPLETE;

        DWORD required = 0;
        SetupDiGetDeviceInterfaceDetailA(set.get(), record, nullptr, 0, &required, nullptr);
        size_t detailSize = required < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A)
                                ? sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A)
                                : required;
        if (!storage->detail.grow(detailSize))
            return OutOfMemory();

        auto *detail = static_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A *>(storage->detail.data);
        detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
        if (!SetupDiGetDeviceInterfaceDetailA(set.get(), record, detail, required, nullptr, nullptr))
            continue;
        callback(context, detail->DevicePath);
    }
}

namespace moska {

// The view is a snapshot that owns nothing: a later walk that needs a bigger buffer frees the one
// seen here.
FinderStorageView Find2Storage()
{
    const Find2WorkStorage *s = g_find2Pool.idle();
    if (!s)
        return {nullptr, nullptr, 0, nullptr, 0};
    return {&s->record, s->detail.data, s->detail.capacity, s->id.data, s->id.capacity};
}

}  // namespace moska
