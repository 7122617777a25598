/*
 * Builds a blank record stamped with its structure sizes and the language flag. Constructing an
 * entry costs up to twenty registry probes; copying one costs none.
 */
#include "driver_route/product_entry.h"

#include <cstring>

#include "driver_route/language_flag.h"

namespace moska {

ProductEntry::ProductEntry()
{
    std::memset(name, 0, sizeof name);
    // Must come before the size fields are set, since it would wipe them.
    std::memset(&info, 0, sizeof info);
    info.cbSize = sizeof(ProductInfo);
    info.firmwareVersion.cbSize = sizeof(ProductVersion);
    info.driverVersion.cbSize = sizeof(ProductVersion);
    info.dwReserved2 = 0;
    info.pszProductName = nullptr;
    info.pszFriendlyName = nullptr;
    info.pszSerialNumber = nullptr;
    info.dwLanguage = readLanguageFlag();
}

// The serial text belongs to the table (CMOSKA releases it), not to each copy.
ProductEntry::~ProductEntry() = default;

void ProductEntry::setProductCode(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3, uint8_t b4, uint8_t b5,
                                  uint8_t b6, uint8_t b7)
{
    // Bytes are stored in argument order, b0 at the lowest address.
    const uint8_t code[8] = {b0, b1, b2, b3, b4, b5, b6, b7};
    std::memcpy(info.productCode, code, sizeof code);
}

}  // namespace moska
