// The device manager's side of the handshake, driven message by message
// against the project's device manager double: it must answer exactly as
// docs/secure-channel-handshake.md tells a device manager to, or the client
// tests that run against it would prove nothing about a real one.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "mtp_route/keyed_hash.h"
#include "mtp_route/sac_messages.h"
#include "mtp_route/wmdm_interfaces.h"
#include "platform/com_ptr.h"
#include "platform/task_memory.h"
#include "sim/mdm/test_credentials.h"
#include "tests/mtp_route/mdm_scenario.h"
#include "tests/support/guard_page_buffer.h"

using namespace moska;

namespace {

const uint32_t kSeed = 5;

typedef std::vector<BYTE> Bytes;

// One application talking to one device manager object, by hand.
class Peer {
public:
    Peer()
    {
        sim::GenerateTestCredentials(kSeed, certificate_, key_);
        created_ = CoCreateInstance(CLSID_MediaDevMgr, nullptr, CLSCTX_INPROC_SERVER, IID_IComponentAuthenticate,
                                    auth_.putVoid());
    }
    HRESULT created() const { return created_; }
    IComponentAuthenticate *auth() const { return auth_.get(); }

    // A hello as the client builds it, from any certificate bytes; the
    // declared length is the certificate's unless given.
    Bytes hello(const Bytes &certificate, uint32_t type = 2) const
    {
        return helloDeclaring(certificate, uint32_t(certificate.size()), type);
    }
    Bytes helloDeclaring(const Bytes &certificate, uint32_t declared, uint32_t type = 2) const
    {
        Bytes m(sac::HelloSize(certificate.size()));
        std::memcpy(m.data(), sac::kMagic, 4);
        sac::PutU32(&m[4], type);
        sac::PutU32(&m[8], declared);
        if (!certificate.empty())
            std::memcpy(&m[12], certificate.data(), certificate.size());
        std::memcpy(&m[12 + certificate.size()], appNonce_, sac::kNonceSize);
        return m;
    }
    Bytes ownCertificate() const { return Bytes(certificate_, certificate_ + sim::kTestCertificateSize); }

    // Sends data from a buffer that ends at an inaccessible page, so a
    // device manager that reads past dataInLen faults.
    HRESULT send(DWORD protocol, DWORD pass, const Bytes &data, Bytes *answer = nullptr)
    {
        moskatest::GuardPageBuffer in(data.data(), data.size());
        EXPECT_TRUE(in.valid());
        TaskMemory<BYTE> out;
        DWORD outLen = 12345;
        HRESULT hr = auth_->SACAuth(protocol, pass, in.bytes(), DWORD(data.size()), out.put(), &outLen);
        if (FAILED(hr)) {
            EXPECT_EQ(nullptr, out.get()) << "a refusal hands out nothing";
            EXPECT_EQ(0u, outLen);
        }
        if (answer)
            answer->assign(out.get(), out.get() + (out.get() ? outLen : 0));
        return hr;
    }

    // Pass 0 with this application's own hello; keeps the challenge's nonce.
    HRESULT pass0()
    {
        Bytes challenge;
        HRESULT hr = send(2, 0, hello(ownCertificate()), &challenge);
        if (hr == S_OK && challenge.size() == sac::kChallengeSize)
            std::memcpy(dmNonce_, challenge.data() + 4, sac::kNonceSize);
        return hr;
    }
    // Pass 1 with the right proof over the last challenge.
    Bytes response() const
    {
        const HashPart parts[] = {{sac::kApplicationLabel, sac::kLabelSize},
                                  {dmNonce_, sac::kNonceSize},
                                  {appNonce_, sac::kNonceSize},
                                  {certificate_, sim::kTestCertificateSize}};
        uint8_t proof[32];
        EXPECT_TRUE(HmacSha256(key_, sim::kTestKeySize, parts, 4, proof));
        Bytes m(sac::kResponseSize);
        std::memcpy(m.data(), sac::kMagic, 4);
        std::memcpy(&m[4], proof, sizeof proof);
        return m;
    }
    HRESULT pass1() { return send(2, 1, response()); }

    // QueryInterface for IWMDeviceManager, and on success for the second one.
    bool managerAvailable() const
    {
        ComPtr<IWMDeviceManager> manager;
        HRESULT hr = auth_->QueryInterface(IID_IWMDeviceManager, manager.putVoid());
        if (FAILED(hr)) {
            EXPECT_EQ(E_ACCESSDENIED, hr);
            EXPECT_FALSE(manager);
            return false;
        }
        ComPtr<IWMDeviceManager2> second;
        return SUCCEEDED(manager->QueryInterface(IID_IWMDeviceManager2, second.putVoid())) && second;
    }

private:
    HRESULT created_;
    ComPtr<IComponentAuthenticate> auth_;
    uint8_t certificate_[sim::kTestCertificateSize];
    uint8_t key_[sim::kTestKeySize];
    uint8_t appNonce_[32] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16,
                             17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};
    uint8_t dmNonce_[32] = {};
};

