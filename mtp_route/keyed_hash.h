#pragma once

// HMAC-SHA256 and random bytes from the platform's CNG provider.

#include <windows.h>

#include <cstddef>
#include <cstdint>

namespace moska {

// out receives 32 bytes. parts are hashed one after the other.
struct HashPart {
    const void *data;
    size_t size;
};
bool HmacSha256(const uint8_t *key, size_t keySize, const HashPart *parts, size_t partCount, uint8_t (&out)[32]);
bool RandomBytes(uint8_t *out, size_t size);
// Compares without stopping at the first difference.
bool EqualInConstantTime(const uint8_t *a, const uint8_t *b, size_t size);

}  // namespace moska
