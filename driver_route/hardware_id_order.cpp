/*
 * Orders hardware IDs without regard to ASCII letter case, for use as a map's key order.
 */
#include "driver_route/hardware_id_order.h"

namespace moska {
namespace {

unsigned char Fold(char c)
{
    // Unsigned, so bytes above 0x7F sort after ASCII even where char is signed.
    unsigned char u = static_cast<unsigned char>(c);
    return (u >= 'A' && u <= 'Z') ? static_cast<unsigned char>(u - 'A' + 'a') : u;
}

}  // namespace

bool HardwareIdLess::operator()(const std::string &a, const std::string &b) const
{
    size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        unsigned char x = Fold(a[i]), y = Fold(b[i]);
        if (x != y)
            return x < y;
    }
    return a.size() < b.size();
}

}  // namespace moska
