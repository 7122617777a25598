#pragma once

#include <cstdint>

#include "enumeration/product_info.h"

namespace moska {

// One enumeration pass: the driver route, then the media-device-manager route.
// Reports every recognised player through callback(record, context). Builds
// everything it needs and releases it before it returns; nothing escapes.
void RunEnumerationPass(ProductCallback callback, uint32_t context);

// The media-device-manager route of the pass. Returns false when the host's
// callback asked to stop, which ends the whole pass.
bool RunMdmRoute(ProductCallback callback, uint32_t context);

}  // namespace moska
