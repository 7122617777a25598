/*
 * Tests the client's half of the handshake in two ways: against a small in-process object that
 * records the bytes sent, and against the device manager double created through COM, which judges
 * the proof itself. Credentials are generated from a seed, and the double accepts a client whose
 * seed equals its accept_seed. A client is given its certificate and its interface first and is
 * then asked to authenticate, as often as wanted. Further tests refuse single allocations, share
 * one client between threads and check the keyed hash against a published vector.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "mtp_route/keyed_hash.h"
#include "mtp_route/secure_channel_client.h"
#include "sim/mdm/test_credentials.h"
#include "tests/mtp_route/mdm_scenario.h"
#include "tests/mtp_route/refused_allocation.h"

using namespace moska;

namespace {

// Records what the client sends and answers pass 0 with a fixed reply.
class RecordingAuthenticator : public IComponentAuthenticate {
public:
    // Offers no further interface, so the client has to manage with the pointer it was given.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void **out) override
    {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // Counts without ever deleting: the object lives on the test's stack, and the number is there
    // to be compared.
    ULONG STDMETHODCALLTYPE AddRef() override { return ULONG(InterlockedIncrement(&refs)); }
    ULONG STDMETHODCALLTYPE Release() override { return ULONG(InterlockedDecrement(&refs)); }
    // The reply is allocated as task memory, which the caller has to free as it would a real
    // component's. An empty reply still gets a one-byte block, with length 0.
    HRESULT STDMETHODCALLTYPE SACAuth(DWORD protocol, DWORD pass, BYTE *in, DWORD inLen, BYTE **out,
                                      DWORD *outLen) override
    {
        // Copied, because the input belongs to the caller and need not outlive the call.
        calls.push_back({protocol, pass, std::vector<BYTE>(in, in + inLen)});
        *out = static_cast<BYTE *>(CoTaskMemAlloc(reply.size() ? reply.size() : 1));
        std::memcpy(*out, reply.data(), reply.size());
        *outLen = DWORD(reply.size());
        // Success whatever was sent, so a refusal seen by a test comes from the client's own check
        // of the reply.
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SACGetProtocols(DWORD **, DWORD *) override { return E_NOTIMPL; }

    struct Call {
        DWORD protocol, pass;
        std::vector<BYTE> data;
    };
    // Starts with the test's own reference, so a client that holds one more makes it 2.
    LONG refs = 1;
    std::vector<Call> calls;
    std::vector<BYTE> reply;
};

// The same seed gives the same pair again, which lets a scenario name the credentials it accepts
// by number. The tests pass on 100 bytes of the certificate and 4096 of the key.
struct TestCredentials {
    uint8_t certificate[sim::kTestCertificateSize];
    uint8_t key[sim::kTestKeySize];
    explicit TestCredentials(uint32_t seed) { sim::GenerateTestCredentials(seed, certificate, key); }
};

}  // namespace

// Leaves out one of the four needed arguments at a time. The last call shows that four bytes each
// are taken, so the sizes used in a handshake are not demanded here.
TEST(SecureChannelClient, SetCertificateRejectsMissingData)
{
    SecureChannelClient c;
    BYTE b[4] = {1, 2, 3, 4};
    EXPECT_EQ(E_INVALIDARG, c.SetCertificate(2, nullptr, 4, b, 4));
    EXPECT_EQ(E_INVALIDARG, c.SetCertificate(2, b, 0, b, 4));
    EXPECT_EQ(E_INVALIDARG, c.SetCertificate(2, b, 4, nullptr, 4));
    EXPECT_EQ(E_INVALIDARG, c.SetCertificate(2, b, 4, b, 0));
    EXPECT_EQ(S_OK, c.SetCertificate(2, b, 4, b, 4));
}

TEST(SecureChannelClient, ProtocolNumbersAndItsOwnReference)
{
    RecordingAuthenticator auth;
    {
        SecureChannelClient c;
        EXPECT_EQ(S_OK, c.SetInterface(&auth));
        EXPECT_EQ(2, auth.refs);
        // Protocol 1 is known but not offered, which is a different answer from 0 and 3, numbers
        // that do not exist for the client.
        EXPECT_EQ(E_NOTIMPL, c.Authenticate(1));
        EXPECT_EQ(E_INVALIDARG, c.Authenticate(0));
        EXPECT_EQ(E_INVALIDARG, c.Authenticate(3));
        EXPECT_TRUE(auth.calls.empty());
        // No credentials yet: nothing is sent.
        EXPECT_TRUE(FAILED(c.Authenticate(2)));
        EXPECT_TRUE(auth.calls.empty());
    }
    // The client is destroyed at the end of the block and gives back the reference it took: 1,
    // then 2, then 1 again.
    EXPECT_EQ(1, auth.refs);
}

TEST(SecureChannelClient, CopiesItsCredentialsAndSendsTheHello)
{
    RecordingAuthenticator auth;
    auth.reply.assign(68, 0);  // a reply with no valid proof
    std::memcpy(auth.reply.data(), "MSAC", 4);
    TestCredentials creds(3);
    // Separate buffers, so that wiping the certificate below leaves creds intact for the
    // comparison with what was sent.
    std::vector<BYTE> certificate(creds.certificate, creds.certificate + 100);
    std::vector<BYTE> key(creds.key, creds.key + 4096);
    SecureChannelClient c;
    ASSERT_EQ(S_OK, c.SetCertificate(2, certificate.data(), 100, key.data(), 4096));
    std::fill(certificate.begin(), certificate.end(), 0);  // the client holds its own copy
    c.SetInterface(&auth);
    // SACAuth itself returned S_OK; the client denies access because the reply does not prove the
    // key.
    EXPECT_EQ(E_ACCESSDENIED, c.Authenticate(2));
    ASSERT_EQ(1u, auth.calls.size());  // a wrong answer ends the handshake before pass 1
    const auto &hello = auth.calls[0];
    EXPECT_EQ(2u, hello.protocol);
    EXPECT_EQ(0u, hello.pass);
    ASSERT_EQ(144u, hello.data.size());
    // The tag is followed by two little-endian 32-bit numbers, the protocol 2 and the certificate
    // length 0x64 = 100. Together they are 12 bytes, so the certificate starts at offset 12.
    EXPECT_EQ(0, std::memcmp("MSAC\x02\0\0\0\x64\0\0\0", hello.data.data(), 12));
    EXPECT_EQ(0, std::memcmp(creds.certificate, hello.data.data() + 12, 100));
    // The key material itself never travels.
    std::string sent(hello.data.begin(), hello.data.end());
    // The first 16 key bytes serve as the sample. Both strings are built with explicit lengths, so
    // zero bytes do not cut the search short.
    EXPECT_EQ(std::string::npos, sent.find(std::string(reinterpret_cast<char *>(creds.key), 16)));

    // Two handshakes use different nonces.
    c.Authenticate(2);
    ASSERT_EQ(2u, auth.calls.size());
    // The nonce is the last 32 bytes, at 12 + 100 = 112. The refused first handshake did not stop
    // the client from starting another.
    EXPECT_NE(0, std::memcmp(auth.calls[0].data.data() + 112, auth.calls[1].data.data() + 112, 32));
}

// Either side can refuse: in the second case the seeds differ, and in the third they agree but the
// manager's answer is wrong, so the client must turn it down.
TEST(SecureChannelClient, HandshakeWithTheDeviceManager)
{
    struct Case {
        const char *scenario;
        uint32_t seed;
        bool accepted;
    } cases[] = {
        {"[mdm]\naccept_seed = 5\n", 5, true},
        {"[mdm]\naccept_seed = 5\n", 6, false},
        {"[mdm]\naccept_seed = 5\nanswer = bad_proof\n", 5, false},
    };
    ASSERT_EQ(S_OK, CoInitialize(nullptr));
    for (const Case &c : cases) {
        mdmtest::ScopedScenario s(c.scenario);
        ComPtr<IComponentAuthenticate> auth;
        ASSERT_EQ(S_OK, CoCreateInstance(CLSID_MediaDevMgr, nullptr, CLSCTX_ALL, IID_IComponentAuthenticate,
                                         auth.putVoid()));
        TestCredentials creds(c.seed);
        {
            SecureChannelClient client;
            client.SetCertificate(2, creds.certificate, 100, creds.key, 4096);
            client.SetInterface(auth.get());
            HRESULT hr = client.Authenticate(2);
            EXPECT_EQ(c.accepted, SUCCEEDED(hr)) << c.scenario << c.seed;
        }
        ComPtr<IUnknown> manager;
        // Asks the manager for its own verdict once the client is gone. The interface is given out
        // after an accepted handshake, so both sides have to agree.
        EXPECT_EQ(c.accepted, SUCCEEDED(auth->QueryInterface(IID_IWMDeviceManager, manager.putVoid())));
    }
    CoUninitialize();
}

// The client answers with result codes: a refused allocation while it copies
// the credentials or builds a message is E_OUTOFMEMORY, never an exception.
TEST(SecureChannelClient, OutOfMemoryIsAResultNotAnException)
{
    ASSERT_EQ(S_OK, CoInitialize(nullptr));
    {
        mdmtest::ScopedScenario s("[mdm]\naccept_seed = 5\n");
        TestCredentials creds(5);
        for (int n = 1;; ++n) {
            SCOPED_TRACE("allocation " + std::to_string(n));
            // A new component each round, so no earlier handshake counts towards this one. It is
            // created before the refusal is armed, which leaves the creation out of the numbering.
            ComPtr<IComponentAuthenticate> auth;
            ASSERT_EQ(S_OK, CoCreateInstance(CLSID_MediaDevMgr, nullptr, CLSCTX_INPROC_SERVER,
                                             IID_IComponentAuthenticate, auth.putVoid()));
            // Starts as a failure that is not E_OUTOFMEMORY, so a call that was never reached
            // cannot satisfy the checks below.
            HRESULT set = E_FAIL, authenticated = E_FAIL;
            bool threw = false, hit = false;
            {
                mdmtest::RefusedAllocation refuse(n);
                ASSERT_TRUE(refuse.active());
                try {
                    SecureChannelClient client;
                    set = client.SetCertificate(2, creds.certificate, 100, creds.key, 4096);
                    client.SetInterface(auth.get());
                    // Called even when SetCertificate has failed. It then fails for want of
                    // credentials, which is why one E_OUTOFMEMORY among the two results is enough.
                    authenticated = client.Authenticate(2);
                } catch (...) {
                    threw = true;
                }
                hit = refuse.hit();
            }
            EXPECT_FALSE(threw);
            if (!hit) {
                EXPECT_EQ(S_OK, set);
                EXPECT_EQ(S_OK, authenticated);
                break;
            }
            EXPECT_TRUE(set == E_OUTOFMEMORY || authenticated == E_OUTOFMEMORY) << set << " " << authenticated;
        }
    }
    CoUninitialize();
}

TEST(SecureChannelClient, ClientsOnSeveralThreads)
{
    // Multithreaded, because the worker threads use the interface pointer directly and do not
    // initialise COM themselves. In a single-threaded apartment the pointer would have to be
    // marshalled to them.
    ASSERT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_MULTITHREADED));
    {
        mdmtest::ScopedScenario s("[mdm]\naccept_seed = 5\n");
        ComPtr<IComponentAuthenticate> auth;
        ASSERT_EQ(S_OK, CoCreateInstance(CLSID_MediaDevMgr, nullptr, CLSCTX_ALL, IID_IComponentAuthenticate,
                                         auth.putVoid()));
        TestCredentials creds(5);
        SecureChannelClient client;
        client.SetCertificate(2, creds.certificate, 100, creds.key, 4096);
        client.SetInterface(auth.get());
        // One client shared by threads: its lock keeps each handshake whole.
        std::vector<std::thread> threads;
        // Shared by the workers, hence the interlocked increment; the plain read below is sound
        // once all threads are joined.
        LONG failures = 0;
        for (int i = 0; i < 4; ++i)
            threads.emplace_back([&] {
                for (int j = 0; j < 5; ++j)
                    if (FAILED(client.Authenticate(2)))
                        InterlockedIncrement(&failures);
            });
        // Joined before the block ends, as the threads use the client and the counter by
        // reference. Four threads with five handshakes each make 20, none of which may fail.
        for (auto &t : threads)
            t.join();
        EXPECT_EQ(0, failures);
    }
    CoUninitialize();
}

TEST(KeyedHash, IsStandardHmacSha256WithLongKeys)
{
    // RFC 4231 test case 6: a key longer than the hash block, as the 4096-byte
    // key material is.
    std::vector<uint8_t> key(131, 0xAA);
    const char msg[] = "Test Using Larger Than Block-Size Key - Hash Key First";
    const uint8_t expected[32] = {0x60, 0xe4, 0x31, 0x59, 0x1e, 0xe0, 0xb6, 0x7f, 0x0d, 0x8a, 0x26,
                                  0xaa, 0xcb, 0xf5, 0xb7, 0x7f, 0x8e, 0x0b, 0xc6, 0x21, 0x37, 0x28,
                                  0xc5, 0x14, 0x05, 0x46, 0x04, 0x0f, 0x0e, 0xe3, 0x7f, 0x54};
    // Split in two parts: the parts are hashed as one message.
    const HashPart parts[] = {{msg, 20}, {msg + 20, sizeof msg - 1 - 20}};
    uint8_t out[32];
    ASSERT_TRUE(HmacSha256(key.data(), key.size(), parts, 2, out));
    EXPECT_EQ(0, std::memcmp(expected, out, 32));
    EXPECT_TRUE(EqualInConstantTime(expected, out, 32));
    // Changes a single bit in the last byte, so a comparison that stopped short of all 32 bytes
    // would still report a match.
    out[31] ^= 1;
    EXPECT_FALSE(EqualInConstantTime(expected, out, 32));
}
