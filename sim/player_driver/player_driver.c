/* Player driver double: a kernel-mode driver that stands in for the player
 * maker's driver. It creates one device per simulated player (read from the
 * registry under its service key, PlayerN subkeys written by the rig), owns
 * the player's device interface, answers the player controls
 * with the scenario's values, records every control, write and read, and
 * answers reads from replies that tests queue through SIM_IOCTL_PUSH_REPLY.
 * A test can pull a player or hold (stall) one of its requests at a chosen
 * write or read, as a player pulled in the middle of a command does.
 *
 * It can also behave as USB drivers commonly do: a read with nothing queued
 * waits for data (a bulk-in read), a reply comes a while after its request
 * (a kernel timer's DPC queues it) and a read returns at most one packet. A
 * player plugged in again is a new device: a handle opened before its
 * removal never works again.
 *
 * Presence as on Windows: the device answers IRP_MN_QUERY_ID with the
 * player's device and instance IDs, so the interface registered on it has
 * the player's path; a plug enables it and a pull disables it
 * (IoSetDeviceInterfaceState), and Wine links the path to the device and
 * tells programs itself. The rig reaches a pulled player through a second
 * name of the device, its control link, which never goes away. Every
 * interface is disabled on unload: Wine does not, and a stale one cannot be
 * enabled again.
 *
 * Locking: the player's state is guarded by a spin lock, since a cancel
 * routine and the late reply's DPC run at DISPATCH_LEVEL. The interface is
 * enabled and disabled at PASSIVE_LEVEL only, under a mutex of its own,
 * after the spin lock is given back.
 */
#include <ntddk.h>

#include "sim/player_driver/held_requests.h"
#include "sim/player_driver/query_id.h"
#include "sim/player_driver/sim_player_protocol.h"

#define MAX_PLAYERS 32
#define LOG_CAP 8192
#define WIRE_CAP (256 * 1024)
#define REPLY_CAP (128 * 1024)
#define SEG_CAP 512
#define LINK_CHARS 400
#define ID_CHARS 128
#define LATE_CAP 64
#define ECHO_BYTES 6

typedef struct {
    PDEVICE_OBJECT device;      /* named: the control link's */
    PDEVICE_OBJECT ifaceDevice; /* unnamed: the interface's, Wine names it */
    WCHAR deviceName[64];
    WCHAR instanceId[ID_CHARS]; /* the whole device instance ID */
    ULONG deviceIdChars;        /* up to its last backslash */
    UNICODE_STRING control;     /* the control link, \??\... */
    WCHAR controlBuffer[LINK_CHARS];
    BOOLEAN controlLinked;
    UNICODE_STRING iface;       /* from IoRegisterDeviceInterface */
    BOOLEAN registered, enabled;
    KMUTEX linkLock; /* PASSIVE_LEVEL only: enabling and disabling the interface */
    KSPIN_LOCK lock; /* everything else */

    ULONG chunkLimit, openCheck, flags, param, echo, greetingCheck;
    /* The last greeting sent with control 0x222030. It starts as 0, which is not
       SIM_PLAYER_GREETING, so with greetingCheck on the open check reports 0 until the right one
       arrives. */
    ULONG greeting;
    /* The three At fields are countdowns for Due. failControl and shortControl hold a control code
       instead, and apply to every matching call until they are changed or cleared. */
    ULONG shortWriteAt, failWriteAt, failReadAt, failControl, shortControl;

    /* Removal: a pulled player answers nothing; a stalled request waits in
     * held until it is released, failed by a pull, or cancelled. */
    BOOLEAN pulled;
    ULONG pullWriteAt, pullReadAt, stallWriteAt, stallReadAt;
    HELD_REQUESTS held;
    /* Each removal makes a new device: a file opened under an older
     * generation (FsContext2) is a removed device's. */
    ULONG generation;

    /* As a USB driver: reads that wait for data, late replies, packets. */
    ULONG readsWait, replyDelayMs, readPiece;
    HELD_REQUESTS waiting;
    ULONG lateCount;
    UCHAR late[LATE_CAP][ECHO_BYTES];
    KTIMER lateTimer;
    KDPC lateDpc;
    LONG lateArmed; /* 1 from KeSetTimer until the DPC has run or the timer is cancelled */
    LONG lateRunning; /* 1 while the DPC may still touch the player */

    ULONG logCount;
    struct sim_player_record log[LOG_CAP];

    ULONG wireFill;
    UCHAR wire[WIRE_CAP];

    /* Reply segments sit one after another in replies; the queue restarts at
     * 0 whenever it runs empty. */
    ULONG segHead, segCount, segOffset, replyFill;
    /* A ring of slots: segment k of the queue is in slot (segHead + k) % SEG_CAP. Only the slots
       wrap; the bytes in replies do not. */
    ULONG segStart[SEG_CAP], segLen[SEG_CAP];
    UCHAR replies[REPLY_CAP];
} PLAYER;

