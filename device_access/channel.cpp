// Opening, closing and locking a channel, and its small driver controls.
#include <windows.h>

#include <cstring>
#include <new>
#include <string>

#include "device_access/driver_control.h"
#include "device_access/lock_holds.h"
#include "device_access/pdc.h"
#include "platform/kernel_handle.h"

namespace {

HANDLE Handle(void *h) { return static_cast<HANDLE>(h); }
bool HasHandle(void *h) { return h != INVALID_HANDLE_VALUE && h != nullptr; }

// A channel pdc_open left open: its mutex and its device are two handles of
// this process, the device in both the read and the write field. A channel
// never opened may hold anything; a value that names no handle, or fields
// that pdc_open would never leave, are not taken for an open channel.
bool IsOpen(const pdc_channel *ch)
{
    DWORD flags = 0;
    return HasHandle(ch->mutex) && HasHandle(ch->write_handle) && ch->read_handle == ch->write_handle &&
           ch->mutex != ch->write_handle && GetHandleInformation(Handle(ch->mutex), &flags) &&
           GetHandleInformation(Handle(ch->write_handle), &flags);
}

// The version text, "date time size HW", is put together by the compiler:
// made at run time it would need memory the host may not have, and a lock
// against two first callers.
struct VersionText {
    char text[64];
};

constexpr VersionText MakeVersionText()
{
    VersionText v{};
    size_t n = 0;
    for (const char *s = __DATE__; *s; ++s)
        v.text[n++] = *s;
    v.text[n++] = ' ';
    for (const char *s = __TIME__; *s; ++s)
        v.text[n++] = *s;
    v.text[n++] = ' ';
    char digits[12] = {};
    size_t count = 0;
    for (size_t size = sizeof(pdc_channel); size; size /= 10)
        digits[count++] = static_cast<char>('0' + size % 10);
    while (count)
        v.text[n++] = digits[--count];
    for (const char *s = " HW"; *s; ++s)
        v.text[n++] = *s;
    return v;
}

constexpr VersionText kVersion = MakeVersionText();

}  // namespace

extern "C" {

int PDC_API pdc_mutex_name(const char *path, char *out, uint32_t capacity)
{
    if (!path || !out)
        return -1;
    uint32_t n = 0;
    for (; path[n]; ++n) {
        if (n + 1 >= capacity)
            return -1;
        char c = path[n];
        bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        out[n] = alnum ? c : 'c';
    }
    if (n >= capacity)
        return -1;
    out[n] = '\0';
    return static_cast<int>(n);
}

int PDC_API pdc_open(pdc_channel *ch, const char *path)
{
    if (!ch || !path)
        return PDC_REFUSED;
    // Opening it again would lose the handles it holds.
    if (IsOpen(ch)) {
        SetLastError(ERROR_ALREADY_INITIALIZED);
        return PDC_REFUSED;
    }
    // A struct used again without pdc_close inherits no holds.
    pdc::ForgetHolds(ch);
    ch->write_handle = ch->read_handle = INVALID_HANDLE_VALUE;
    ch->mutex = INVALID_HANDLE_VALUE;
    ch->lock_timeout = INFINITE;

    // The name is as long as the path, which has no fixed limit. Running out
    // of memory for it is a failure like a system call's, never an exception
    // into a host that has no way to catch it.
    std::string name;
    try {
        name.assign(std::strlen(path) + 1, '\0');
    } catch (const std::bad_alloc &) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return PDC_SYSTEM_ERROR;
    }
    pdc_mutex_name(path, &name[0], static_cast<uint32_t>(name.size()));
    name.resize(name.size() - 1);
    moska::KernelHandle mutex(CreateMutexA(nullptr, FALSE, name.c_str()));
    if (!mutex.valid())
        return PDC_SYSTEM_ERROR;

    ch->write_fill = ch->read_pos = ch->read_fill = 0;
    ch->flags = 0;
    ch->open_check = ch->chunk_limit = 0;

    moska::KernelHandle device(CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                         FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!device.valid())
        return PDC_SYSTEM_ERROR;
    pdc::ControlWrite32(device.get(), PDC_IOCTL_GREETING, PDC_GREETING);

    uint32_t check = 0, chunk = 0;
    if (!pdc::ControlRead32(device.get(), PDC_IOCTL_OPEN_CHECK, &check) ||
        !pdc::ControlRead32(device.get(), PDC_IOCTL_CHUNK_LIMIT, &chunk) || check == 0 || chunk == 0)
        return PDC_REFUSED;
    uint32_t flags = 0;
    if (!pdc::ControlRead32(device.get(), PDC_IOCTL_FLAGS, &flags))
        flags = 0;

    ch->open_check = check;
    ch->chunk_limit = chunk;
    ch->flags = flags;
    ch->write_handle = ch->read_handle = device.release();
    ch->mutex = mutex.release();
    return PDC_OK;
}

