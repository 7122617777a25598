#include "sim/player_driver/query_id.h"

/* A copy of count characters of text and two NULs (a multi-string too). */
static WCHAR *PoolText(const WCHAR *text, ULONG count)
{
    WCHAR *out = (WCHAR *)ExAllocatePool(PagedPool, (count + 2) * sizeof(WCHAR));
    ULONG i;
    if (!out)
        return NULL;
    for (i = 0; i < count; ++i)
        out[i] = text[i];
    out[count] = 0;
    out[count + 1] = 0;
    return out;
}

static NTSTATUS Finish(PIRP irp, NTSTATUS status, ULONG_PTR information)
{
    irp->IoStatus.Status = status;
    irp->IoStatus.Information = information;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}

NTSTATUS AnswerPlayerPnp(PIRP irp, const WCHAR *instanceId, ULONG deviceIdChars)
{
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    const WCHAR *serial = instanceId + deviceIdChars + 1;
    WCHAR *text;
    ULONG n = 0;
    if (stack->MinorFunction != IRP_MN_QUERY_ID)
        return Finish(irp, irp->IoStatus.Status, irp->IoStatus.Information);
    switch (stack->Parameters.QueryId.IdType) {
    case BusQueryDeviceID:
    case BusQueryHardwareIDs:
        text = PoolText(instanceId, deviceIdChars);
        break;
    case BusQueryInstanceID:
        while (serial[n])
            ++n;
        text = PoolText(serial, n);
        break;
    default:
        return Finish(irp, irp->IoStatus.Status, irp->IoStatus.Information);
    }
    if (!text)
        return Finish(irp, STATUS_INSUFFICIENT_RESOURCES, 0);
    return Finish(irp, STATUS_SUCCESS, (ULONG_PTR)text);
}
