#include "enumeration/watch_callback_mark.h"

#include <windows.h>

namespace moska {
namespace {

// One index for the module's life (the module is never unloaded).
DWORD CallbackSlot()
{
    static const DWORD slot = TlsAlloc();
    return slot;
}

}  // namespace

bool InCallback() { return CallbackSlot() != TLS_OUT_OF_INDEXES && TlsGetValue(CallbackSlot()) != nullptr; }

void MarkInCallback(bool in)
{
    if (CallbackSlot() != TLS_OUT_OF_INDEXES)
        TlsSetValue(CallbackSlot(), in ? reinterpret_cast<void *>(1) : nullptr);
}

}  // namespace moska
