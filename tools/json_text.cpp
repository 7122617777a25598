#include "tools/json_text.h"

#include <cstdio>

namespace host {

std::string JsonString(const std::u16string &text)
{
    std::string out = "\"";
    for (char16_t c : text) {
        switch (c) {
        case u'"': out += "\\\""; break;
        case u'\\': out += "\\\\"; break;
        case u'\b': out += "\\b"; break;
        case u'\f': out += "\\f"; break;
        case u'\n': out += "\\n"; break;
        case u'\r': out += "\\r"; break;
        case u'\t': out += "\\t"; break;
        default:
            if (c >= 0x20 && c < 0x7f) {
                out += static_cast<char>(c);
            } else {
                // Surrogate halves pass through one by one, which is how JSON
                // writes characters beyond the basic plane.
                char escape[8];
                std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
                out += escape;
            }
        }
    }
    return out + "\"";
}

}  // namespace host
