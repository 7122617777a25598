// How many times each thread holds a device's mutex through each channel.
//
// A mutex is owned by a thread, not by a handle, and every channel of one
// device on a thread shares its ownership: pdc_close must give back only the
// holds taken through the channel it closes, or another channel's lock goes
// with it. Only holds being counted are recorded: an entry goes when its
// count comes back to 0 or its channel is closed.
#pragma once

struct pdc_channel;

namespace pdc {

// After a wait that obtained the mutex for the calling thread. Without
// memory for a new entry the hold is not counted: pdc_close then leaves it to
// the thread, as an unlock it never made.
void CountHold(const pdc_channel *ch) noexcept;
// After the calling thread released the mutex once.
void CountRelease(const pdc_channel *ch) noexcept;
// The calling thread's holds through `ch`; every entry of `ch` is forgotten.
unsigned TakeHolds(const pdc_channel *ch) noexcept;

}  // namespace pdc