int PDC_API pdc_close(pdc_channel *ch)
{
    if (!ch)
        return 0;
    // Another thread that holds the lock is in the middle of its commands:
    // with the mutex handle gone it could never unlock, and the device would
    // stay locked for every process until that thread ended. It keeps the
    // channel; the close can come again after it unlocks.
    unsigned holds = 0;
    if (!pdc::TakeHolds(ch, &holds)) {
        SetLastError(ERROR_BUSY);
        return 0;
    }
    // Ownership is the thread's, not the handle's: closed while locked, the
    // mutex would stay owned until the thread ends. Only the holds taken
    // through this channel go: another channel of the device on this thread
    // keeps its lock.
    if (HasHandle(ch->mutex)) {
        DWORD error = GetLastError();
        for (unsigned i = 0; i < holds; ++i)
            ReleaseMutex(Handle(ch->mutex));
        SetLastError(error);
        CloseHandle(Handle(ch->mutex));
    }
    ch->mutex = INVALID_HANDLE_VALUE;
    int result = 0;
    if (HasHandle(ch->write_handle))
        result = CloseHandle(Handle(ch->write_handle)) ? 1 : 0;
    else
        SetLastError(ERROR_INVALID_HANDLE);
    ch->write_handle = ch->read_handle = INVALID_HANDLE_VALUE;
    return result;
}

int PDC_API pdc_lock(pdc_channel *ch)
{
    if (!ch || !HasHandle(ch->mutex))
        return PDC_REFUSED;
    // A hold that could not be recorded is one no close would give back: the
    // mutex is not waited for without room for it.
    pdc::PendingHold hold(ch);
    if (!hold.ready()) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return PDC_SYSTEM_ERROR;
    }
    HANDLE mutex = Handle(ch->mutex);
    const DWORD waited = WaitForSingleObject(mutex, ch->lock_timeout);
    if ((waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) && !hold.Count()) {
        ReleaseMutex(mutex);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return PDC_SYSTEM_ERROR;
    }
    switch (waited) {
    case WAIT_OBJECT_0:
        return PDC_OK;
    case WAIT_ABANDONED:
        // Its owner died, perhaps in the middle of a command. What this
        // channel buffered is dropped; what the device holds of that
        // command's reply, or sends for it later, cannot be told from a
        // reply, and reading for it could wait without end or take a live
        // owner's reply: the caller is told instead.
        pdc_reset(ch);
        SetLastError(ERROR_ABANDONED_WAIT_0);
        return PDC_OK;
    case WAIT_TIMEOUT:
        return PDC_LOCK_TIMEOUT;
    default:
        return PDC_SYSTEM_ERROR;
    }
}

int PDC_API pdc_unlock(pdc_channel *ch)
{
    if (!ch || !HasHandle(ch->mutex))
        return PDC_REFUSED;
    // The system would take a release from the owning thread through any
    // handle of the mutex, and the holds of the channel that took the lock
    // would then outnumber the thread's: its close would give back a hold
    // another channel took. A channel gives back only what it took.
    if (!pdc::GiveBackHold(ch)) {
        SetLastError(ERROR_NOT_OWNER);
        return PDC_SYSTEM_ERROR;
    }
    if (!ReleaseMutex(Handle(ch->mutex)))
        return PDC_SYSTEM_ERROR;
    return PDC_OK;
}

uint32_t PDC_API pdc_set_timeout(pdc_channel *ch, uint32_t milliseconds)
{
    if (!ch)
        return 0;
    uint32_t previous = ch->lock_timeout;
    ch->lock_timeout = milliseconds;
    return previous;
}

int PDC_API pdc_reset(pdc_channel *ch)
{
    if (!ch)
        return PDC_REFUSED;
    ch->write_fill = 0;
    ch->read_pos = 0;
    ch->read_fill = 0;
    return PDC_OK;
}

int PDC_API pdc_probe(pdc_channel *ch)
{
    DWORD returned = 0;
    if (!ch)
        return PDC_REFUSED;
    if (!pdc::ControlNoData(Handle(ch->write_handle), PDC_IOCTL_PROBE, &returned) || returned != 0)
        return PDC_SYSTEM_ERROR;
    return PDC_OK;
}

int PDC_API pdc_set_param(pdc_channel *ch, uint32_t value)
{
    if (!ch)
        return PDC_REFUSED;
    return pdc::ControlWrite32(Handle(ch->write_handle), PDC_IOCTL_SET_PARAM, value) ? PDC_OK : PDC_SYSTEM_ERROR;
}

uint32_t PDC_API pdc_get_param(pdc_channel *ch)
{
    uint32_t value = 0;
    if (!ch || !pdc::ControlRead32(Handle(ch->write_handle), PDC_IOCTL_GET_PARAM, &value))
        return 0;
    return value;
}

void *PDC_API pdc_get_handle(pdc_channel *ch) { return ch ? ch->write_handle : INVALID_HANDLE_VALUE; }

const char *PDC_API pdc_version(void) { return kVersion.text; }

}  // extern "C"
