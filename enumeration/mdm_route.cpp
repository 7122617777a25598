#include "enumeration/enumeration_pass.h"
#include "enumeration/mdm_model_table.h"
#include "mtp_route/mdm_device_list.h"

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

}  // namespace

// Out of memory while the devices are listed, or an exception from the host's
// side of the callback, ends the route: the guard has closed the session by
// the time the handler runs, and nothing goes on to the pass.
bool RunMdmRoute(ProductCallback callback, uint32_t context) try
{
    if (!callback)
        return true;  // nobody to report to
    CMdmDeviceList list;
    if (!list.Open())
        return true;
    SessionGuard session(list);
    int32_t count = 0;
    // A fresh list: the count appended is also the list's length.
    list.Refresh(&count);
    for (int32_t i = 0; i < count; ++i) {
        for (const MdmModelRow &row : kMdmModelTable) {
            if (!list.ModelIs(i, row.matchName))
                continue;
            ProductInfo record;
            const uint8_t *c = row.productCode;
            if (!list.FillProductInfo(i, c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], row.reportedName,
                                      row.reportedName, &record))
                continue;
            if (callback(&record, context) == 0) {
                list.Close();
                return false;
            }
        }
    }
    list.Close();
    return true;
} catch (...) {
    return false;
}

}  // namespace moska