static const GUID kPlayerClass = {0x3c8d1e5a, 0x92f4, 0x4b67, {0xa0, 0xd3, 0x5e, 0x6f, 0x7b, 0x8c, 0x9d, 0x01}};

/* Filled without gaps in the order the players are created: with only Player0 and Player2 in the
   registry, Player2 is players[1]. */
static PLAYER *players[MAX_PLAYERS];
static ULONG playerCount;

/* A value that is missing, of another type, or too long for the buffer yields the fallback: a
   truncated query returns a warning status, which NT_SUCCESS rejects. */
static ULONG ReadDword(HANDLE key, const WCHAR *name, ULONG fallback)
{
    UNICODE_STRING valueName;
    UCHAR buffer[sizeof(KEY_VALUE_PARTIAL_INFORMATION) + 8];
    KEY_VALUE_PARTIAL_INFORMATION *info = (KEY_VALUE_PARTIAL_INFORMATION *)buffer;
    ULONG got = 0;
    RtlInitUnicodeString(&valueName, name);
    if (!NT_SUCCESS(ZwQueryValueKey(key, &valueName, KeyValuePartialInformation, info, sizeof(buffer), &got)))
        return fallback;
    if (info->Type != REG_DWORD || info->DataLength != 4)
        return fallback;
    return *(ULONG *)info->Data;
}

/* A REG_SZ value of fewer than chars characters, NUL-terminated into out;
 * its length in characters, 0 when it is missing or too long. */
static ULONG ReadString(HANDLE key, const WCHAR *name, WCHAR *out, ULONG chars)
{
    UNICODE_STRING valueName;
    UCHAR buffer[sizeof(KEY_VALUE_PARTIAL_INFORMATION) + LINK_CHARS * sizeof(WCHAR)];
    KEY_VALUE_PARTIAL_INFORMATION *info = (KEY_VALUE_PARTIAL_INFORMATION *)buffer;
    ULONG got = 0, n, i;
    RtlInitUnicodeString(&valueName, name);
    if (!NT_SUCCESS(ZwQueryValueKey(key, &valueName, KeyValuePartialInformation, info, sizeof(buffer), &got)))
        return 0;
    if (info->Type != REG_SZ)
        return 0;
    n = info->DataLength / sizeof(WCHAR);
    while (n && ((WCHAR *)info->Data)[n - 1] == 0)
        --n;
    if (n == 0 || n >= chars)
        return 0;
    for (i = 0; i < n; ++i)
        out[i] = ((WCHAR *)info->Data)[i];
    out[n] = 0;
    return n;
}

/* The player's instance ID and control link, as the rig wrote them. */
static BOOLEAN ReadNames(HANDLE key, PLAYER *p)
{
    ULONG chars = ReadString(key, L"Instance", p->instanceId, ID_CHARS), i, lastSlash = 0;
    ULONG control = ReadString(key, L"Control", p->controlBuffer, LINK_CHARS);
    for (i = 0; i < chars; ++i)
        if (p->instanceId[i] == L'\\')
            lastSlash = i;
    if (lastSlash == 0 || lastSlash + 1 >= chars || control == 0)
        return FALSE;
    p->deviceIdChars = lastSlash;
    p->control.Buffer = p->controlBuffer;
    p->control.Length = (USHORT)(control * sizeof(WCHAR));
    p->control.MaximumLength = (USHORT)(LINK_CHARS * sizeof(WCHAR));
    return TRUE;
}

/* prefix followed by the decimal index, into out (chars wide). */
static void NameWithIndex(WCHAR *out, ULONG chars, const WCHAR *prefix, ULONG index)
{
    ULONG n = 0, k = 0;
    WCHAR digits[12];
    /* Stops the prefix early enough for the ten digits a ULONG can need and the terminator. A
       prefix that is too long is cut, never the number. */
    while (prefix[n] && n + 11 < chars) {
        out[n] = prefix[n];
        ++n;
    }
    /* The digits come out lowest first and are written back in reverse: 12 gives '2', '1' and then
       "12". The test at the end of the loop makes index 0 give "0". */
    do {
        digits[k++] = (WCHAR)(L'0' + index % 10);
        index /= 10;
    } while (index);
    while (k)
        out[n++] = digits[--k];
    out[n] = 0;
}

static KIRQL Lock(PLAYER *p)
{
    KIRQL irql;
    KeAcquireSpinLock(&p->lock, &irql);
    return irql;
}
static void Unlock(PLAYER *p, KIRQL irql) { KeReleaseSpinLock(&p->lock, irql); }

