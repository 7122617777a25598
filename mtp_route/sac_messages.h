#pragma once

// Layout of the two-pass handshake messages (docs/secure-channel-handshake.md).
// Pure byte layout, no platform header.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace moska {
namespace sac {

const uint8_t kMagic[4] = {'M', 'S', 'A', 'C'};
const size_t kNonceSize = 32;
const size_t kProofSize = 32;  // HMAC-SHA256
const char kDeviceManagerLabel[] = "MSAC-DM";  // 7 bytes, no terminator
const char kApplicationLabel[] = "MSAC-AP";
const size_t kLabelSize = 7;

// Pass 0, application -> device manager: magic, certificate type, certificate
// length, certificate, application nonce.
inline size_t HelloSize(size_t certificateSize) { return 12 + certificateSize + kNonceSize; }
// Pass 0 answer: magic, device manager nonce, device manager proof.
const size_t kChallengeSize = 4 + kNonceSize + kProofSize;

// The pass 0 answer comes from the device manager: it is taken only when it
// has exactly the answer's size and starts with the magic. The nonce and the
// proof then point into `data`.
struct Challenge {
    const uint8_t *nonce;  // kNonceSize bytes
    const uint8_t *proof;  // kProofSize bytes
};
inline bool ReadChallenge(const uint8_t *data, size_t size, Challenge *out)
{
    if (!data || size != kChallengeSize || std::memcmp(data, kMagic, 4) != 0)
        return false;
    out->nonce = data + 4;
    out->proof = data + 4 + kNonceSize;
    return true;
}

// Pass 1, application -> device manager: magic, application proof.
const size_t kResponseSize = 4 + kProofSize;

inline void PutU32(uint8_t *p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

}  // namespace sac
}  // namespace moska
