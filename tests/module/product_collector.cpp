/*
 * Records each callback from an enumeration so that a test can inspect it later. The context value
 * carries the collector's address into the static callback, which counts the call, copies the
 * record and its texts, and returns 1 to go on or 0 to stop.
 */
#include "tests/module/product_collector.h"

namespace moska_test {

namespace {
std::string Copy(const char *text)
{
    return text != nullptr ? std::string(text) : std::string();
}
}  // namespace

int32_t __stdcall ProductCollector::Callback(const ProductInfo *info, uint32_t context)
{
    auto *self = reinterpret_cast<ProductCollector *>(static_cast<uintptr_t>(context));
    ++self->calls_;
    if (info != nullptr) {
        CollectedProduct product{};
        product.record = *info;
        // Copy turns null into an empty string, so these flags keep the two apart.
        product.hasProductName = info->pszProductName != nullptr;
        product.hasFriendlyName = info->pszFriendlyName != nullptr;
        product.hasSerialNumber = info->pszSerialNumber != nullptr;
        product.productName = Copy(info->pszProductName);
        product.friendlyName = Copy(info->pszFriendlyName);
        product.serialNumber = Copy(info->pszSerialNumber);
        product.record.pszProductName = nullptr;
        product.record.pszFriendlyName = nullptr;
        product.record.pszSerialNumber = nullptr;
        self->products_.push_back(product);
    }
    // With stopAt 2 the first call returns 1 and the second 0, as would any later call.
    return self->stopAt_ != kNeverStop && self->calls_ >= self->stopAt_ ? 0 : 1;
}

}  // namespace moska_test