/* Adds one entry to the log; once LOG_CAP entries are there, later operations are dropped and the
   oldest stay. value is the first four bytes of data, or 0 when there are fewer. */
static void Record(PLAYER *p, ULONG kind, ULONG code, ULONG size, ULONG done, const void *data, ULONG dataLen)
{
    struct sim_player_record *r;
    ULONG value = 0;
    if (p->logCount >= LOG_CAP)
        return;
    if (data && dataLen >= 4)
        RtlCopyMemory(&value, data, 4);
    r = &p->log[p->logCount++];
    r->kind = kind;
    r->code = code;
    r->size = size;
    r->done = done;
    r->value = value;
}

/* Appends a segment, or returns FALSE and changes nothing when the slots or the bytes run out.
   Space already read is not reused until the queue is empty: after pushes of 6 and 4 bytes and a
   read of the first, the next segment still starts at 10. */
static BOOLEAN PushReply(PLAYER *p, const UCHAR *data, ULONG len)
{
    ULONG slot;
    if (p->segCount >= SEG_CAP || len > REPLY_CAP - p->replyFill)
        return FALSE;
    slot = (p->segHead + p->segCount) % SEG_CAP;
    p->segStart[slot] = p->replyFill;
    p->segLen[slot] = len;
    /* An empty segment takes a slot but no bytes; Read answers it with a successful read of 0
       bytes. */
    if (len)
        RtlCopyMemory(p->replies + p->replyFill, data, len);
    p->replyFill += len;
    ++p->segCount;
    return TRUE;
}

static void ClearState(PLAYER *p)
{
    p->logCount = 0;
    p->wireFill = 0;
    p->segHead = p->segCount = p->segOffset = p->replyFill = 0;
    p->lateCount = 0;
    p->shortWriteAt = p->failWriteAt = p->failReadAt = 0;
    p->failControl = p->shortControl = 0;
    p->pullWriteAt = p->pullReadAt = p->stallWriteAt = p->stallReadAt = 0;
}

/* Counts a one-shot fault down; true when this operation is the one. */
static BOOLEAN Due(ULONG *countdown)
{
    if (*countdown == 0)
        return FALSE;
    /* 0 means off and 1 means the very next operation. Set to 3, the counter gives false, false,
       true and then stays at 0, so the fault strikes once. */
    return --*countdown == 0;
}

static void SetStatus(PIRP irp, NTSTATUS status, ULONG_PTR information)
{
    irp->IoStatus.Status = status;
    irp->IoStatus.Information = information;
}

/* Returns the status it was given rather than reading it from the request, which may already be
   freed once IoCompleteRequest has run. */
static NTSTATUS Complete(PIRP irp, NTSTATUS status, ULONG_PTR information)
{
    SetStatus(irp, status, information);
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}

/* At PASSIVE_LEVEL, after the spin lock is given back: a pulled player's
 * interface is disabled, so its path names nothing, as a real player's does
 * once it is gone (the path cannot be opened); a plugged-in one's is enabled.
 * Either change is announced to programs by Wine. */
static void SyncLink(PLAYER *p)
{
    BOOLEAN pulled;
    KIRQL irql;
    KeWaitForSingleObject(&p->linkLock, Executive, KernelMode, FALSE, NULL);
    irql = Lock(p);
    pulled = p->pulled;
    Unlock(p, irql);
    /* Registered at the rig's first plug or pull, from a request's
     * dispatch, once the device instance is the rig's. */
    if (!p->registered)
        p->registered = NT_SUCCESS(IoRegisterDeviceInterface(p->ifaceDevice, &kPlayerClass, NULL, &p->iface));
    if (p->registered && p->enabled == pulled && NT_SUCCESS(IoSetDeviceInterfaceState(&p->iface, !pulled)))
        p->enabled = !pulled;
    KeReleaseMutex(&p->linkLock, FALSE);
}

/* Under the lock: is this file one of the device as it is now, not of one
 * removed since? */
static BOOLEAN Current(PLAYER *p, PIRP irp)
{
    PFILE_OBJECT file = IoGetCurrentIrpStackLocation(irp)->FileObject;
    return !file || (ULONG)(ULONG_PTR)file->FsContext2 == p->generation;
}

/* The player is gone: its queued and late replies with it, and what it held
 * or kept waiting fails. The device's files die with it. */
