#pragma once

#include <cstdint>

namespace moska {

// The language of the installed driver package as a one-bit mask: the first
// language key present, in the package's probe order, wins; key "0000" or no
// key at all gives 0.
uint32_t readLanguageFlag();

}  // namespace moska
