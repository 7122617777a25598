// The same host callback from a C++ host of the Windows SDK's compiler.
#include "enumeration/product_info.h"

namespace {
int32_t __stdcall CountRecord(const ProductInfo *info, uint32_t context)
{
    *reinterpret_cast<int *>(context) += static_cast<int>(info->cbSize);
    return 1;
}
}  // namespace

extern "C" ProductCallback moska_vendor_abi_cpp_callback()
{
    return CountRecord;
}
