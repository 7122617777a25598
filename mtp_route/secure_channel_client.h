#pragma once

// Client side of the secure authenticated channel towards the device manager:
// it proves that this application holds its key material and checks that the
// device manager answers as one that knows it (docs/secure-channel-handshake.md).

#include <windows.h>

#include <vector>

#include "platform/com_ptr.h"
#include "mtp_route/wmdm_interfaces.h"

namespace moska {

// Serialises the client's calls; one client may be shared across threads.
class CriticalSection {
public:
    CriticalSection() { InitializeCriticalSection(&cs_); }
    ~CriticalSection() { DeleteCriticalSection(&cs_); }
    CriticalSection(const CriticalSection &) = delete;
    CriticalSection &operator=(const CriticalSection &) = delete;
    void lock() { EnterCriticalSection(&cs_); }
    void unlock() { LeaveCriticalSection(&cs_); }

private:
    CRITICAL_SECTION cs_;
};

// Bytes that are wiped before their memory goes back.
class SecretBytes {
public:
    SecretBytes() = default;
    ~SecretBytes() { clear(); }
    SecretBytes(const SecretBytes &) = delete;
    SecretBytes &operator=(const SecretBytes &) = delete;
    void assign(const BYTE *data, DWORD size);
    void clear();
    const BYTE *data() const { return bytes_.data(); }
    DWORD size() const { return static_cast<DWORD>(bytes_.size()); }
    bool empty() const { return bytes_.empty(); }

private:
    std::vector<BYTE> bytes_;
};

class SecureChannelClient {
public:
    static const DWORD kProtocolLegacy = 1;
    static const DWORD kProtocolKeyedHash = 2;

    SecureChannelClient() = default;
    ~SecureChannelClient() = default;
    SecureChannelClient(const SecureChannelClient &) = delete;
    SecureChannelClient &operator=(const SecureChannelClient &) = delete;

    // Each operation answers with a result code and throws nothing; a copy or
    // message that cannot be allocated gives E_OUTOFMEMORY.
    //
    // Keeps private copies. E_INVALIDARG for a null pointer or zero length.
    HRESULT SetCertificate(DWORD certificateType, const BYTE *certificate, DWORD certificateSize,
                           const BYTE *key, DWORD keySize);
    // Keeps a counted reference of its own.
    HRESULT SetInterface(IComponentAuthenticate *authenticator);
    // Protocol 2 runs the two-pass handshake; 1 is E_NOTIMPL; others E_INVALIDARG.
    HRESULT Authenticate(DWORD protocol);

private:
    HRESULT handshake();

    CriticalSection lock_;
    DWORD certificateType_ = 0;
    SecretBytes certificate_;
    SecretBytes key_;
    ComPtr<IComponentAuthenticate> authenticator_;
};

}  // namespace moska
