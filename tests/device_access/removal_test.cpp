// A player pulled while a command is on the wire: the driver double fails
// that player's requests from a chosen write or read on, or holds one (a
// stall) until the test pulls the player. The command gives its failure
// result with the system's reason, leaves the channel reset and unlocked, and
// another process working another player goes on as if nothing happened.
#include <gtest/gtest.h>

#include <windows.h>

#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "tests/device_access/channel_fixture.h"
#include "tests/device_access/command_thread.h"
#include "tests/device_access/peer_process.h"

using namespace sim_test;

namespace {

const uint8_t kRef4[4] = {0xA1, 0xA2, 0xA3, 0xA4};
const uint8_t kList[8] = {0, 3, 'x', 'y', 'z', 0, 0, 0};
const uint8_t kBulk49[49] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
const uint8_t kBulk5[5] = {'b', 'u', 'l', 'k', '!'};

// A command's outputs live here, so that a table row needs no captures.
struct Outputs {
    uint8_t status[2];
    uint8_t out[64];
    uint32_t number;
};

// The status 00 00 and the entry list 00 04 a b c d 00 00, spread over three
// device reads.
const std::vector<std::vector<uint8_t>> kReplyOverThreeReads = {
    Bytes({0, 0, 0, 4, 'a'}), Bytes({'b', 'c'}), Bytes({'d', 0, 0})};

struct RemovalCase {
    const char *name;
    int (*command)(pdc_channel *, Outputs &);
    std::vector<std::vector<uint8_t>> reply;  // one segment per device read
    unsigned long fault;                      // SIM_SET_PULL_* or SIM_SET_STALL_*
    unsigned long at;                         // the write or read it strikes
};

void PrintTo(const RemovalCase &c, std::ostream *os) { *os << c.name; }

bool Stalls(const RemovalCase &c) { return c.fault == SIM_SET_STALL_WRITE_AT || c.fault == SIM_SET_STALL_READ_AT; }
bool AtWrite(const RemovalCase &c) { return c.fault == SIM_SET_STALL_WRITE_AT || c.fault == SIM_SET_PULL_WRITE_AT; }

int Cmd0300(pdc_channel *ch, Outputs &o) { return pdc_cmd_0300(ch, kRef4, 0, 49, kBulk49, o.status, &o.number); }
int Cmd0000(pdc_channel *ch, Outputs &o) { return pdc_cmd_0000(ch, kRef4, 64, kList, o.status, o.out); }
int Cmd0500(pdc_channel *ch, Outputs &o) { return pdc_cmd_0500(ch, kRef4, o.status); }
int Cmd0B00(pdc_channel *ch, Outputs &o) { return pdc_cmd_0B00(ch, 0x0102, 5, kBulk5, o.status); }

// Command 0300 with 49 bytes of bulk data on a chunk limit of 16 leaves in
// five writes: the 16 bytes of its buffered items, then 16, 16, 16 and 1.
// Command 0B00 leaves in two: its 10 buffered bytes, then the 5 bulk bytes.
const RemovalCase kCases[] = {
    {"RequestPulledBeforeItLeaves", Cmd0500, {}, SIM_SET_PULL_WRITE_AT, 1},
    {"BulkPulledAtItsSecondPiece", Cmd0300, {}, SIM_SET_PULL_WRITE_AT, 3},
    {"BulkHeldAtItsSecondPieceThenPulled", Cmd0300, {}, SIM_SET_STALL_WRITE_AT, 3},
    {"ReplyPulledAtItsSecondRead", Cmd0000, kReplyOverThreeReads, SIM_SET_PULL_READ_AT, 2},
    {"ReplyHeldAtItsSecondReadThenPulled", Cmd0000, kReplyOverThreeReads, SIM_SET_STALL_READ_AT, 2},
    {"StatusHeldThenPulled", Cmd0500, {Bytes({0, 0})}, SIM_SET_STALL_READ_AT, 1},
    {"SlowParameterCommandPulledAtItsBulk", Cmd0B00, {}, SIM_SET_PULL_WRITE_AT, 2},
    {"SlowParameterCommandHeldAtItsStatusThenPulled", Cmd0B00, {Bytes({0, 0})}, SIM_SET_STALL_READ_AT, 1},
};

class RemovalTest : public ChannelTest,
                    public ::testing::WithParamInterface<std::tuple<RemovalCase, DriverBehaviour>> {
protected:
    // The removed player has a chunk limit of 16; the other player echoes.
    RemovalTest() : ChannelTest(kPlayerA, 16, 0, std::get<1>(GetParam())), other_(kPlayerC) {}

    void SetUp() override
    {
        ChannelTest::SetUp();
        ASSERT_TRUE(other_.opened());
        other_.clear();
        other_.set(SIM_SET_ECHO, 1);
    }

    void TearDown() override
    {
        other_.clear();
        ChannelTest::TearDown();
    }

    // Another process opens the other player and runs its commands to the end.
    void ExpectOtherPlayerUnaffected()
    {
        PeerProcess peer(other_.path(), 50, "PEER");
        ASSERT_TRUE(peer.started()) << GetLastError();
        peer.go();
        EXPECT_EQ(0u, peer.finish()) << "the other player's commands did not all get their own replies";
    }

    size_t Count(unsigned long kind)
    {
        size_t n = 0;
        for (const Record &r : player_.log())
            n += r.kind == kind;
        return n;
    }

    SimPlayer other_;
};

TEST_P(RemovalTest, CommandFailsAndLeavesTheChannelResetAndUnlocked)
{
    const RemovalCase &c = std::get<0>(GetParam());
    for (const std::vector<uint8_t> &segment : c.reply)
        player_.reply(segment);
    player_.set(c.fault, c.at);

    Outputs o{};
    int result = 0;
    DWORD error = 0;
    {
        CommandThread command(player_, [&] { return c.command(ch(), o); });
        if (Stalls(c)) {
            ASSERT_TRUE(player_.waitHeld(1)) << "the player never held the request";
            EXPECT_FALSE(command.finished(0)) << "the command ended while its request was held";
            EXPECT_EQ(DWORD(WAIT_TIMEOUT), TryMutexFromAnotherThread()) << "the waiting command holds its player";
            ExpectOtherPlayerUnaffected();
            player_.pull();
        }
        ASSERT_TRUE(command.finished(60000)) << "the command did not come back after the player was pulled";
        result = command.result();
        error = command.error();
    }
    EXPECT_EQ(PDC_SYSTEM_ERROR, result);
    EXPECT_EQ(DWORD(ERROR_DEVICE_NOT_CONNECTED), error);
    EXPECT_EQ(c.at, Count(AtWrite(c) ? SIM_REC_WRITE : SIM_REC_READ)) << "requests went on after the failing one";
    ExpectCleanAndUnlocked();
    if (!Stalls(c))
        ExpectOtherPlayerUnaffected();

    // Still pulled: the next command fails at once, as cleanly.
    EXPECT_EQ(PDC_SYSTEM_ERROR, Cmd0500(ch(), o));
    EXPECT_EQ(DWORD(ERROR_DEVICE_NOT_CONNECTED), GetLastError());
    ExpectCleanAndUnlocked();

    // The channel closes; a pulled player cannot be opened, and the failed
    // open leaves nothing behind.
    EXPECT_NE(0, pdc_close(ch()));
    EXPECT_EQ(PDC_SYSTEM_ERROR, pdc_open(ch(), player_.path().c_str()));
    EXPECT_EQ(DWORD(ERROR_FILE_NOT_FOUND), GetLastError());
    EXPECT_EQ(INVALID_HANDLE_VALUE, ch()->mutex);
    EXPECT_EQ(INVALID_HANDLE_VALUE, ch()->write_handle);

    // Plugged in again, it opens and its first command gets its own reply.
    player_.plugIn();
    ASSERT_EQ(PDC_OK, pdc_open(ch(), player_.path().c_str()));
    player_.reply(Bytes({0, 5}));
    ASSERT_EQ(PDC_OK, Cmd0500(ch(), o));
    EXPECT_EQ(Bytes({0, 5}), Bytes({o.status[0], o.status[1]}));
}

INSTANTIATE_TEST_SUITE_P(MidCommand, RemovalTest,
                         ::testing::Combine(::testing::ValuesIn(kCases), ::testing::ValuesIn(kDrivers)),
                         RowOnDriverName());

class DriverTest : public ChannelTest, public ::testing::WithParamInterface<DriverBehaviour> {
protected:
    DriverTest() : ChannelTest(kPlayerA, 16, 0, GetParam()) {}
};

// On Windows a surprise-removed device object never works again: a player
// plugged back is a new device, which a new open reaches.
TEST_P(DriverTest, HandleOpenedBeforeTheRemovalKeepsFailingAfterTheReplug)
{
    player_.pull();
    player_.plugIn();
    Outputs o{};
    {
        // On a thread: a device that came back to life would keep a read
        // waiting on a driver whose reads wait for data.
        CommandThread command(player_, [&] { return Cmd0500(ch(), o); });
        ASSERT_TRUE(command.finished(10000)) << "the old handle reached the device again";
        EXPECT_EQ(PDC_SYSTEM_ERROR, command.result());
        EXPECT_EQ(DWORD(ERROR_DEVICE_NOT_CONNECTED), command.error());
    }
    ExpectCleanAndUnlocked();
    EXPECT_EQ(PDC_SYSTEM_ERROR, pdc_probe(ch()));
    EXPECT_EQ(DWORD(ERROR_DEVICE_NOT_CONNECTED), GetLastError());

    pdc_channel fresh{};
    ASSERT_EQ(PDC_OK, pdc_open(&fresh, player_.path().c_str()));
    player_.reply(Bytes({0, 5}));
    EXPECT_EQ(PDC_OK, Cmd0500(&fresh, o));
    EXPECT_EQ(Bytes({0, 5}), Bytes({o.status[0], o.status[1]}));
    EXPECT_NE(0, pdc_close(&fresh));
    EXPECT_EQ(PDC_SYSTEM_ERROR, Cmd0500(ch(), o)) << "the old handle came back to life";
}

// The transport sets no time limit of its own on a device request: a player
// that is slow to answer is waited for, and its late reply completes the
// command.
TEST_P(DriverTest, HeldReplyThatComesLateCompletesTheCommand)
{
    for (const std::vector<uint8_t> &segment : kReplyOverThreeReads)
        player_.reply(segment);
    player_.set(SIM_SET_STALL_READ_AT, 2);
    Outputs o{};
    {
        CommandThread command(player_, [&] { return Cmd0000(ch(), o); });
        ASSERT_TRUE(player_.waitHeld(1));
        player_.release();
        ASSERT_TRUE(command.finished(60000));
        EXPECT_EQ(PDC_OK, command.result());
    }
    EXPECT_EQ(Bytes({0, 0}), Bytes({o.status[0], o.status[1]}));
    EXPECT_EQ(Bytes({0, 4, 'a', 'b', 'c', 'd', 0, 0}), std::vector<uint8_t>(o.out, o.out + 8));
    EXPECT_EQ(DWORD(WAIT_OBJECT_0), TryMutexFromAnotherThread());
}

INSTANTIATE_TEST_SUITE_P(Drivers, DriverTest, ::testing::ValuesIn(kDrivers),
                         DriverName());

}  // namespace
