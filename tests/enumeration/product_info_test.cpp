#include <gtest/gtest.h>

#include "enumeration/product_info.h"

extern "C" int moska_product_info_c_size(void);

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
}  // namespace

TEST(ProductInfo, CallbackUsesTheStandardConvention)
{
    // Calling through the typedef from a __stdcall function keeps the stack
    // balanced only if both sides agree on callee clean-up.
    ProductCallback cb = countingCallback;
    ProductInfo info{};
    info.cbSize = sizeof(ProductInfo);
    int total = 0;
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(1, cb(&info, reinterpret_cast<uint32_t>(&total)));
    EXPECT_EQ(216, total);
}
