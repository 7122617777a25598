#include "module/module_state.h"

namespace moska {

HINSTANCE g_moduleHandle = nullptr;

}  // namespace moska
