/*
 * Compares two paths byte by byte, folding only ASCII letters, so the result does not depend on
 * the locale.
 */
#include "enumeration/device_path_match.h"

namespace moska {
namespace {

char Fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool SameDevicePath(const char *a, const char *b)
{
    for (;; ++a, ++b) {
        if (Fold(*a) != Fold(*b))
            return false;
        // Both strings end together here; "ab" against "abc" already failed above, on the
        // terminator against 'c'.
        if (*a == '\0')
            return true;
    }
}

}  // namespace moska
