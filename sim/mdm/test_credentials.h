#pragma once

// Generated test credentials: a certificate and key material derived from a
// small seed, so that a scenario can name "the application" by a number. Not
// a real key; nothing in the product knows these values.

#include <cstdint>
#include <cstring>

namespace sim {

const uint32_t kTestCertificateSize = 100;
const uint32_t kTestKeySize = 4096;

inline void GenerateTestCredentials(uint32_t seed, uint8_t (&certificate)[kTestCertificateSize],
                                    uint8_t (&key)[kTestKeySize])
{
    uint32_t x = seed * 2654435761u + 0x9E3779B9u;
    auto next = [&x]() {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return uint8_t(x >> 24);
    };
    static const char label[] = "MOSKA TEST APPLICATION CERTIFICATE";
    std::memcpy(certificate, label, sizeof label - 1);
    for (uint32_t i = sizeof label - 1; i < kTestCertificateSize; ++i)
        certificate[i] = next();
    certificate[sizeof label - 1] = uint8_t(seed);
    for (uint32_t i = 0; i < kTestKeySize; ++i)
        key[i] = next();
}

}  // namespace sim
