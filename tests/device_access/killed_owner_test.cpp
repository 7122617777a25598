// A process killed in the middle of a command, holding its player's mutex:
// the next process obtains the mutex (abandoned) and its first command gets
// its own reply, not what the dead process's request left in the player.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "tests/device_access/channel_fixture.h"
#include "tests/device_access/peer_process.h"

using namespace sim_test;

namespace {

struct KilledCase {
    const char *name;
    bool echo;                                // the player answers the dead process's request itself
    std::vector<std::vector<uint8_t>> reply;  // or these segments, one per device read
    unsigned long stall;                      // SIM_SET_STALL_WRITE_AT or _READ_AT
    unsigned long at;
};

void PrintTo(const KilledCase &c, std::ostream *os) { *os << c.name; }

// The peer runs command 0400 with REF "DEAD"; its reply is the status 00 00
// and four bytes.
const KilledCase kCases[] = {
    {"WhileItsRequestWentOut", true, {}, SIM_SET_STALL_WRITE_AT, 1},
    {"BeforeItReadItsReply", true, {}, SIM_SET_STALL_READ_AT, 1},
    {"HalfWayThroughItsReply", false, {Bytes({0, 0, 'D', 'E'}), Bytes({'A', 'D'})}, SIM_SET_STALL_READ_AT, 2},
};

class KilledOwnerTest : public ChannelTest, public ::testing::WithParamInterface<KilledCase> {
protected:
    KilledOwnerTest() : ChannelTest(kPlayerC, 4096, 0) {}
};

TEST_P(KilledOwnerTest, NextOwnersFirstCommandGetsItsOwnReply)
{
    const KilledCase &c = GetParam();
    player_.set(SIM_SET_ECHO, c.echo ? 1 : 0);
    for (const std::vector<uint8_t> &segment : c.reply)
        player_.reply(segment);
    player_.set(c.stall, c.at);
    {
        PeerProcess peer(player_.path(), 1, "DEAD");
        ASSERT_TRUE(peer.started()) << GetLastError();
        peer.go();
        // Held inside its command, the peer owns the player's mutex.
        ASSERT_TRUE(player_.waitHeld(1)) << "the peer's request was never held";
        peer.kill();
    }
    // The dead process's handle is closed with it, and with it its request.
    ASSERT_TRUE(player_.waitHeld(0)) << "the dead process's request is still held";

    player_.set(SIM_SET_ECHO, 1);
    // A bound instead of waiting for ever: a mutex still owned gives 2.
    pdc_set_timeout(ch(), 30000);
    const uint8_t empty[2] = {0, 0};
    for (const char *ref : {"MAIN", "NEXT"}) {
        uint8_t status[2] = {0xEE, 0xEE}, out[5] = {};
        ASSERT_EQ(PDC_OK, pdc_cmd_0400(ch(), ref, empty, status, out)) << ref;
        EXPECT_EQ(Bytes({0, 0}), Bytes({status[0], status[1]})) << ref;
        EXPECT_STREQ(ref, reinterpret_cast<char *>(out)) << "a reply that is not the command's own";
    }
    EXPECT_EQ(DWORD(WAIT_OBJECT_0), TryMutexFromAnotherThread());
}

INSTANTIATE_TEST_SUITE_P(PeerKilled, KilledOwnerTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<KilledCase> &info) {
                             return std::string(info.param.name);
                         });

}  // namespace