static void Pull(PLAYER *p, FINISHED *f)
{
    ULONG i = f->count;
    if (!p->pulled)
        ++p->generation;
    p->pulled = TRUE;
    p->segHead = p->segCount = p->segOffset = p->replyFill = 0;
    p->lateCount = 0;
    HeldTake(&p->held, NULL, f);
    HeldTake(&p->waiting, NULL, f);
    for (; i < f->count; ++i) {
        PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(f->irp[i]);
        if (stack->MajorFunction == IRP_MJ_WRITE)
            Record(p, SIM_REC_WRITE, 0, stack->Parameters.Write.Length, 0, NULL, 0);
        else
            Record(p, SIM_REC_READ, 0, stack->Parameters.Read.Length, 0, NULL, 0);
        SetStatus(f->irp[i], SIM_PLAYER_REMOVED_STATUS, 0);
    }
}

/* Under the lock: what the player does with a write it answers. */
static void Write(PLAYER *p, PIRP irp)
{
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    ULONG len = stack->Parameters.Write.Length;
    const UCHAR *data = (const UCHAR *)irp->AssociatedIrp.SystemBuffer;
    ULONG done = len, take;
    NTSTATUS status = STATUS_SUCCESS;

    if (p->pulled) {
        status = SIM_PLAYER_REMOVED_STATUS;
        done = 0;
    } else if (Due(&p->failWriteAt)) {
        status = SIM_PLAYER_FAIL_STATUS;
        done = 0;
    } else if (Due(&p->shortWriteAt)) {
        done = len / 2;
    }
    Record(p, SIM_REC_WRITE, 0, len, done, data, done);
    take = done;
    if (take > WIRE_CAP - p->wireFill)
        take = WIRE_CAP - p->wireFill;
    if (take && data)
        RtlCopyMemory(p->wire + p->wireFill, data, take);
    p->wireFill += take;
    if (NT_SUCCESS(status) && p->echo && done >= 8) {
        UCHAR reply[ECHO_BYTES] = { 0, 0, data[4], data[5], data[6], data[7] };
        if (!p->replyDelayMs) {
            PushReply(p, reply, sizeof(reply));
        } else if (p->lateCount < LATE_CAP) {
            RtlCopyMemory(p->late[p->lateCount++], reply, sizeof(reply));
            if (InterlockedCompareExchange(&p->lateArmed, 1, 0) == 0) {
                LARGE_INTEGER due;
                due.QuadPart = -(LONGLONG)p->replyDelayMs * 10000;
                KeSetTimer(&p->lateTimer, due, &p->lateDpc);
            }
        }
    }
    SetStatus(irp, status, done);
}

/* Under the lock: what the player does with a read it answers. */
static void Read(PLAYER *p, PIRP irp)
{
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    ULONG len = stack->Parameters.Read.Length;
    UCHAR *out = (UCHAR *)irp->AssociatedIrp.SystemBuffer;
    ULONG done = 0;
    NTSTATUS status = STATUS_SUCCESS;

    if (p->pulled) {
        status = SIM_PLAYER_REMOVED_STATUS;
    } else if (Due(&p->failReadAt)) {
        status = SIM_PLAYER_FAIL_STATUS;
    } else if (p->segCount) {
        ULONG slot = p->segHead;
        ULONG left = p->segLen[slot] - p->segOffset;
        done = left < len ? left : len;
        if (p->readPiece && done > p->readPiece)
            done = p->readPiece;
        if (done && out)
            RtlCopyMemory(out, p->replies + p->segStart[slot] + p->segOffset, done);
        p->segOffset += done;
        if (p->segOffset >= p->segLen[slot]) {
            p->segHead = (p->segHead + 1) % SEG_CAP;
            p->segOffset = 0;
            if (--p->segCount == 0)
                p->segHead = p->replyFill = 0;
        }
    }
    Record(p, SIM_REC_READ, 0, len, done, NULL, 0);
    SetStatus(irp, status, done);
}

/* Under the lock: would this read wait for data rather than answer now? A
 * read due to fail or be pulled answers now. */
static BOOLEAN MustWait(PLAYER *p)
{
    return p->readsWait && !p->pulled && p->segCount == 0 && p->failReadAt != 1;
}

/* Under the lock: reads waiting for data get it, oldest first. */
static void ServeWaiting(PLAYER *p, FINISHED *f)
{
    while (p->segCount && p->waiting.count) {
        PIRP irp = HeldTakeFirst(&p->waiting);
        if (!irp)
            return; /* the rest are being cancelled */
        Read(p, irp);
        f->irp[f->count++] = irp;
    }
}

/* The late replies' time has come (DISPATCH_LEVEL): they are queued, and
 * reads waiting for them are answered. */
