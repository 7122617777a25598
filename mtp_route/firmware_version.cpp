#include "mtp_route/firmware_version.h"

#include <cstring>

namespace moska {
namespace {

// Leading decimal digits as the C runtime's atoi reads them (blanks and a
// sign first), looking at no more than maxChars characters; 0 when there are
// none. Saturates instead of overflowing.
uint32_t number(const char *text, size_t maxChars)
{
    size_t i = 0;
    while (i < maxChars && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
        ++i;
    bool negative = false;
    if (i < maxChars && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    long value = 0;
    for (; i < maxChars && text[i] >= '0' && text[i] <= '9'; ++i) {
        int digit = text[i] - '0';
        value = value > (0x7fffffffL - digit) / 10 ? 0x7fffffffL : value * 10 + digit;
    }
    return static_cast<uint32_t>(negative ? -value : value);
}

}  // namespace

FirmwareNumbers ParseFirmwareVersion(const char *text)
{
    FirmwareNumbers v;
    if (!text)
        return v;
    const char *dot1 = std::strchr(text, '.');
    if (!dot1)
        return v;
    v.major = number(text, size_t(dot1 - text));
    if (!dot1[1])
        return v;
    const char *dot2 = std::strchr(dot1 + 1, '.');
    if (!dot2)
        return v;
    v.minor = number(dot1 + 1, size_t(dot2 - dot1 - 1));
    if (std::strlen(dot2 + 1) >= 3)
        v.build = number(dot2 + 1, 2);
    return v;
}

}  // namespace moska
