#pragma once

// The platform's UTF-16 names (interface paths, canonical names) as the
// watch keeps them: an 8-bit text in the given code page, and back.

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

// Empty for an empty text or one that is not valid in the code page; throws
// std::bad_alloc when there is no memory for the result.
inline std::wstring WideText(const std::string &text, UINT codePage)
{
    if (text.empty())
        return std::wstring();
    const int n = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text.c_str(), -1, nullptr, 0);
    if (n <= 1)
        return std::wstring();
    std::wstring out(size_t(n - 1), L'\0');
    MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text.c_str(), -1, &out[0], n);
    return out;
}

}  // namespace moska