static void NTAPI LateReplies(PKDPC dpc, PVOID context, PVOID arg1, PVOID arg2)
{
    PLAYER *p = (PLAYER *)context;
    FINISHED f;
    ULONG i;
    KIRQL irql;
    (void)dpc;
    (void)arg1;
    (void)arg2;
    f.count = 0;
    /* Set before lateArmed is cleared, so that the unload, which waits for
     * both to be 0, never sees the player free while this still uses it. */
    InterlockedExchange(&p->lateRunning, 1);
    /* KeAcquireSpinLock is legal at DISPATCH_LEVEL too. */
    irql = Lock(p);
    for (i = 0; i < p->lateCount; ++i)
        PushReply(p, p->late[i], ECHO_BYTES);
    p->lateCount = 0;
    ServeWaiting(p, &f);
    /* Under the lock: a write that queues a late reply from now on arms the
     * timer again. */
    InterlockedExchange(&p->lateArmed, 0);
    Unlock(p, irql);
    HeldCompleteFinished(&f);
    InterlockedExchange(&p->lateRunning, 0);
}

/* Lets the held requests go on in the order they came. */
static void Release(PLAYER *p, FINISHED *f)
{
    FINISHED taken;
    ULONG i;
    taken.count = 0;
    HeldTake(&p->held, NULL, &taken);
    for (i = 0; i < taken.count; ++i) {
        PIRP irp = taken.irp[i];
        if (IoGetCurrentIrpStackLocation(irp)->MajorFunction == IRP_MJ_WRITE) {
            Write(p, irp);
            ServeWaiting(p, f);
        } else if (MustWait(p) && HeldAdd(&p->waiting, irp, f))
            continue; /* pending again, now for data (or cancelled into f) */
        else
            Read(p, irp);
        f->irp[f->count++] = irp;
    }
}

/* The IDs Wine asks for when the interface is registered on the device:
 * the hardware ID is the device ID. Other PnP requests keep their status. */
static NTSTATUS NTAPI DispatchPnp(PDEVICE_OBJECT device, PIRP irp)
{
    PLAYER *p = *(PLAYER **)device->DeviceExtension;
    return AnswerPlayerPnp(irp, p->instanceId, p->deviceIdChars);
}

/* A file opened now belongs to the device as it is now. */
static NTSTATUS NTAPI DispatchCreate(PDEVICE_OBJECT device, PIRP irp)
{
    PLAYER *p = *(PLAYER **)device->DeviceExtension;
    PFILE_OBJECT file = IoGetCurrentIrpStackLocation(irp)->FileObject;
    KIRQL irql = Lock(p);
    if (file)
        file->FsContext2 = (PVOID)(ULONG_PTR)p->generation;
    Unlock(p, irql);
    return Complete(irp, STATUS_SUCCESS, 0);
}

static NTSTATUS NTAPI DispatchClose(PDEVICE_OBJECT device, PIRP irp)
{
    (void)device;
    return Complete(irp, STATUS_SUCCESS, 0);
}

/* The last handle of a file is closed: nothing may stay held for it. */
static NTSTATUS NTAPI DispatchCleanup(PDEVICE_OBJECT device, PIRP irp)
{
    PLAYER *p = *(PLAYER **)device->DeviceExtension;
    PFILE_OBJECT file = IoGetCurrentIrpStackLocation(irp)->FileObject;
    FINISHED f;
    ULONG i;
    KIRQL irql;
    f.count = 0;
    irql = Lock(p);
    HeldTake(&p->held, file, &f);
    HeldTake(&p->waiting, file, &f);
    Unlock(p, irql);
    for (i = 0; i < f.count; ++i)
        SetStatus(f.irp[i], STATUS_CANCELLED, 0);
    HeldCompleteFinished(&f);
    return Complete(irp, STATUS_SUCCESS, 0);
}

/* A write or read: of a removed device, pulled at this one, held, waiting
 * for data, or answered. */
static NTSTATUS Transfer(PDEVICE_OBJECT device, PIRP irp, BOOLEAN write)
{
    PLAYER *p = *(PLAYER **)device->DeviceExtension;
    FINISHED f;
    BOOLEAN held = FALSE, pulledNow = FALSE;
    NTSTATUS status;
    KIRQL irql;
    f.count = 0;

    irql = Lock(p);
    if (!Current(p, irp)) {
        Unlock(p, irql);
        return Complete(irp, SIM_PLAYER_REMOVED_STATUS, 0);
    }
    if (Due(write ? &p->pullWriteAt : &p->pullReadAt)) {
        Pull(p, &f);
        pulledNow = TRUE;
    }
    if (!p->pulled && Due(write ? &p->stallWriteAt : &p->stallReadAt))
        held = HeldAdd(&p->held, irp, &f);
    if (!held && !write && MustWait(p))
        held = HeldAdd(&p->waiting, irp, &f);
    if (!held) {
        if (write) {
            Write(p, irp);
            ServeWaiting(p, &f); /* a reply it queued completes a read waiting for data */
        } else {
            Read(p, irp);
        }
    }
    Unlock(p, irql);
    HeldCompleteFinished(&f);
    if (pulledNow)
        SyncLink(p);
    if (held)
        return STATUS_PENDING;
    status = irp->IoStatus.Status;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}

