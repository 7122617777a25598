#include "enumeration/enumeration_pass.h"

namespace moska {

bool RunMdmRoute(ProductCallback, uint32_t)
{
    // Not built yet: the route reports nothing.
    return true;
}

}  // namespace moska
