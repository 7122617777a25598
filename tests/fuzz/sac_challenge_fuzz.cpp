// The device manager's answer to the first handshake pass.
#include <cstring>
#include <memory>

#include "mtp_route/sac_messages.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace moska::sac;
    // An exact-size copy, so a read one byte too far is seen.
    std::unique_ptr<uint8_t[]> answer(new uint8_t[size ? size : 1]);
    std::memcpy(answer.get(), data, size);
    Challenge challenge;
    if (!ReadChallenge(answer.get(), size, &challenge))
        return 0;
    // Taken only whole, and its parts lie inside it.
    if (size != kChallengeSize || challenge.nonce < answer.get() ||
        challenge.proof + kProofSize > answer.get() + size)
        __builtin_trap();
    volatile uint8_t sink = 0;
    for (size_t i = 0; i < kNonceSize; ++i)
        sink ^= challenge.nonce[i];
    for (size_t i = 0; i < kProofSize; ++i)
        sink ^= challenge.proof[i];
    return 0;
}