static NTSTATUS NTAPI DispatchWrite(PDEVICE_OBJECT device, PIRP irp) { return Transfer(device, irp, TRUE); }
static NTSTATUS NTAPI DispatchRead(PDEVICE_OBJECT device, PIRP irp) { return Transfer(device, irp, FALSE); }

static NTSTATUS SimControl(PLAYER *p, ULONG code, UCHAR *buf, ULONG inLen, ULONG outLen, ULONG_PTR *info,
                           FINISHED *f)
{
    switch (code) {
    case SIM_IOCTL_CLEAR:
        if (p->held.count || p->waiting.count)
            Pull(p, f);
        ClearState(p);
        p->pulled = FALSE;
        return STATUS_SUCCESS;
    case SIM_IOCTL_PUSH_REPLY:
        if (!PushReply(p, buf, inLen))
            return STATUS_INSUFFICIENT_RESOURCES;
        ServeWaiting(p, f);
        return STATUS_SUCCESS;
    case SIM_IOCTL_GET_LOG: {
        ULONG room, n;
        if (outLen < sizeof(ULONG))
            return STATUS_BUFFER_TOO_SMALL;
        room = (outLen - sizeof(ULONG)) / sizeof(struct sim_player_record);
        n = p->logCount < room ? p->logCount : room;
        RtlCopyMemory(buf, &p->logCount, sizeof(ULONG));
        RtlCopyMemory(buf + sizeof(ULONG), p->log, n * sizeof(struct sim_player_record));
        *info = sizeof(ULONG) + n * sizeof(struct sim_player_record);
        return STATUS_SUCCESS;
    }
    case SIM_IOCTL_GET_WIRE: {
        ULONG n = p->wireFill < outLen ? p->wireFill : outLen;
        RtlCopyMemory(buf, p->wire, n);
        *info = n;
        return STATUS_SUCCESS;
    }
    case SIM_IOCTL_HELD:
    case SIM_IOCTL_WAITING:
        if (outLen < sizeof(ULONG))
            return STATUS_BUFFER_TOO_SMALL;
        RtlCopyMemory(buf, code == SIM_IOCTL_HELD ? &p->held.count : &p->waiting.count, sizeof(ULONG));
        *info = sizeof(ULONG);
        return STATUS_SUCCESS;
    case SIM_IOCTL_RELEASE:
        Release(p, f);
        return STATUS_SUCCESS;
    case SIM_IOCTL_SET: {
        struct sim_player_setting s;
        if (inLen != sizeof(s))
            return STATUS_INVALID_PARAMETER;
        RtlCopyMemory(&s, buf, sizeof(s));
        switch (s.id) {
        case SIM_SET_CHUNK_LIMIT: p->chunkLimit = s.value; break;
        case SIM_SET_OPEN_CHECK: p->openCheck = s.value; break;
        case SIM_SET_FLAGS: p->flags = s.value; break;
        case SIM_SET_PARAM: p->param = s.value; break;
        case SIM_SET_ECHO: p->echo = s.value; break;
        case SIM_SET_SHORT_WRITE_AT: p->shortWriteAt = s.value; break;
        case SIM_SET_FAIL_WRITE_AT: p->failWriteAt = s.value; break;
        case SIM_SET_FAIL_READ_AT: p->failReadAt = s.value; break;
        case SIM_SET_FAIL_CONTROL: p->failControl = s.value; break;
        case SIM_SET_SHORT_CONTROL: p->shortControl = s.value; break;
        case SIM_SET_GREETING_CHECK: p->greetingCheck = s.value; break;
        case SIM_SET_PULLED:
            if (s.value)
                Pull(p, f);
            else
                p->pulled = FALSE;
            break;
        case SIM_SET_PULL_WRITE_AT: p->pullWriteAt = s.value; break;
        case SIM_SET_PULL_READ_AT: p->pullReadAt = s.value; break;
        case SIM_SET_STALL_WRITE_AT: p->stallWriteAt = s.value; break;
        case SIM_SET_STALL_READ_AT: p->stallReadAt = s.value; break;
        case SIM_SET_READS_WAIT: p->readsWait = s.value; break;
        case SIM_SET_REPLY_DELAY_MS: p->replyDelayMs = s.value; break;
        case SIM_SET_READ_PIECE: p->readPiece = s.value; break;
        default: return STATUS_INVALID_PARAMETER;
        }
        return STATUS_SUCCESS;
    }
    }
    return STATUS_INVALID_DEVICE_REQUEST;
}

