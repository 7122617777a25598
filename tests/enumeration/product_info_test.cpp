#include <gtest/gtest.h>

#include "enumeration/product_info.h"

extern "C" int moska_product_info_c_size(void);
// Host callbacks built in the Windows SDK compiler's ABI (the *_vendor_abi sources).
extern "C" ProductCallback moska_vendor_abi_c_callback(void);
extern "C" ProductCallback moska_vendor_abi_cpp_callback(void);

TEST(ProductInfo, CAndCppAgreeOnTheLayout)
{
    EXPECT_EQ(72, moska_product_info_c_size());
    EXPECT_EQ(72u, sizeof(ProductInfo));
}

namespace {
int32_t __stdcall countingCallback(const ProductInfo *info, uint32_t context)
{
    *reinterpret_cast<int *>(context) += static_cast<int>(info->cbSize);
    return 1;
}

// Calls callback(info, context) as the plug-in's caller does, pushing the two
// arguments itself rather than through the header's typedef, and gives the
// bytes of arguments still on the stack when the callback has returned: 0
// when the callee removed them, as the standard convention has it.
uint32_t ArgumentBytesLeftBehind(ProductCallback callback, const ProductInfo *info, uint32_t context,
                                 int32_t *result)
{
    uint32_t left;
    int32_t r;
    asm volatile(
        "movl %%esp, %%esi\n\t"
        "pushl %[context]\n\t"
        "pushl %[info]\n\t"
        "call *%[callback]\n\t"
        "movl %%esi, %%edx\n\t"
        "subl %%esp, %%edx\n\t"
        "movl %%esi, %%esp\n\t"
        : "=a"(r), "=d"(left)
        : [callback] "r"(callback), [info] "r"(info), [context] "r"(context)
        : "ecx", "esi", "memory", "cc");
    *result = r;
    return left;
}
}  // namespace

// A host writes its callback __stdcall against this header, in whatever
// compiler it is built with; the plug-in relies on the callee removing its
// arguments. Each row is such a host callback, and the call is made by hand,
// so a header that loses the convention for one compiler shows as a callee
// that leaves its 8 bytes of arguments behind.
TEST(ProductInfo, CallbackUsesTheStandardConvention)
{
    const struct {
        const char *host;
        ProductCallback callback;
    } hosts[] = {
        {"mingw C++", countingCallback},
        {"vendor-ABI C", moska_vendor_abi_c_callback()},
        {"vendor-ABI C++", moska_vendor_abi_cpp_callback()},
    };
    for (const auto &host : hosts) {
        ProductInfo info{};
        info.cbSize = sizeof(ProductInfo);
        int total = 0;
        int32_t result = 0;
        EXPECT_EQ(0u, ArgumentBytesLeftBehind(host.callback, &info, reinterpret_cast<uint32_t>(&total),
                                              &result))
            << host.host;
        EXPECT_EQ(1, result) << host.host;
        EXPECT_EQ(72, total) << host.host;
    }
}
