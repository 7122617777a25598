// A process killed in the middle of a command, holding its player's mutex:
// the next process obtains the mutex (abandoned), and the lock says so. The
// lock reads nothing from the device: it comes back within its timeout on a
// driver whose reads wait for data, and it cannot take a reply of a live
// owner. What the dead owner's request left in the player (or what the
// player sends for it later) it cannot tell from a reply, so a command after
// such an owner is only sure of its own reply when the request died before
// the player answered it.
#include <gtest/gtest.h>

#include <windows.h>

#include <cctype>
#include <initializer_list>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "tests/device_access/channel_fixture.h"
#include "tests/device_access/command_thread.h"
#include "tests/device_access/peer_process.h"

using namespace sim_test;

namespace {


struct KilledCase {
    const char *name;
    bool echo;                                // the player answers the dead process's request itself
    std::vector<std::vector<uint8_t>> reply;  // or these segments, one per device read
    unsigned long stall;                      // SIM_SET_STALL_WRITE_AT or _READ_AT
    unsigned long at;
    bool replyLeftBehind;  // the player holds (or will send) some of the dead process's reply
};

void PrintTo(const KilledCase &c, std::ostream *os) { *os << c.name; }

// The peer runs command 0400 with REF "DEAD"; its reply is the status 00 00
// and four bytes.
const KilledCase kCases[] = {
    {"WhileItsRequestWentOut", true, {}, SIM_SET_STALL_WRITE_AT, 1, false},
    {"BeforeItReadItsReply", true, {}, SIM_SET_STALL_READ_AT, 1, true},
    {"HalfWayThroughItsReply", false, {Bytes({0, 0, 'D', 'E'}), Bytes({'A', 'D'})}, SIM_SET_STALL_READ_AT, 2, true},
};

// pdc_lock on a thread of its own, so that a lock that does not come back
// shows as a failure, not a hang; the thread gives the lock back.
struct LockOutcome {
    bool returned;
    int result;
    DWORD error;
};

LockOutcome LockOnAnotherThread(SimPlayer &player, pdc_channel *ch)
{
    CommandThread lock(player, [ch] {
        SetLastError(0);
        int r = pdc_lock(ch);
        DWORD error = GetLastError();
        if (r == PDC_OK)
            pdc_unlock(ch);
        SetLastError(error);
        return r;
    });
    // Far beyond the lock's 200 ms: a bound that tells a hang from a lock.
    LockOutcome o{lock.finished(10000), 0, 0};
    if (o.returned) {
        o.result = lock.result();
        o.error = lock.error();
    }
    return o;
}

// A peer runs command 0400 with REF "DEAD" and is killed once the player
// keeps its request pending (held, or a read waiting for data); returns once
// the request has gone with the dead process's handle.
void KillPeerInsideItsCommand(SimPlayer &player, bool (SimPlayer::*pending)(unsigned long))
{
    {
        PeerProcess peer(player.path(), 1, "DEAD");
        ASSERT_TRUE(peer.started()) << GetLastError();
        peer.go();
        // Inside its command, the peer owns the player's mutex.
        ASSERT_TRUE((player.*pending)(1)) << "the peer's request never stayed pending";
        peer.kill();
    }
    ASSERT_TRUE((player.*pending)(0)) << "the dead process's request is still pending";
}

// Each command 0400 gets its own REF back (the player echoes).
void ExpectOwnReplies(pdc_channel *ch, std::initializer_list<const char *> refs)
{
    // A bound instead of waiting for ever: a mutex still owned gives 2.
    pdc_set_timeout(ch, 30000);
    const uint8_t empty[2] = {0, 0};
    for (const char *ref : refs) {
        uint8_t status[2] = {0xEE, 0xEE}, out[5] = {};
        ASSERT_EQ(PDC_OK, pdc_cmd_0400(ch, ref, empty, status, out)) << ref;
        EXPECT_EQ(Bytes({0, 0}), Bytes({status[0], status[1]})) << ref;
        EXPECT_STREQ(ref, reinterpret_cast<char *>(out)) << "a reply that is not the command's own";
    }
}

size_t Reads(SimPlayer &player)
{
    size_t n = 0;
    for (const Record &r : player.log())
        n += r.kind == SIM_REC_READ;
    return n;
}

class KilledOwnerTest : public ChannelTest,
                        public ::testing::WithParamInterface<std::tuple<KilledCase, DriverBehaviour>> {
protected:
    KilledOwnerTest() : ChannelTest(kPlayerC, 4096, 0, std::get<1>(GetParam())) {}
};

TEST_P(KilledOwnerTest, NextOwnerIsToldAndGetsItsOwnReplyWhereThePlayerHeldNone)
{
    const KilledCase &c = std::get<0>(GetParam());
    player_.set(SIM_SET_ECHO, c.echo ? 1 : 0);
    for (const std::vector<uint8_t> &segment : c.reply)
        player_.reply(segment);
    player_.set(c.stall, c.at);
    ASSERT_NO_FATAL_FAILURE(KillPeerInsideItsCommand(player_, &SimPlayer::waitHeld));
    player_.set(SIM_SET_ECHO, 1);
    size_t readsBefore = Reads(player_);

    pdc_set_timeout(ch(), 200);
    LockOutcome lock = LockOnAnotherThread(player_, ch());
    ASSERT_TRUE(lock.returned) << "the lock after the dead owner did not come back";
    EXPECT_EQ(PDC_OK, lock.result);
    EXPECT_EQ(DWORD(ERROR_ABANDONED_WAIT_0), lock.error) << "the lock did not say its owner died";
    EXPECT_EQ(readsBefore, Reads(player_)) << "the lock read the device";
    if (c.replyLeftBehind)
        return;  // the case pdc.h states: those bytes are not the library's to tell

    ExpectOwnReplies(ch(), {"MAIN", "NEXT"});
    EXPECT_EQ(DWORD(WAIT_OBJECT_0), TryMutexFromAnotherThread());
}

INSTANTIATE_TEST_SUITE_P(PeerKilled, KilledOwnerTest,
                         ::testing::Combine(::testing::ValuesIn(kCases), ::testing::ValuesIn(kDrivers)),
                         RowOnDriverName());

class KilledWhileWaitingTest : public ChannelTest {
protected:
    KilledWhileWaitingTest() : ChannelTest(kPlayerC, 4096, 0, kBulkInDriver) {}
};

// The player never answered: the dead process's read, waiting for data, is
// cancelled with it, and nothing of its command is left for the next owner.
TEST_F(KilledWhileWaitingTest, NextOwnerGetsItsOwnReply)
{
    player_.set(SIM_SET_ECHO, 0);
    ASSERT_NO_FATAL_FAILURE(KillPeerInsideItsCommand(player_, &SimPlayer::waitWaiting));
    player_.set(SIM_SET_ECHO, 1);
    pdc_set_timeout(ch(), 200);
    LockOutcome lock = LockOnAnotherThread(player_, ch());
    ASSERT_TRUE(lock.returned);
    EXPECT_EQ(DWORD(ERROR_ABANDONED_WAIT_0), lock.error);
    ExpectOwnReplies(ch(), {"MAIN", "NEXT"});
}

class AbandonedLockTest : public ChannelTest, public ::testing::WithParamInterface<DriverBehaviour> {
protected:
    AbandonedLockTest() : ChannelTest(kPlayerC, 4096, 0, GetParam()) {}
};

// The review's probe: paths match without regard to case, mutex names do
// not, so a process that opened the player under another spelling holds a
// mutex of its own and works on while this one finds its mutex abandoned.
TEST_P(AbandonedLockTest, LiveOwnerUnderAnotherSpellingKeepsItsReplies)
{
    player_.set(SIM_SET_ECHO, 1);
    std::string other = player_.path();
    for (char &c : other)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    PeerProcess peer(other, 30, "LIVE");
    ASSERT_TRUE(peer.started()) << GetLastError();
    peer.go();
    pdc_set_timeout(ch(), 200);
    for (int i = 0; i < 20 && peer.finish(0) == STILL_ACTIVE; ++i) {
        AbandonMutex();
        LockOutcome lock = LockOnAnotherThread(player_, ch());
        ASSERT_TRUE(lock.returned) << "the lock after a dead owner did not come back";
        EXPECT_EQ(PDC_OK, lock.result);
    }
    EXPECT_EQ(0u, peer.finish()) << "the live owner's commands did not all get their own replies";
}

TEST_P(AbandonedLockTest, ComesBackWithoutReadingTheDevice)
{
    AbandonMutex();
    pdc_set_timeout(ch(), 200);
    LockOutcome lock = LockOnAnotherThread(player_, ch());
    ASSERT_TRUE(lock.returned) << "the lock did not come back";
    EXPECT_EQ(PDC_OK, lock.result);
    EXPECT_EQ(DWORD(ERROR_ABANDONED_WAIT_0), lock.error);
    EXPECT_EQ(0u, Reads(player_));
    EXPECT_EQ(0u, player_.waiting());
}

INSTANTIATE_TEST_SUITE_P(Drivers, AbandonedLockTest, ::testing::ValuesIn(kDrivers),
                         DriverName());

}  // namespace
