#pragma once

// The platform's UTF-16 names (interface paths, canonical names) as the
// watch keeps them: an 8-bit text in the given code page.

#include <windows.h>

#include <string>

namespace moska {

// Empty for a null or empty text, or one the code page cannot take; throws
// std::bad_alloc when there is no memory for the result.
inline std::string NarrowText(const wchar_t *text, UINT codePage)
{
    if (!text || !*text)
        return std::string();
    const int n = WideCharToMultiByte(codePage, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1)
        return std::string();
    std::string out(size_t(n - 1), '\0');
    WideCharToMultiByte(codePage, 0, text, -1, &out[0], n, nullptr, nullptr);
    return out;
}

}  // namespace moska
