// Two processes using one device through the library: the device's named
// mutex keeps each request together with its reply.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <string>

#include "tests/device_access/channel_fixture.h"
#include "tests/device_access/peer_process.h"

using namespace sim_test;

namespace {

class SerialisationTest : public ChannelTest {
protected:
    SerialisationTest() : ChannelTest(kPlayerC, 4096, 0) {}
    void SetUp() override
    {
        ChannelTest::SetUp();
        player_.set(SIM_SET_ECHO, 1);
    }
};

TEST_F(SerialisationTest, TwoProcessesNeverInterleaveRequestAndReply)
{
    const int kRounds = 300;
    PeerProcess peer(player_.path(), kRounds, "PEER");
    ASSERT_TRUE(peer.started()) << GetLastError();
    Sleep(200);  // let the peer open its channel
    peer.go();

    const uint8_t empty[2] = {0, 0};
    int bad = 0;
    for (int i = 0; i < kRounds; ++i) {
        uint8_t status[2], out[4];
        if (pdc_cmd_0400(ch(), "MAIN", empty, status, out) != PDC_OK || std::memcmp(out, "MAIN", 4) != 0)
            ++bad;
    }
    EXPECT_EQ(0, bad);
    EXPECT_EQ(0u, peer.finish()) << "the peer got replies that were not its own";

    // Every request is followed by its own reply before the next request.
    int writes = 0, reads = 0;
    unsigned long last = SIM_REC_READ;
    for (const Record &r : player_.log()) {
        if (r.kind == SIM_REC_CONTROL)
            continue;
        ASSERT_NE(last, r.kind) << "interleaved at operation " << writes + reads;
        last = r.kind;
        (r.kind == SIM_REC_WRITE ? writes : reads) += 1;
    }
    EXPECT_EQ(2 * kRounds, writes);
    EXPECT_EQ(2 * kRounds, reads);
}

}  // namespace