/* The player's own controls: 0x222000 .. 0x222030. */
static NTSTATUS PlayerControl(PLAYER *p, BOOLEAN current, ULONG code, UCHAR *buf, ULONG inLen, ULONG outLen,
                              ULONG_PTR *info)
{
    ULONG out;
    BOOLEAN hasOut = TRUE;
    if (p->pulled || !current)
        return SIM_PLAYER_REMOVED_STATUS;
    if (code == p->failControl)
        return STATUS_INVALID_DEVICE_REQUEST;
    switch (code) {
    case 0x222000: out = p->chunkLimit; break;
    case 0x222004: out = (p->greetingCheck && p->greeting != SIM_PLAYER_GREETING) ? 0 : p->openCheck; break;
    case 0x222024: out = p->param; break;
    case 0x222028: out = p->flags; break;
    case 0x222008:
    case 0x22200C:
    case 0x222010:
        hasOut = FALSE;
        out = 0;
        break;
    case 0x222018:
        if (inLen != 4)
            return STATUS_INVALID_PARAMETER;
        RtlCopyMemory(&p->param, buf, 4);
        return STATUS_SUCCESS;
    case 0x222030:
        if (inLen != 4)
            return STATUS_INVALID_PARAMETER;
        RtlCopyMemory(&p->greeting, buf, 4);
        return STATUS_SUCCESS;
    default:
        return STATUS_INVALID_DEVICE_REQUEST;
    }
    if (!hasOut)
        return STATUS_SUCCESS;
    if (outLen < 4)
        return STATUS_BUFFER_TOO_SMALL;
    RtlCopyMemory(buf, &out, 4);
    *info = (code == p->shortControl) ? 2 : 4;
    return STATUS_SUCCESS;
}

static NTSTATUS NTAPI DispatchControl(PDEVICE_OBJECT device, PIRP irp)
{
    PLAYER *p = *(PLAYER **)device->DeviceExtension;
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    ULONG code = stack->Parameters.DeviceIoControl.IoControlCode;
    ULONG inLen = stack->Parameters.DeviceIoControl.InputBufferLength;
    ULONG outLen = stack->Parameters.DeviceIoControl.OutputBufferLength;
    UCHAR *buf = (UCHAR *)irp->AssociatedIrp.SystemBuffer;
    ULONG_PTR info = 0;
    NTSTATUS status;
    BOOLEAN sim = code >= SIM_IOCTL_CLEAR && code <= SIM_IOCTL_WAITING;
    FINISHED f;
    KIRQL irql;
    f.count = 0;

    irql = Lock(p);
    if (sim) {
        status = SimControl(p, code, buf, inLen, outLen, &info, &f);
    } else {
        status = PlayerControl(p, Current(p, irp), code, buf, inLen, outLen, &info);
        Record(p, SIM_REC_CONTROL, code, inLen, (ULONG)info, buf, inLen);
    }
    Unlock(p, irql);
    HeldCompleteFinished(&f);
    if (sim)
        SyncLink(p);
    return Complete(irp, status, info);
}

static void NTAPI DriverUnload(PDRIVER_OBJECT driver)
{
    ULONG i;
    (void)driver;
    for (i = 0; i < playerCount; ++i) {
        PLAYER *p = players[i];
        FINISHED f;
        KIRQL irql;
        f.count = 0;
        irql = Lock(p);
        Pull(p, &f);
        Unlock(p, irql);
        HeldCompleteFinished(&f);
        SyncLink(p);
        /* The late replies' DPC must be done with the player before it goes:
         * a DPC that is queued keeps lateArmed 1 until it runs, and one that
         * runs keeps lateRunning 1 until its last touch of the player. */
        if (KeCancelTimer(&p->lateTimer))
            InterlockedExchange(&p->lateArmed, 0);
        while (InterlockedCompareExchange(&p->lateArmed, 0, 0) ||
               InterlockedCompareExchange(&p->lateRunning, 0, 0)) {
            LARGE_INTEGER pause;
            pause.QuadPart = -10000; /* 1 ms */
            KeDelayExecutionThread(KernelMode, FALSE, &pause);
        }
        if (p->registered)
            RtlFreeUnicodeString(&p->iface);
        if (p->controlLinked)
            IoDeleteSymbolicLink(&p->control);
        if (p->ifaceDevice)
            IoDeleteDevice(p->ifaceDevice);
        IoDeleteDevice(p->device);
        ExFreePool(p);
        players[i] = NULL;
    }
    playerCount = 0;
}

