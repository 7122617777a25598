#include "enumeration/watch_callback_mark.h"

#include <windows.h>

#include "platform/tls_slot.h"

namespace moska {
namespace {

moska::TlsSlot g_callbackSlot;

}  // namespace

// A thread that never marked itself has no mark to read: no slot is taken
// for asking.
bool InCallback()
{
    const DWORD slot = g_callbackSlot.taken();
    return slot != TLS_OUT_OF_INDEXES && TlsGetValue(slot) != nullptr;
}

void MarkInCallback(bool in)
{
    const DWORD slot = g_callbackSlot.get();
    if (slot != TLS_OUT_OF_INDEXES)
        TlsSetValue(slot, in ? reinterpret_cast<void *>(1) : nullptr);
}

}  // namespace moska
