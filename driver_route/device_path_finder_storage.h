#pragma once

// A read-only look at the work buffers that a pdc_find2 walk starting now
// would take, so that callers (and tests) can see that walks reuse them
// instead of allocating. All null before the first walk.

#include <cstddef>

namespace moska {

struct FinderStorageView {
    const void *interfaceRecord;
    const void *detail;
    size_t detailCapacity;
    const void *id;
    size_t idCapacity;
};

FinderStorageView Find2Storage();

}  // namespace moska
