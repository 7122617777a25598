#include "enumeration/enumeration_pass.h"

namespace moska {

void RunEnumerationPass(ProductCallback callback, uint32_t context)
{
    // Driver route: not built yet, it reports nothing.
    RunMdmRoute(callback, context);
}

}  // namespace moska
