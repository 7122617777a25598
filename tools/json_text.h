#pragma once

// JSON string literals. The input is UTF-16; the output is plain ASCII, with
// quotes, backslashes, control characters and everything beyond ASCII written
// as escapes, so the text reads the same in any console code page.

#include <string>

namespace host {

std::string JsonString(const std::u16string &text);

}  // namespace host
