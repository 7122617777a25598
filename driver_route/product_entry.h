#pragma once

#include <cstdint>

#include "enumeration/product_info.h"

namespace moska {

// One row of the hardware-ID table: the model name and the record handed to
// the host. Copying copies all name bytes and the whole record.
class ProductEntry {
public:
    // A fresh record for the driver route; runs the language probe.
    ProductEntry();
    virtual ~ProductEntry();
    ProductEntry(const ProductEntry &) = default;
    ProductEntry &operator=(const ProductEntry &) = default;

    void setProductCode(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3, uint8_t b4, uint8_t b5, uint8_t b6,
                        uint8_t b7);

    char name[256];
    ProductInfo info;
};

}  // namespace moska