class DeviceManagerHandshake : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(S_OK, CoInitialize(nullptr)); }
    void TearDown() override { CoUninitialize(); }
};

}  // namespace

TEST_F(DeviceManagerHandshake, ManagerInterfacesOnlyAfterTheAcceptedProof)
{
    mdmtest::ScopedScenario s("[mdm]\naccept_seed = 5\n");
    Peer peer;
    ASSERT_EQ(S_OK, peer.created());
    ComPtr<IWMDeviceManager2> second;
    EXPECT_EQ(E_ACCESSDENIED, peer.auth()->QueryInterface(IID_IWMDeviceManager2, second.putVoid()));
    EXPECT_FALSE(second);
    EXPECT_FALSE(peer.managerAvailable());
    ComPtr<IUnknown> unknown;
    EXPECT_EQ(S_OK, peer.auth()->QueryInterface(IID_IUnknown, unknown.putVoid()));

    ASSERT_EQ(S_OK, peer.pass0());
    EXPECT_FALSE(peer.managerAvailable()) << "not before pass 1";
    ASSERT_EQ(S_OK, peer.pass1());
    EXPECT_TRUE(peer.managerAvailable());
}

TEST_F(DeviceManagerHandshake, EmptyProtocolListIsNoAllocation)
{
    mdmtest::ScopedScenario s("[mdm]\nprotocols =\n");
    Peer peer;
    ASSERT_EQ(S_OK, peer.created());
    DWORD *list = reinterpret_cast<DWORD *>(1);
    DWORD count = 7;
    EXPECT_EQ(S_OK, peer.auth()->SACGetProtocols(&list, &count));
    EXPECT_EQ(nullptr, list);
    EXPECT_EQ(0u, count);
}

// Another protocol or a pass above 1 is refused and leaves both a pending
// challenge and an authentication as they were.
TEST_F(DeviceManagerHandshake, StrayCallsAreRefusedAndChangeNothing)
{
    mdmtest::ScopedScenario s("[mdm]\naccept_seed = 5\n");
    const struct {
        DWORD protocol, pass;
    } strays[] = {{1, 0}, {1, 1}, {3, 0}, {0, 1}, {2, 2}, {2, 0xFFFFFFFF}};
    for (const auto &stray : strays) {
        SCOPED_TRACE("protocol " + std::to_string(stray.protocol) + " pass " + std::to_string(stray.pass));
        Peer peer;
        ASSERT_EQ(S_OK, peer.created());
        const Bytes hello = peer.hello(peer.ownCertificate());
        ASSERT_EQ(S_OK, peer.pass0());
        EXPECT_EQ(E_INVALIDARG, peer.send(stray.protocol, stray.pass, hello));
        EXPECT_EQ(S_OK, peer.pass1()) << "the pending challenge was dropped";
        EXPECT_EQ(E_INVALIDARG, peer.send(stray.protocol, stray.pass, peer.response()));
        EXPECT_TRUE(peer.managerAvailable()) << "the authentication was dropped";
    }
}

// Malformed hellos are refused from what arrived; none is read past its
// length, whatever its certificate length claims.
TEST_F(DeviceManagerHandshake, MalformedHellosAreRefused)
{
    mdmtest::ScopedScenario s("[mdm]\naccept_seed = 5\n");
    Peer peer;
    ASSERT_EQ(S_OK, peer.created());
    const Bytes good = peer.hello(peer.ownCertificate());
    auto cut = [](Bytes m, size_t n) {
        m.resize(n);
        return m;
    };
    Bytes wrongMagic = good;
    wrongMagic[3] = 'X';
    // Lengths for which 12 + L + 32 wraps, in 32 bits, to the length sent.
    const Bytes wraps43 = cut(peer.helloDeclaring(Bytes(), 0xFFFFFFFFu), 43);
    const Bytes wraps12 = cut(peer.helloDeclaring(Bytes(), 0xFFFFFFE0u), 12);
    const struct {
        const char *what;
        Bytes message;
    } cases[] = {
        {"empty", Bytes()},
        {"magic only", cut(good, 4)},
        {"one byte short of the header", cut(good, 11)},
        {"header only", cut(good, 12)},
        {"one byte short", cut(good, good.size() - 1)},
        {"one byte long", cut(good, good.size() + 1)},
        {"wrong magic", wrongMagic},
        {"certificate type 1", peer.hello(peer.ownCertificate(), 1)},
        {"L = 0xFFFFFFFF in 43 bytes", wraps43},
        {"L = 0xFFFFFFE0 in 12 bytes", wraps12},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(E_INVALIDARG, peer.send(2, 0, c.message));
    }
    BYTE *out = nullptr;
    DWORD outLen = 0;
    EXPECT_EQ(E_INVALIDARG, peer.auth()->SACAuth(2, 0, nullptr, DWORD(good.size()), &out, &outLen)) << "no data";
    EXPECT_EQ(nullptr, out);
    EXPECT_EQ(S_OK, peer.pass0()) << "the well-formed hello is taken";
}

