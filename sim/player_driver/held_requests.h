/* Requests a simulated player keeps pending: a small queue that the I/O
 * manager may cancel from under it at any moment, as when the caller's
 * process dies. Every function but HeldCompleteFinished runs under the
 * player's spin lock; requests taken out are completed after the lock is
 * given back, with the IoStatus set while it was held. */
#ifndef SIM_HELD_REQUESTS_H
#define SIM_HELD_REQUESTS_H

#include <ntddk.h>

#define HELD_CAP 8

typedef struct {
    PKSPIN_LOCK lock; /* the player's lock, which the cancel routine takes */
    ULONG count;
    PIRP irp[HELD_CAP]; /* in the order they came */
} HELD_REQUESTS;

/* Requests on their way out of the queues: at most every request of both of
 * a player's queues. */
typedef struct {
    ULONG count;
    PIRP irp[2 * HELD_CAP];
} FINISHED;

void HeldInit(HELD_REQUESTS *held, PKSPIN_LOCK lock);

/* Keeps irp pending (true), or leaves it to be answered at once (false: no
 * room). A request cancelled as it was being held goes into f with
 * STATUS_CANCELLED; it is pending all the same. */
BOOLEAN HeldAdd(HELD_REQUESTS *held, PIRP irp, FINISHED *f);

/* Moves into f every held request (of onlyFile, unless NULL) that is not
 * being cancelled; a cancelled one is completed by its cancel routine. */
void HeldTake(HELD_REQUESTS *held, PFILE_OBJECT onlyFile, FINISHED *f);

/* The oldest held request that is not being cancelled, taken out of the
 * queue (its cancel routine cleared), or NULL. */
PIRP HeldTakeFirst(HELD_REQUESTS *held);

/* After the lock is given back: completes what f holds. Legal up to
 * DISPATCH_LEVEL. */
void HeldCompleteFinished(FINISHED *f);

#endif
