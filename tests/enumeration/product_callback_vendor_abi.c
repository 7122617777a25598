/* A host's product callback as a C host built with the Windows SDK's compiler
 * writes it: __stdcall, after including the record header. Compiled in that
 * compiler's ABI (clang for i686-pc-windows-msvc), where a header that
 * redefined __stdcall would silently make it a cdecl function. */
#include "enumeration/product_info.h"

static int32_t __stdcall CountRecord(const ProductInfo *info, uint32_t context)
{
    *(int *)context += (int)info->cbSize;
    return 1;
}

ProductCallback moska_vendor_abi_c_callback(void)
{
    return CountRecord;
}
