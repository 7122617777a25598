/*
 * Runs one request and its reply while holding the channel's lock, so that others locking the same
 * named mutex cannot interleave their commands. Items are checked before the lock is taken. After
 * that, each failing step returns through Fail, which is what releases the lock again.
 */
#include "device_access/command_exchange.h"

#include <windows.h>

namespace pdc {
namespace {

const uint32_t kParamDuringBulk = 100;
const uint32_t kParamAfter = 15;

bool ItemsUsable(const CommandExchange &e)
{
    if (!e.status)
        return false;
    // A null pointer is accepted only together with a zero length.
    for (uint32_t i = 0; i < e.requestCount; ++i)
        if (e.request[i].length && !e.request[i].data)
            return false;
    for (uint32_t i = 0; i < e.payloadCount; ++i)
        if (e.payload[i].capacity && !e.payload[i].buffer)
            return false;
    return true;
}

int Fail(pdc_channel *ch, const CommandExchange &e, int result)
{
    // The clean-up calls below can overwrite the last error, so it is saved before them.
    DWORD error = GetLastError();
    if (e.slowDriverParam)
        pdc_set_param(ch, kParamAfter);
    pdc_reset(ch);
    pdc_unlock(ch);
    SetLastError(error);
    return result;
}

}  // namespace

bool ListItem(const void *list, pdc_send_item *item)
{
    if (!list)
        return false;
    uint32_t length = pdc_list_length(list);
    if (length > 0xFFFF)
        return false;
    *item = pdc_send_item{length, list, PDC_SEND_BUFFERED};
    return true;
}

int RunCommand(pdc_channel *ch, const CommandExchange &e)
{
    if (!ch || !ItemsUsable(e))
        return PDC_REFUSED;
    int r = pdc_lock(ch);
    if (r != PDC_OK)
        return r;
    if (e.slowDriverParam && (r = pdc_set_param(ch, kParamDuringBulk)) != PDC_OK)
        return Fail(ch, e, r);
    if ((r = pdc_send(ch, e.request, e.requestCount)) != PDC_OK)
        return Fail(ch, e, r);
    // The status is received on its own because its value decides whether a payload is read at
    // all.
    pdc_recv_item status{2, e.status, PDC_RECV_FIXED};
    if ((r = pdc_receive(ch, &status, 1)) != PDC_OK)
        return Fail(ch, e, r);
    if (e.slowDriverParam && (r = pdc_set_param(ch, kParamAfter)) != PDC_OK)
        return Fail(ch, e, r);
    if (pdc_status_has_payload(e.status) && e.payloadCount) {
        if ((r = pdc_receive(ch, e.payload, e.payloadCount)) != PDC_OK)
            return Fail(ch, e, r);
    }
    if (e.dropAfterData && (ch->flags & PDC_FLAG_DROP_AFTER_DATA))
        pdc_reset(ch);
    pdc_unlock(ch);
    return PDC_OK;
}

}  // namespace pdc