static NTSTATUS CreatePlayer(PDRIVER_OBJECT driver, HANDLE key, ULONG index)
{
    UNICODE_STRING name;
    PDEVICE_OBJECT device;
    PLAYER *p;
    NTSTATUS status;

    p = (PLAYER *)ExAllocatePool(NonPagedPool, sizeof(PLAYER));
    if (!p)
        return STATUS_INSUFFICIENT_RESOURCES;
    RtlZeroMemory(p, sizeof(PLAYER));
    if (!ReadNames(key, p)) {
        ExFreePool(p);
        return STATUS_SUCCESS; /* a player without its names has no device */
    }
    /* Its interface waits for the rig's plug, without an older device whose
     * handles could be stale. */
    p->pulled = TRUE;
    p->chunkLimit = ReadDword(key, L"ChunkLimit", 4096);
    p->openCheck = ReadDword(key, L"OpenCheck", 1);
    p->flags = ReadDword(key, L"Flags", 0);
    p->param = ReadDword(key, L"Param", 0);
    p->echo = ReadDword(key, L"Echo", 0);
    p->greetingCheck = ReadDword(key, L"GreetingCheck", 1);
    p->readsWait = ReadDword(key, L"ReadsWait", 0);
    p->replyDelayMs = ReadDword(key, L"ReplyDelayMs", 0);
    p->readPiece = ReadDword(key, L"ReadPiece", 0);
    KeInitializeMutex(&p->linkLock, 0);
    KeInitializeSpinLock(&p->lock);
    HeldInit(&p->held, &p->lock);
    HeldInit(&p->waiting, &p->lock);
    KeInitializeTimer(&p->lateTimer);
    KeInitializeDpc(&p->lateDpc, LateReplies, p);

    NameWithIndex(p->deviceName, 64, L"\\Device\\MoskaSimPlayer", index);
    RtlInitUnicodeString(&name, p->deviceName);
    status = IoCreateDevice(driver, sizeof(PLAYER *), &name, FILE_DEVICE_UNKNOWN, 0, FALSE, &device);
    if (!NT_SUCCESS(status)) {
        ExFreePool(p);
        return status;
    }
    *(PLAYER **)device->DeviceExtension = p;
    p->device = device;
    device->Flags |= DO_BUFFERED_IO;
    device->Flags &= ~DO_DEVICE_INITIALIZING;
    /* In the list first: the unload undoes whatever of the rest was done. */
    players[playerCount++] = p;
    status = IoCreateSymbolicLink(&p->control, &name);
    if (!NT_SUCCESS(status))
        return status;
    p->controlLinked = TRUE;
    status = IoCreateDevice(driver, sizeof(PLAYER *), NULL, FILE_DEVICE_UNKNOWN, FILE_AUTOGENERATED_DEVICE_NAME,
                            FALSE, &p->ifaceDevice);
    if (!NT_SUCCESS(status)) {
        p->ifaceDevice = NULL;
        return status;
    }
    *(PLAYER **)p->ifaceDevice->DeviceExtension = p;
    p->ifaceDevice->Flags |= DO_BUFFERED_IO;
    p->ifaceDevice->Flags &= ~DO_DEVICE_INITIALIZING;
    return STATUS_SUCCESS;
}

NTSTATUS NTAPI DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registryPath)
{
    OBJECT_ATTRIBUTES attrs;
    HANDLE serviceKey;
    ULONG i;
    NTSTATUS status;

    driver->DriverUnload = DriverUnload;
    driver->MajorFunction[IRP_MJ_CREATE] = DispatchCreate;
    driver->MajorFunction[IRP_MJ_CLOSE] = DispatchClose;
    driver->MajorFunction[IRP_MJ_CLEANUP] = DispatchCleanup;
    driver->MajorFunction[IRP_MJ_WRITE] = DispatchWrite;
    driver->MajorFunction[IRP_MJ_READ] = DispatchRead;
    driver->MajorFunction[IRP_MJ_DEVICE_CONTROL] = DispatchControl;
    driver->MajorFunction[IRP_MJ_PNP] = DispatchPnp;

    InitializeObjectAttributes(&attrs, registryPath, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, NULL, NULL);
    status = ZwOpenKey(&serviceKey, KEY_READ, &attrs);
    if (!NT_SUCCESS(status))
        return status;
    for (i = 0; i < MAX_PLAYERS; ++i) {
        WCHAR subName[32];
        UNICODE_STRING sub;
        HANDLE playerKey;
        NameWithIndex(subName, 32, L"Player", i);
        RtlInitUnicodeString(&sub, subName);
        InitializeObjectAttributes(&attrs, &sub, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, serviceKey, NULL);
        status = ZwOpenKey(&playerKey, KEY_READ, &attrs);
        if (!NT_SUCCESS(status))
            continue;
        status = CreatePlayer(driver, playerKey, i);
        ZwClose(playerKey);
        if (!NT_SUCCESS(status)) {
            ZwClose(serviceKey);
            DriverUnload(driver);
            return status;
        }
    }
    ZwClose(serviceKey);
    return STATUS_SUCCESS;
}
