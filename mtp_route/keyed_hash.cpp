/*
 * Computes HMAC-SHA256 over a list of buffers, draws random bytes and compares byte strings,
 * leaving the cryptography to CNG. Small owner classes close the handles on every return path, and
 * a false result from the first two means the output holds nothing usable.
 */
#include "mtp_route/keyed_hash.h"

#include <bcrypt.h>

namespace moska {
namespace {

class AlgorithmProvider {
public:
    ~AlgorithmProvider()
    {
        if (h_)
            BCryptCloseAlgorithmProvider(h_, 0);
    }
    BCRYPT_ALG_HANDLE *put() { return &h_; }
    BCRYPT_ALG_HANDLE get() const { return h_; }

private:
    BCRYPT_ALG_HANDLE h_ = nullptr;
};

class Hash {
public:
    ~Hash()
    {
        if (h_)
            BCryptDestroyHash(h_);
    }
    BCRYPT_HASH_HANDLE *put() { return &h_; }
    BCRYPT_HASH_HANDLE get() const { return h_; }

private:
    BCRYPT_HASH_HANDLE h_ = nullptr;
};

// Success and informational codes are zero or positive; warnings and errors have the top bit set
// and are negative.
bool ok(NTSTATUS status) { return status >= 0; }

}  // namespace

bool HmacSha256(const uint8_t *key, size_t keySize, const HashPart *parts, size_t partCount, uint8_t (&out)[32])
{
    AlgorithmProvider alg;
    if (!ok(BCryptOpenAlgorithmProvider(alg.put(), BCRYPT_SHA256_ALGORITHM, nullptr, BCRYPT_ALG_HANDLE_HMAC_FLAG)))
        return false;
    // Declared after alg so that it is destroyed before the provider it came from.
    Hash hash;
    if (!ok(BCryptCreateHash(alg.get(), hash.put(), nullptr, 0, const_cast<PUCHAR>(key), ULONG(keySize), 0)))
        return false;
    for (size_t i = 0; i < partCount; ++i)
        if (parts[i].size &&
            !ok(BCryptHashData(hash.get(), static_cast<PUCHAR>(const_cast<void *>(parts[i].data)),
                               ULONG(parts[i].size), 0)))
            return false;
    return ok(BCryptFinishHash(hash.get(), out, sizeof out, 0));
}

bool RandomBytes(uint8_t *out, size_t size)
{
    return ok(BCryptGenRandom(nullptr, out, ULONG(size), BCRYPT_USE_SYSTEM_PREFERRED_RNG));
}

bool EqualInConstantTime(const uint8_t *a, const uint8_t *b, size_t size)
{
    // A difference stays set: 0x41 against 0x43 leaves 0x02, which no later byte clears.
    uint8_t diff = 0;
    for (size_t i = 0; i < size; ++i)
        diff |= uint8_t(a[i] ^ b[i]);
    return diff == 0;
}

}  // namespace moska
