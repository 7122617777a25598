#pragma once

// Texts from the plug-in and the players on their way to the console: kept
// from moving the cursor, and widened from the ANSI code page for JSON.

#include <string>

namespace host {

// Control characters become '?', so a device cannot steer the terminal.
std::string Printable(const std::string &text);

// From the system's ANSI code page to UTF-16; bytes it cannot convert pass
// through one by one.
std::u16string FromAnsi(const std::string &ansi);

}  // namespace host
