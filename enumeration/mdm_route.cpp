#include "enumeration/enumeration_pass.h"
#include "enumeration/mdm_device_names.h"
#include "enumeration/mdm_model_table.h"
#include "mtp_route/mdm_device_list.h"
#include "platform/unwind_guard.h"

#include <new>
#include <string>

namespace moska {
namespace {

// Closes the session however the route ends. Declared after the route
// object, it runs first: the device manager's references are released before
// the route object gives back its COM initialisation.
class SessionGuard {
public:
    explicit SessionGuard(CMdmDeviceList &list) : list_(list) {}
    ~SessionGuard() { list_.Close(); }
    SessionGuard(const SessionGuard &) = delete;
    SessionGuard &operator=(const SessionGuard &) = delete;

private:
    CMdmDeviceList &list_;
};

void Abandon(void *list)
{
    static_cast<CMdmDeviceList *>(list)->Abandon();
}

// Hands the host the records of entries [from, to) of the list, each device
// with its decision. False when the host asked to stop: the devices kept
// after that one get theirs before the route's end.
bool Report(CMdmDeviceList &list, int32_t from, int32_t to, ProductCallback callback, uint32_t context,
            RouteObserver &observer)
{
    for (int32_t i = from; i < to; ++i) {
        observer.Resume(static_cast<size_t>(i));
        bool reported = false;
        for (const MdmModelRow &row : kMdmModelTable) {
            if (!list.ModelIs(i, row.matchName))
                continue;
            ProductInfo record;
            const uint8_t *c = row.productCode;
            if (!list.FillProductInfo(i, c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], row.reportedName,
                                      row.reportedName, &record))
                continue;
            const int32_t goOn = callback(&record, context);
            observer.Reported();
            reported = true;
            if (goOn == 0) {
                for (int32_t later = i + 1; later < to && observer.active(); ++later) {
                    observer.Resume(static_cast<size_t>(later));
                    observer.PassedOver(PRODUCT_REASON_MTP_KEPT_AFTER_HOST_STOP);
                }
                observer.RouteEndedByHost(kMtpRoute, PRODUCT_REASON_MTP_ENDED_BY_HOST);
                return false;
            }
        }
        // The device list keeps the same ten names the table has rows for,
        // so this holds only if the two ever part.
        if (!reported)
            observer.PassedOver(PRODUCT_REASON_MTP_NO_MODEL_ROW);
    }
    return true;
}

}  // namespace

// Out of memory while the devices are listed, or an exception from the host's
// side of the callback, ends the route: the guard has closed the session by
// the time the handler runs, and nothing goes on to the pass.
bool RunMdmRoute(ProductCallback callback, uint32_t context, RouteObserver &observer, MdmDeviceNames *named) try
{
    if (!callback)
        return true;  // nobody to report to
    CMdmDeviceList list(observer);
    // From here on the host hears of devices (and of a route that cannot
    // run) while the list holds COM on this thread and then a session.
    UnwindGuard unwind(&Abandon, &list);
    if (!list.Open())
        return true;  // Open told the observer why
    SessionGuard session(list);
    if (!named) {
        int32_t count = 0;
        // A fresh list: the count appended is also the list's length.
        list.Refresh(&count);
        return Report(list, 0, count, callback, context, observer);
    }
    // Each device is reported before the next name is asked for: names that
    // come while the session is open join it.
    std::wstring name;
    while (named->Next(name)) {
        const int32_t from = static_cast<int32_t>(list.entryCount());
        int32_t count = 0;
        if (FAILED(list.AddNamed(name.c_str(), &count))) {
            named->Unplaced();
            return true;
        }
        if (!Report(list, from, from + count, callback, context, observer))
            return false;
    }
    return true;
} catch (const std::bad_alloc &) {
    observer.RouteCutShort(kMtpRoute, PRODUCT_REASON_MTP_ROUTE_NO_MEMORY);
    return false;
} catch (...) {
    observer.RouteCutShort(kMtpRoute, PRODUCT_REASON_MTP_ROUTE_ERROR);
    return false;
}

}  // namespace moska
