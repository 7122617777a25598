/*
 * Runs the application's half of a mutual challenge and response over IComponentAuthenticate.
 * SetCertificate() and SetInterface() must both come before Authenticate(), which takes the lock
 * and lets handshake() do the two SACAuth passes. Pass 0 sends the certificate and a fresh nonce
 * and checks the proof that comes back; pass 1 sends our own proof, and only once the other side's
 * has matched. Certificate and key sit in SecretBytes, which wipes them when they are replaced or
 * dropped.
 */
#include "mtp_route/secure_channel_client.h"

#include <cstring>
#include <mutex>
#include <new>

#include "mtp_route/keyed_hash.h"
#include "mtp_route/sac_messages.h"
#include "platform/task_memory.h"

namespace moska {

void SecretBytes::assign(const BYTE *data, DWORD size)
{
    // Wiping first matters: a vector that grows would free its old block with the secret still in
    // it. So data must not point into this object's own bytes.
    clear();
    bytes_.assign(data, data + size);
}

void SecretBytes::clear()
{
    // Wiped while size() still counts the bytes; a plain memset before a free could be optimised
    // away.
    if (!bytes_.empty())
        SecureZeroMemory(bytes_.data(), bytes_.size());
    bytes_.clear();
    bytes_.shrink_to_fit();
}

HRESULT SecureChannelClient::SetCertificate(DWORD certificateType, const BYTE *certificate, DWORD certificateSize,
                                            const BYTE *key, DWORD keySize)
{
    if (!certificate || !certificateSize || !key || !keySize)
        return E_INVALIDARG;
    std::lock_guard<CriticalSection> guard(lock_);
    // Callers see result codes only; without memory for both copies the
    // client keeps neither.
    try {
        certificateType_ = certificateType;
        certificate_.assign(certificate, certificateSize);
        key_.assign(key, keySize);
    } catch (const std::bad_alloc &) {
        // When the key's copy fails the new certificate is already in place, so both are emptied
        // and handshake() answers E_UNEXPECTED until a later call succeeds.
        certificate_.clear();
        key_.clear();
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

HRESULT SecureChannelClient::SetInterface(IComponentAuthenticate *authenticator)
{
    std::lock_guard<CriticalSection> guard(lock_);
    if (authenticator)
        authenticator->AddRef();
    authenticator_.attach(authenticator);
    return S_OK;
}

HRESULT SecureChannelClient::Authenticate(DWORD protocol)
{
    if (protocol == kProtocolLegacy)
        return E_NOTIMPL;
    if (protocol != kProtocolKeyedHash)
        return E_INVALIDARG;
    // Held through both passes, so another thread cannot swap the key or the interface between
    // them.
    std::lock_guard<CriticalSection> guard(lock_);
    try {
        return handshake();
    } catch (const std::bad_alloc &) {
        return E_OUTOFMEMORY;
    }
}

HRESULT SecureChannelClient::handshake()
{
    if (!authenticator_ || certificate_.empty() || key_.empty())
        return E_UNEXPECTED;

    // Pass 0: who we are, and a fresh nonce the device manager must answer.
    std::vector<BYTE> hello(sac::HelloSize(certificate_.size()));
    std::memcpy(hello.data(), sac::kMagic, 4);
    sac::PutU32(&hello[4], certificateType_);
    sac::PutU32(&hello[8], certificate_.size());
    std::memcpy(&hello[12], certificate_.data(), certificate_.size());
    // Points into hello, which must stay unchanged until both proofs are computed. With a 100-byte
    // certificate the message is 144 bytes and the nonce starts at offset 112.
    uint8_t *appNonce = &hello[12 + certificate_.size()];
    if (!RandomBytes(appNonce, sac::kNonceSize))
        return E_FAIL;

    TaskMemory<BYTE> challenge;
    DWORD challengeSize = 0;
    HRESULT hr = authenticator_->SACAuth(kProtocolKeyedHash, 0, hello.data(), DWORD(hello.size()), challenge.put(),
                                         &challengeSize);
    if (FAILED(hr))
        return hr;
    sac::Challenge answer;
    if (!sac::ReadChallenge(challenge.get(), challengeSize, &answer))
        return E_ACCESSDENIED;
    const uint8_t *dmNonce = answer.nonce;
    const uint8_t *dmProof = answer.proof;

    // Only a device manager that holds our key material can produce this.
    uint8_t expected[32];
    // The two proofs differ in label and in nonce order, so one side's proof cannot be sent back
    // as the other's.
    const HashPart dmParts[] = {{sac::kDeviceManagerLabel, sac::kLabelSize},
                                {appNonce, sac::kNonceSize},
                                {dmNonce, sac::kNonceSize},
                                {certificate_.data(), certificate_.size()}};
    if (!HmacSha256(key_.data(), key_.size(), dmParts, 4, expected))
        return E_FAIL;
    if (!EqualInConstantTime(expected, dmProof, sac::kProofSize))
        return E_ACCESSDENIED;

    // Pass 1: our proof over the device manager's nonce.
    uint8_t response[sac::kResponseSize];
    std::memcpy(response, sac::kMagic, 4);
    const HashPart appParts[] = {{sac::kApplicationLabel, sac::kLabelSize},
                                 {dmNonce, sac::kNonceSize},
                                 {appNonce, sac::kNonceSize},
                                 {certificate_.data(), certificate_.size()}};
    uint8_t proof[32];
    if (!HmacSha256(key_.data(), key_.size(), appParts, 4, proof))
        return E_FAIL;
    std::memcpy(response + 4, proof, sizeof proof);
    SecureZeroMemory(proof, sizeof proof);

    TaskMemory<BYTE> done;
    DWORD doneSize = 0;
    hr = authenticator_->SACAuth(kProtocolKeyedHash, 1, response, sizeof response, done.put(), &doneSize);
    // The answer to pass 1 is freed without being read, and any success code becomes S_OK.
    return FAILED(hr) ? hr : S_OK;
}

}  // namespace moska