// Knowing the certificate means holding one of the same length that agrees
// in every byte.
TEST_F(DeviceManagerHandshake, KnownMeansEveryByteOfTheCertificate)
{
    mdmtest::ScopedScenario s("[mdm]\naccept_seed = 5\n");
    Peer peer;
    ASSERT_EQ(S_OK, peer.created());
    const Bytes own = peer.ownCertificate();
    Bytes lastByte = own;
    lastByte.back() ^= 1;
    Bytes longer = own;
    longer.push_back(own.back());
    const struct {
        const char *what;
        Bytes certificate;
    } unknown[] = {
        {"last byte differs", lastByte},
        {"a prefix of 99 bytes", Bytes(own.begin(), own.end() - 1)},
        {"one byte more", longer},
        {"empty", Bytes()},
    };
    for (const auto &c : unknown) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(E_ACCESSDENIED, peer.send(2, 0, peer.hello(c.certificate)));
    }
    EXPECT_EQ(S_OK, peer.pass0());
}

// Every hello starts over, the refused ones too: an earlier authentication
// and a pending challenge are gone.
TEST_F(DeviceManagerHandshake, AnyHelloDropsAnEarlierAuthentication)
{
    mdmtest::ScopedScenario s("[mdm]\naccept_seed = 5\n");
    Peer peer;
    ASSERT_EQ(S_OK, peer.created());
    Bytes shortHello = peer.hello(peer.ownCertificate());
    shortHello.resize(20);
    Bytes stranger = peer.ownCertificate();
    stranger[50] ^= 0xFF;
    const struct {
        const char *what;
        Bytes hello;
        HRESULT result;
    } hellos[] = {
        {"malformed", shortHello, E_INVALIDARG},
        {"unknown application", peer.hello(stranger), E_ACCESSDENIED},
        {"accepted", peer.hello(peer.ownCertificate()), S_OK},
    };
    for (const auto &h : hellos) {
        SCOPED_TRACE(h.what);
        ASSERT_EQ(S_OK, peer.pass0());
        ASSERT_EQ(S_OK, peer.pass1());
        ASSERT_TRUE(peer.managerAvailable());
        EXPECT_EQ(h.result, peer.send(2, 0, h.hello));
        EXPECT_FALSE(peer.managerAvailable());
        if (FAILED(h.result)) {
            EXPECT_EQ(E_INVALIDARG, peer.pass1()) << "nothing pending after a refused hello";
        }
    }
}

// A challenge takes one answer: any pass 1, malformed or with a wrong proof,
// uses it up, and a second pass 1 needs a new hello.
TEST_F(DeviceManagerHandshake, EachChallengeTakesOneAnswer)
{
    mdmtest::ScopedScenario s("[mdm]\naccept_seed = 5\n");
    Peer fresh;
    ASSERT_EQ(S_OK, fresh.created());
    EXPECT_EQ(E_INVALIDARG, fresh.pass1()) << "no challenge yet";

    const struct {
        const char *what;
        size_t length;       // of the right response, cut or padded
        int flipped;         // byte of the proof changed, or -1
        HRESULT result;
    } answers[] = {
        {"35 bytes", 35, -1, E_INVALIDARG},
        {"37 bytes", 37, -1, E_INVALIDARG},
        {"wrong magic", 36, 0, E_INVALIDARG},
        {"wrong proof", 36, 35, E_ACCESSDENIED},
    };
    for (const auto &a : answers) {
        SCOPED_TRACE(a.what);
        Peer peer;
        ASSERT_EQ(S_OK, peer.created());
        ASSERT_EQ(S_OK, peer.pass0());
        Bytes answer = peer.response();
        answer.resize(a.length, 0);
        if (a.flipped >= 0)
            answer[size_t(a.flipped)] ^= 1;
        EXPECT_EQ(a.result, peer.send(2, 1, answer));
        EXPECT_EQ(E_INVALIDARG, peer.pass1()) << "the challenge was answered once already";
        EXPECT_FALSE(peer.managerAvailable());
        ASSERT_EQ(S_OK, peer.pass0());
        EXPECT_EQ(S_OK, peer.pass1()) << "a new hello gives a new chance";
        EXPECT_TRUE(peer.managerAvailable());
    }
}
