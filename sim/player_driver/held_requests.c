#include "sim/player_driver/held_requests.h"

static void SetStatus(PIRP irp, NTSTATUS status)
{
    irp->IoStatus.Status = status;
    irp->IoStatus.Information = 0;
}

static void RemoveAt(HELD_REQUESTS *held, ULONG i)
{
    for (--held->count; i < held->count; ++i)
        held->irp[i] = held->irp[i + 1];
}

/* Called by the I/O manager at DISPATCH_LEVEL with the cancel spin lock
 * held, so it takes nothing it would have to wait for: it gives the cancel
 * spin lock back and takes the player's spin lock. Exactly one of this
 * routine and HeldTake/HeldTakeFirst owns a held request: they take only
 * those whose routine they could still clear. */
static void NTAPI CancelHeld(PDEVICE_OBJECT device, PIRP irp)
{
    HELD_REQUESTS *held = (HELD_REQUESTS *)irp->Tail.Overlay.DriverContext[0];
    BOOLEAN mine = FALSE;
    KIRQL irql;
    ULONG i;
    (void)device;
    IoReleaseCancelSpinLock(irp->CancelIrql);
    KeAcquireSpinLock(held->lock, &irql);
    for (i = 0; i < held->count; ++i) {
        if (held->irp[i] == irp) {
            RemoveAt(held, i);
            mine = TRUE;
            break;
        }
    }
    KeReleaseSpinLock(held->lock, irql);
    if (mine) {
        SetStatus(irp, STATUS_CANCELLED);
        IoCompleteRequest(irp, IO_NO_INCREMENT);
    }
}

void HeldInit(HELD_REQUESTS *held, PKSPIN_LOCK lock)
{
    held->lock = lock;
    held->count = 0;
}

BOOLEAN HeldAdd(HELD_REQUESTS *held, PIRP irp, FINISHED *f)
{
    if (held->count >= HELD_CAP)
        return FALSE;
    irp->Tail.Overlay.DriverContext[0] = held;
    IoMarkIrpPending(irp);
    IoSetCancelRoutine(irp, CancelHeld);
    if (irp->Cancel && IoSetCancelRoutine(irp, NULL) != NULL) {
        /* Cancelled before the routine was set: nobody else will end it. */
        SetStatus(irp, STATUS_CANCELLED);
        f->irp[f->count++] = irp;
        return TRUE;
    }
    held->irp[held->count++] = irp;
    return TRUE;
}

void HeldTake(HELD_REQUESTS *held, PFILE_OBJECT onlyFile, FINISHED *f)
{
    ULONG i = 0;
    while (i < held->count) {
        PIRP irp = held->irp[i];
        if ((!onlyFile || IoGetCurrentIrpStackLocation(irp)->FileObject == onlyFile) &&
            IoSetCancelRoutine(irp, NULL) != NULL) {
            RemoveAt(held, i);
            f->irp[f->count++] = irp;
        } else {
            ++i;
        }
    }
}

PIRP HeldTakeFirst(HELD_REQUESTS *held)
{
    ULONG i;
    for (i = 0; i < held->count; ++i) {
        PIRP irp = held->irp[i];
        if (IoSetCancelRoutine(irp, NULL) != NULL) {
            RemoveAt(held, i);
            return irp;
        }
    }
    return NULL;
}

void HeldCompleteFinished(FINISHED *f)
{
    ULONG i;
    for (i = 0; i < f->count; ++i)
        IoCompleteRequest(f->irp[i], IO_NO_INCREMENT);
    f->count = 0;
}
