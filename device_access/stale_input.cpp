#include "device_access/stale_input.h"

#include <windows.h>

namespace pdc {
namespace {

// Bounds the lock's work on a device that never runs dry: 2 MiB, more than
// any reply of a command with a 16-bit capacity.
const int kMostReads = 256;

}  // namespace

void DropStaleInput(pdc_channel *ch)
{
    DWORD error = GetLastError();
    for (int i = 0; i < kMostReads; ++i) {
        DWORD got = 0;
        if (!ReadFile(static_cast<HANDLE>(ch->read_handle), ch->read_buffer, PDC_BUFFER_SIZE, &got, nullptr) ||
            got == 0)
            break;
    }
    pdc_reset(ch);
    SetLastError(error);
}

}  // namespace pdc
