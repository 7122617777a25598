/* The identity a player's device gives the kernel when its interface is
 * registered on it (IRP_MN_QUERY_ID), shared by the kernel doubles that own
 * players' interfaces. */
#pragma once

#include <ntddk.h>

/* instanceId is the player's instance ID: its device ID (the first
 * deviceIdChars characters, also its hardware ID), a backslash, the serial
 * (the instance ID the kernel asks for). Completes the request: the ID in pool
 * memory the caller frees, STATUS_INSUFFICIENT_RESOURCES without it; any other
 * PnP request keeps the status it came with. */
NTSTATUS AnswerPlayerPnp(PIRP irp, const WCHAR *instanceId, ULONG deviceIdChars);
