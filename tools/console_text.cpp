/*
 * Replaces control bytes in text bound for the console, and widens ANSI text to UTF-16 by
 * measuring first and converting second.
 */
#include "tools/console_text.h"

#include <windows.h>

namespace host {

std::string Printable(const std::string &text)
{
    std::string out = text;
    for (char &c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = '?';
    return out;
}

std::u16string FromAnsi(const std::string &ansi)
{
    if (ansi.empty())
        return std::u16string();
    // The length is passed explicitly, so n counts no terminating zero.
    int n = MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()), nullptr, 0);
    if (n <= 0)
        return std::u16string(ansi.begin(), ansi.end());
    std::u16string wide(static_cast<size_t>(n), u'\0');
    // The cast works because wchar_t is 16 bits wide on Windows.
    MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()),
                        reinterpret_cast<wchar_t *>(&wide[0]), n);
    return wide;
}

}  // namespace host
