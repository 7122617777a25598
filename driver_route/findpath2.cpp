#include "driver_route/findpath2.h"

#include "driver_route/device_path_finder.h"
#include "driver_route/syserr.h"

namespace moska {
namespace {


void __stdcall AppendPair(void *context, const char *path, const char *instanceId)
{
    // Both copies and the room for them first, so the list never holds half a pair.
    auto *list = static_cast<std::vector<std::string> *>(context);
    std::string p(path), id(instanceId);
    list->reserve(list->size() + 2);
    list->push_back(std::move(p));
    list->push_back(std::move(id));
}

}  // namespace

void findpath2::refresh()
{
    list_.clear();
    int32_t result = pdc_find2(AppendPair, &list_);
    if (result == PDC_FIND_COMPLETE)
        return;
    if (result == PDC_FIND_SYSTEM_ERROR)
        throw new syserr("findpath2::refresh");
    throw "pdc_find2 error";
}

}  // namespace moska
