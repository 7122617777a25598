#pragma once

// A read-only look at pdc_find2's process-wide work buffers, so that callers
// (and tests) can see that a walk reuses them instead of allocating.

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
