#pragma once

#include <cstdint>
#include <memory>

#include "driver_route/findpath2.h"
#include "enumeration/product_info.h"

namespace moska {

// The driver route of the pass over a non-empty device path list: asks the
// media service manager for its devices, joins them to the list by path and
// reports each recognised player. A zero from the callback ends this route
// only. Everything it acquires is released before it returns.
void RunDriverRoute(const findpath2 &paths, ProductCallback callback, uint32_t context);

// Builds the pass's device path list. The default walks the real device
// interfaces; a test may hand in one that fails the way the finder can.
using PathListBuilder = std::unique_ptr<findpath2> (*)();
std::unique_ptr<findpath2> BuildDevicePathList();

// The pass with its path list from build.
void RunEnumerationPassWith(PathListBuilder build, ProductCallback callback, uint32_t context);

}  // namespace moska
