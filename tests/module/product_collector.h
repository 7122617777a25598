#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "enumeration/product_info.h"

namespace moska_test {

// One reported player, copied out of the callback: the record is valid only
// during the call. The text pointers of `record` are cleared; the texts are
// kept beside it.
struct CollectedProduct {
    ProductInfo record;
    bool hasProductName;
    bool hasFriendlyName;
    bool hasSerialNumber;
    std::string productName;
    std::string friendlyName;
    std::string serialNumber;
};

// A host callback that keeps what it is given, and answers "stop" at the
// record number stopAt (1 for the first) when that is set.
class ProductCollector {
public:
    static constexpr int kNeverStop = 0;

    explicit ProductCollector(int stopAt = kNeverStop) : stopAt_(stopAt) {}

    static int32_t __stdcall Callback(const ProductInfo *info, uint32_t context);
    uint32_t context() { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(this)); }

    // Every call, including any with a null record.
    int calls() const { return calls_; }
    const std::vector<CollectedProduct> &products() const { return products_; }

private:
    int stopAt_;
    int calls_ = 0;
    std::vector<CollectedProduct> products_;
};

}  // namespace moska_test
