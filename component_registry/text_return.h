// How the library hands text to callers: buffer, its size, and a pointer for
// the size needed (terminating NUL included). Free of platform headers.
#pragma once
#include <cstddef>
#include <cstdint>

namespace moska::vl {

constexpr std::uint32_t kTextOk = 0;
constexpr std::uint32_t kTextMoreData = 234;  // ERROR_MORE_DATA

// Copies `needed` bytes of `text` (NUL included) into `buffer` when they fit.
// A null buffer only reports the size; a short one reports it and asks for more.
// The needed size is stored only when the text is not copied.
std::uint32_t ReturnText(const char *text, std::uint32_t needed, char *buffer, std::uint32_t size,
                         unsigned long *neededOut);

// A stored string of `count` bytes already read into the caller's buffer of
// `size` bytes. The registry keeps strings without their NUL as readily as
// with it, so the text is terminated in place where there is room; where
// there is none the caller is asked for count + 1 bytes.
std::uint32_t TerminateReadText(char *buffer, std::uint32_t count, std::uint32_t size, unsigned long *neededOut);

}  // namespace moska::vl
