#include "enumeration/enumeration_pass.h"
#include "enumeration/mdm_model_table.h"
#include "mtp_route/mdm_device_list.h"

namespace moska {

bool RunMdmRoute(ProductCallback callback, uint32_t context)
{
    if (!callback)
        return true;  // nobody to report to
    CMdmDeviceList list;
    if (!list.Open())
        return true;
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
}

}  // namespace moska
