// The device commands against the player driver double: the exact request
// bytes of every command, the reply items it reads, the status rule and the
// failure sequence.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "tests/device_access/channel_fixture.h"
#include "tests/device_access/command_thread.h"
#include "tests/support/import_patch.h"

using namespace sim_test;

namespace {

// The byte patterns differ between these fields, so one sent in the wrong place or order shows up
// when the wire bytes are compared.
const uint8_t kRef4[4] = {0xA1, 0xA2, 0xA3, 0xA4};
const uint8_t kRef2[2] = {0xB1, 0xB2};
const uint8_t kRaw8[8] = {1, 2, 3, 4, 5, 6, 7, 8};
const uint8_t kRaw4a[4] = {0xC1, 0xC2, 0xC3, 0xC4};
const uint8_t kRaw4b[4] = {0xD1, 0xD2, 0xD3, 0xD4};
// An entry is a two-byte length, high byte first, then its data, padded to an even size; a zero
// length ends the list. Here that makes 2 + 3 + 1 pad + 2 = 8 bytes.
const uint8_t kList[8] = {0, 3, 'x', 'y', 'z', 0, 0, 0};  // one entry of 3 bytes
const uint8_t kEmpty[2] = {0, 0};
const uint8_t kBulk[5] = {'b', 'u', 'l', 'k', '!'};
// kCap equals the size of Outputs::out, so a reply that keeps within the announced capacity fits
// the buffer.
const uint16_t kA = 0x0102, kB = 0x0304, kCap = 64;

// The status starts as EE EE, which no reply here uses, so a command that fails to store it is
// noticed. The zeros in out let a test see writes beyond a smaller capacity.
struct Outputs {
    uint8_t status[2] = {0xEE, 0xEE};
    uint8_t out[64] = {};
    uint8_t out8[8] = {};
    uint8_t out2[2] = {};
    uint8_t out4[4] = {};
    uint32_t length = 0;
    uint32_t number = 0;
};

#define W(...) Bytes({__VA_ARGS__})
const std::vector<uint8_t> kListWire = W(0, 3, 'x', 'y', 'z', 0, 0, 0);
const std::vector<uint8_t> kListReply = W(0, 2, 'o', 'k', 0, 0);
// An entry 'q' with its pad and terminator, then one more 0, 0 pair. Commands 0002, 0600 and 0C00
// must read that second pair too; stopping at the first would leave it to be taken for the next
// reply item.
const std::vector<uint8_t> kListsReply = W(0, 1, 'q', 0, 0, 0, 0, 0);
const std::vector<uint8_t> k8 = W(0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18);
const std::vector<uint8_t> k2 = W(0x21, 0x22);
const std::vector<uint8_t> k4 = W(0x31, 0x32, 0x33, 0x34);

std::vector<uint8_t> Cat(std::initializer_list<std::vector<uint8_t>> parts)
{
    std::vector<uint8_t> v;
    for (const auto &p : parts)
        v.insert(v.end(), p.begin(), p.end());
    return v;
}

// Wire forms of the constants above, with numbers high byte first: 0x0102 becomes 1, 2. Change a
// constant and its wire form together.
const std::vector<uint8_t> REF4 = W(0xA1, 0xA2, 0xA3, 0xA4), REF2 = W(0xB1, 0xB2),
                           RAW8 = W(1, 2, 3, 4, 5, 6, 7, 8), A = W(1, 2), B = W(3, 4), CAP = W(0, 64);

// One row of the command table. The call uses fixed arguments, and check looks at the outputs
// other than the status; it is null where the reply has no payload.
struct CommandCase {
    const char *name;
    std::function<int(pdc_channel *, Outputs &)> call;
    std::vector<uint8_t> wire;     // every byte the device must see
    std::vector<uint8_t> payload;  // reply after the status word 00 00
    std::function<void(const Outputs &)> check;
};

// Compares only as many bytes as want holds, so got must point to at least that many, and what
// follows them goes unchecked.
void Same(const std::vector<uint8_t> &want, const uint8_t *got)
{
    EXPECT_EQ(want, std::vector<uint8_t>(got, got + want.size()));
}

// A request opens with the number from the command's name, low byte first, and then 0, 1:
// pdc_cmd_0102 sends 2, 1, 0, 1. The other fields follow in argument order. Payloads here leave
// out the status word, which the test puts in front.
const CommandCase kCases[] = {
    {"Cmd0000", [](pdc_channel *c, Outputs &o) { return pdc_cmd_0000(c, kRef4, kCap, kList, o.status, o.out); },
     Cat({W(0, 0, 0, 1), REF4, CAP, kListWire}), kListReply, [](const Outputs &o) { Same(kListReply, o.out); }},
    {"Cmd0002",
     [](pdc_channel *c, Outputs &o) { return pdc_cmd_0002(c, kRef2, kA, kB, kCap, kList, o.status, o.out, o.out2); },
     Cat({W(2, 0, 0, 1), REF2, A, B, CAP, kListWire}), Cat({kListsReply, k2}),
     [](const Outputs &o) {
         Same(kListsReply, o.out);
         Same(k2, o.out2);
     }},
    {"Cmd0100", [](pdc_channel *c, Outputs &o) { return pdc_cmd_0100(c, kRef4, kList, o.status); },
     Cat({W(0, 1, 0, 1), REF4, kListWire}), {}, nullptr},
    {"Cmd0102", [](pdc_channel *c, Outputs &o) { return pdc_cmd_0102(c, kRef2, kA, kList, o.status); },
     Cat({W(2, 1, 0, 1), REF2, A, kListWire}), {}, nullptr},
    {"Cmd0200",
     [](pdc_channel *c, Outputs &o) {
         // Both numbers travel as four bytes, 64 as 0, 0, 0, 64. The reply starts with a four-byte
         // count of 3, and no pad follows the three data bytes.
         return pdc_cmd_0200(c, kRef4, 0x01020304, 64, o.status, &o.length, o.out);
     },
     Cat({W(0, 2, 0, 1), REF4, W(1, 2, 3, 4), W(0, 0, 0, 64)}), W(0, 0, 0, 3, 'a', 'b', 'c'),
     [](const Outputs &o) {
         EXPECT_EQ(3u, o.length);
         Same(W('a', 'b', 'c'), o.out);
     }},
    {"Cmd0300",
     [](pdc_channel *c, Outputs &o) { return pdc_cmd_0300(c, kRef4, 0x0A0B0C0D, 5, kBulk, o.status, &o.number); },
     Cat({W(0, 3, 0, 1), REF4, W(10, 11, 12, 13), W(0, 0, 0, 5), W('b', 'u', 'l', 'k', '!')}), W(0, 0, 1, 0),
     [](const Outputs &o) { EXPECT_EQ(256u, o.number); }},
    {"Cmd0400", [](pdc_channel *c, Outputs &o) { return pdc_cmd_0400(c, kRef4, kList, o.status, o.out4); },
     Cat({W(0, 4, 0, 1), REF4, kListWire}), k4, [](const Outputs &o) { Same(k4, o.out4); }},
    {"Cmd0500", [](pdc_channel *c, Outputs &o) { return pdc_cmd_0500(c, kRef4, o.status); },
     Cat({W(0, 5, 0, 1), REF4}), {}, nullptr},
    {"Cmd0600",
     [](pdc_channel *c, Outputs &o) {
         // The empty list still sends its terminator 0, 0. In the reply the 8 and 2 raw bytes come
         // straight after the lists, so a misjudged list end would shift both.
         return pdc_cmd_0600(c, kRef4, kRaw8, kA, kB, kCap, kList, kEmpty, o.status, o.out, o.out8, o.out2);
     },
     Cat({W(0, 6, 0, 1), REF4, RAW8, A, B, CAP, kListWire, W(0, 0)}), Cat({kListsReply, k8, k2}),
     [](const Outputs &o) {
         Same(kListsReply, o.out);
         Same(k8, o.out8);
         Same(k2, o.out2);
     }},
    {"Cmd0700", [](pdc_channel *c, Outputs &o) { return pdc_cmd_0700(c, kList, o.status); },
     Cat({W(0, 7, 0, 1), kListWire}), {}, nullptr},
    {"Cmd0800", [](pdc_channel *c, Outputs &o) { return pdc_cmd_0800(c, kCap, kList, o.status, o.out); },
     Cat({W(0, 8, 0, 1), CAP, kListWire}), kListReply, [](const Outputs &o) { Same(kListReply, o.out); }},
    {"Cmd0900", [](pdc_channel *c, Outputs &o) { return pdc_cmd_0900(c, kRef4, o.status); },
     Cat({W(0, 9, 0, 1), REF4}), {}, nullptr},
    {"Cmd0A00",
     [](pdc_channel *c, Outputs &o) { return pdc_cmd_0A00(c, kRef4, kList, 5, kBulk, o.status, o.out4); },
     Cat({W(0, 0x0A, 0, 1), REF4, kListWire, W(0, 0, 0, 5), W('b', 'u', 'l', 'k', '!')}), k4,
     [](const Outputs &o) { Same(k4, o.out4); }},
    {"Cmd0B00", [](pdc_channel *c, Outputs &o) { return pdc_cmd_0B00(c, kA, 5, kBulk, o.status); },
     Cat({W(0, 0x0B, 0, 1), A, W(0, 0, 0, 5), W('b', 'u', 'l', 'k', '!')}), {}, nullptr},
    {"Cmd0C00",
     [](pdc_channel *c, Outputs &o) { return pdc_cmd_0C00(c, kA, kB, kCap, kList, o.status, o.out); },
     Cat({W(0, 0x0C, 0, 1), A, B, CAP, kListWire}), kListsReply, [](const Outputs &o) { Same(kListsReply, o.out); }},
    {"Cmd0D00", [](pdc_channel *c, Outputs &o) { return pdc_cmd_0D00(c, kRef4, kCap, o.status, o.out); },
     Cat({W(0, 0x0D, 0, 1), REF4, CAP}), kListReply, [](const Outputs &o) { Same(kListReply, o.out); }},
    {"Cmd0E00",
     [](pdc_channel *c, Outputs &o) {
         return pdc_cmd_0E00(c, kRef4, kRef2, kRaw8, kA, kB, kCap, o.status, o.out, o.out8, o.out2);
     },
     Cat({W(0, 0x0E, 0, 1), REF4, REF2, RAW8, A, B, CAP}), Cat({kListReply, k8, k2}),
     [](const Outputs &o) {
         Same(kListReply, o.out);
         Same(k8, o.out8);
         Same(k2, o.out2);
     }},
    {"Cmd0F00",
     [](pdc_channel *c, Outputs &o) { return pdc_cmd_0F00(c, kRef4, kRaw4a, kRaw4b, kList, o.status, o.out4); },
     Cat({W(0, 0x0F, 0, 1), REF4, W(0xC1, 0xC2, 0xC3, 0xC4), W(0xD1, 0xD2, 0xD3, 0xD4), kListWire}), k4,
     [](const Outputs &o) { Same(k4, o.out4); }},
    {"Cmd1000", [](pdc_channel *c, Outputs &o) { return pdc_cmd_1000(c, kRef4, kList, o.status); },
     Cat({W(0, 0x10, 0, 1), REF4, kListWire}), {}, nullptr},
};


class CommandWireTest : public ChannelTest,
                        public ::testing::WithParamInterface<std::tuple<CommandCase, DriverBehaviour>> {
protected:
    CommandWireTest() : ChannelTest(kPlayerA, 16, 0, std::get<1>(GetParam())) {}
};

TEST_P(CommandWireTest, SendsItsRequestAndReadsItsReply)
{
    const CommandCase &c = std::get<0>(GetParam());
    // Trailing bytes after the reply must be left unread by the command.
    const std::vector<uint8_t> reply = Cat({W(0, 0), c.payload, W(0x99)});
    Outputs o;
    if (ReadsWait()) {
        // The reply comes late, after the command's first read waits for it.
        CommandThread command(player_, [&] { return c.call(ch(), o); });
        ASSERT_TRUE(player_.waitWaiting(1)) << "the command's read never waited";
        player_.reply(reply);
        ASSERT_TRUE(command.finished(60000));
        ASSERT_EQ(PDC_OK, command.result());
    } else {
        player_.reply(reply);
        ASSERT_EQ(PDC_OK, c.call(ch(), o));
    }
    EXPECT_EQ(c.wire, player_.wire());
    Same(W(0, 0), o.status);
    if (c.check)
        c.check(o);
    EXPECT_EQ(1u, ch()->read_fill - ch()->read_pos) << "the command read past its reply";
    EXPECT_EQ(PDC_OK, pdc_lock(ch())) << "left locked";
    pdc_unlock(ch());
}

INSTANTIATE_TEST_SUITE_P(AllCommands, CommandWireTest,
                         ::testing::Combine(::testing::ValuesIn(kCases), ::testing::ValuesIn(kDrivers)),
                         RowOnDriverName());

class CommandWire : public ChannelTest {};

TEST_F(CommandWire, ListWithOneEntryOfThreeBytesMakesCmd0002Twenty)
{
    // 4 + 2 + 2 + 2 + 2 + (2 + 3 + 1 pad + 2), and no pad after the list.
    player_.reply(W(0, 5));  // a status without payload: the reply is not the point
    Outputs o;
    ASSERT_EQ(PDC_OK, pdc_cmd_0002(ch(), kRef2, kA, kB, kCap, kList, o.status, o.out, o.out2));
    // The fixture's chunk limit is 16, yet 20 bytes leave in one write: the limit splits bulk
    // data, not the request in front of it.
    EXPECT_EQ(std::vector<unsigned long>{20}, WriteSizes(player_.log())) << "one device write of 20 bytes";
    EXPECT_EQ(Cat({W(2, 0, 0, 1), REF2, A, B, CAP, kListWire}), player_.wire());
}

struct StatusCase {
    std::vector<uint8_t> status;
    bool payload;
};

class StatusRuleTest : public ChannelTest, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(StatusRuleTest, PayloadOnlyAfterTheAllowingStatusWords)
{
    const StatusCase &c = GetParam();
    EXPECT_EQ(c.payload ? 1 : 0, pdc_status_has_payload(c.status.data()));
    // Status and list are queued as separate replies, so the number of reads shows whether the
    // command went on to the payload: 2 if it did, 1 if it stopped. A status without payload is
    // still PDC_OK, since the exchange itself worked.
    player_.reply(c.status);
    player_.reply(kListReply);
    Outputs o;
    ASSERT_EQ(PDC_OK, pdc_cmd_0000(ch(), kRef4, kCap, kList, o.status, o.out));
    Same(c.status, o.status);
    size_t reads = 0;
    for (const Record &r : player_.log())
        reads += r.kind == SIM_REC_READ;
    EXPECT_EQ(c.payload ? 2u : 1u, reads);
    if (c.payload)
        Same(kListReply, o.out);
}

// 0x11 lies just past the allowing values 0x0E to 0x10. The word 0x0E, 0 is an allowing one with
// its bytes swapped, which catches a status read in the wrong byte order.
INSTANTIATE_TEST_SUITE_P(Statuses, StatusRuleTest,
                         ::testing::Values(StatusCase{W(0, 0), true}, StatusCase{W(0, 0x0E), true},
                                           StatusCase{W(0, 0x0F), true}, StatusCase{W(0, 0x10), true},
                                           StatusCase{W(0, 5), false}, StatusCase{W(0x0E, 0), false},
                                           StatusCase{W(0, 0x11), false}));

// While it lives, every ReleaseMutex of this program does its work and then
// leaves an error of its own as the thread's last error, as any system call
// of a clean-up may. A failed command must still hand back the error of the
// call that failed.
const DWORD kUnlockError = ERROR_BUSY;
using ReleaseMutexFunction = BOOL(WINAPI *)(HANDLE);
// These are globals because the replacement must have the plain signature of ReleaseMutex and
// cannot carry an object. So only one UnlockLeavesAnError may live at a time.
ReleaseMutexFunction g_realReleaseMutex;
int g_releases;

BOOL WINAPI ReleaseMutexLeavingAnError(HANDLE mutex)
{
    ++g_releases;
    // The real release must run first: it may change the last error itself, and without it the
    // mutex would stay held.
    BOOL ok = g_realReleaseMutex(mutex);
    SetLastError(kUnlockError);
    return ok;
}

class UnlockLeavesAnError {
public:
    UnlockLeavesAnError()
        : patch_(nullptr, "KERNEL32.dll", "ReleaseMutex", reinterpret_cast<const void *>(&ReleaseMutexLeavingAnError))
    {
        // The original function is known only once the patch member exists, so no command may
        // unlock between that step and this line.
        g_realReleaseMutex = patch_.original<ReleaseMutexFunction>();
        g_releases = 0;
    }
    bool active() const { return patch_.active(); }
    // The command's clean-up did unlock, through the stand-in.
    int releases() const { return g_releases; }

private:
    moskatest::ImportPatch patch_;
};

class CommandFailureTest : public ChannelTest {};

// The first write fails with ERROR_GEN_FAILURE, then the unlock of the clean-up leaves ERROR_BUSY.
// The command has to carry the first error across its clean-up, or the caller would see the
// second.
TEST_F(CommandFailureTest, FailingWriteKeepsTheSystemsError)
{
    player_.set(SIM_SET_FAIL_WRITE_AT, 1);
    Outputs o;
    DWORD error = 0;
    {
        UnlockLeavesAnError unlock;
        ASSERT_TRUE(unlock.active());
        EXPECT_EQ(PDC_SYSTEM_ERROR, pdc_cmd_0500(ch(), kRef4, o.status));
        // Read at once, before another call or the end of the patch can change the thread's last
        // error.
        error = GetLastError();
        EXPECT_EQ(1, unlock.releases());
    }
    EXPECT_EQ(DWORD(ERROR_GEN_FAILURE), error);
    ExpectCleanAndUnlocked();
}

TEST_F(CommandFailureTest, ShortWriteAndEmptyReply)
{
    Outputs o;
    player_.set(SIM_SET_SHORT_WRITE_AT, 1);
    EXPECT_EQ(PDC_SHORT_WRITE, pdc_cmd_0500(ch(), kRef4, o.status));
    ExpectCleanAndUnlocked();
    // The short write hit only the first command. This one sends its request whole and fails on
    // the read, because no reply was queued.
    EXPECT_EQ(PDC_EMPTY_READ, pdc_cmd_0500(ch(), kRef4, o.status));
    ExpectCleanAndUnlocked();
}

TEST_F(CommandFailureTest, OversizedReplyGivesThreeAndTheNextCommandStartsClean)
{
    // An entry of 20 bytes for a buffer of 8, with more of the reply behind it.
    std::vector<uint8_t> reply = W(0, 0, 0, 20);
    reply.resize(reply.size() + 20, 0x44);
    reply.push_back(0);
    reply.push_back(0);
    player_.reply(reply);
    Outputs o;
    // The command is told 8 although the buffer holds 64 bytes, so the zeros from index 8 on show
    // that nothing was stored past the stated capacity.
    EXPECT_EQ(PDC_BAD_REPLY, pdc_cmd_0000(ch(), kRef4, 8, kList, o.status, o.out));
    for (int i = 8; i < 64; ++i)
        ASSERT_EQ(0, o.out[i]);
    ExpectCleanAndUnlocked();
    // Had the rest of the refused reply stayed buffered, this command would take 0x44 bytes for
    // its status instead of 0, 5.
    player_.reply(W(0, 5));
    EXPECT_EQ(PDC_OK, pdc_cmd_0500(ch(), kRef4, o.status));
    Same(W(0, 5), o.status);
}

TEST_F(CommandFailureTest, Cmd0200AnnouncedLengthBeyondCapacity)
{
    // The count 0, 0, 1, 0 announces 256 bytes for a capacity of 64. The announcement alone is
    // enough to fail, as just one data byte follows.
    player_.reply(W(0, 0, 0, 0, 1, 0, 'x'));
    Outputs o;
    EXPECT_EQ(PDC_BAD_REPLY, pdc_cmd_0200(ch(), kRef4, 0, 64, o.status, &o.length, o.out));
    ExpectCleanAndUnlocked();
}

TEST_F(CommandFailureTest, ListLongerThanSixteenBitsIsRefusedBeforeSending)
{
    // Each entry's length fits its two-byte field, but the whole list takes 2 * (2 + 40000) + 2 =
    // 80006 bytes, more than the 65535 that sixteen bits can express. 40000 is even, so there are
    // no pads.
    std::vector<uint8_t> big;
    for (int e = 0; e < 2; ++e) {
        big.push_back(0x9C);  // 40000
        big.push_back(0x40);
        big.resize(big.size() + 40000, 0x55);
    }
    big.push_back(0);
    big.push_back(0);
    ASSERT_EQ(80006u, pdc_list_length(big.data()));
    Outputs o;
    EXPECT_EQ(PDC_REFUSED, pdc_cmd_0100(ch(), kRef4, big.data(), o.status));
    EXPECT_TRUE(player_.writes().empty());
}

TEST_F(CommandFailureTest, MissingArgumentsAreRefusedBeforeSending)
{
    Outputs o;
    EXPECT_EQ(PDC_REFUSED, pdc_cmd_0500(ch(), nullptr, o.status));
    EXPECT_EQ(PDC_REFUSED, pdc_cmd_0500(ch(), kRef4, nullptr));
    EXPECT_EQ(PDC_REFUSED, pdc_cmd_0100(ch(), kRef4, nullptr, o.status));
    // No write at all, so a refused call does not leave the device with part of a request.
    EXPECT_TRUE(player_.writes().empty());
}

class DriverParamTest : public ChannelTest {};

TEST_F(DriverParamTest, Cmd0B00RaisesItForTheRequestAndLeavesItAt15)
{
    player_.reply(W(0, 0));
    Outputs o;
    ASSERT_EQ(PDC_OK, pdc_cmd_0B00(ch(), kA, 5, kBulk, o.status));
    EXPECT_EQ(15u, pdc_get_param(ch()));
    // Turns the log into labels so that one comparison covers the whole order. The request head
    // and the 5 bulk bytes are separate writes, and the parameter goes to 15 only after the reply
    // has been read. Other controls are left out.
    std::vector<std::string> seen;
    for (const Record &r : player_.log()) {
        if (r.kind == SIM_REC_CONTROL && r.code == PDC_IOCTL_SET_PARAM)
            seen.push_back("param" + std::to_string(r.value));
        else if (r.kind == SIM_REC_WRITE)
            seen.push_back("write");
        else if (r.kind == SIM_REC_READ)
            seen.push_back("read");
    }
    EXPECT_EQ((std::vector<std::string>{"param100", "write", "write", "read", "param15"}), seen);
}

TEST_F(DriverParamTest, Cmd0B00LeavesItAt15AfterAFailure)
{
    Outputs o;
    // Write 1 is the request head, so the command breaks off while the parameter is at 100. Its
    // clean-up must set 15 and unlock without losing the error of the failed write.
    player_.set(SIM_SET_FAIL_WRITE_AT, 2);  // the bulk piece
    DWORD error = 0;
    {
        UnlockLeavesAnError unlock;
        ASSERT_TRUE(unlock.active());
        EXPECT_EQ(PDC_SYSTEM_ERROR, pdc_cmd_0B00(ch(), kA, 5, kBulk, o.status));
        error = GetLastError();
        EXPECT_EQ(1, unlock.releases());
    }
    EXPECT_EQ(DWORD(ERROR_GEN_FAILURE), error);
    EXPECT_EQ(15u, pdc_get_param(ch()));
    // With no reply queued, both writes succeed and the read fails; the parameter has to end at 15
    // on that path too.
    EXPECT_EQ(PDC_EMPTY_READ, pdc_cmd_0B00(ch(), kA, 5, kBulk, o.status));
    EXPECT_EQ(15u, pdc_get_param(ch()));
}

TEST_F(DriverParamTest, Cmd0B00FailsWhenTheParameterCannotBeSet)
{
    player_.set(SIM_SET_FAIL_CONTROL, PDC_IOCTL_SET_PARAM);
    Outputs o;
    EXPECT_EQ(PDC_SYSTEM_ERROR, pdc_cmd_0B00(ch(), kA, 5, kBulk, o.status));
    // The parameter is raised before the request goes out, so a failure there leaves the device
    // without a single byte of it.
    EXPECT_TRUE(player_.writes().empty());
}

class DropAfterDataTest : public ChannelTest {
protected:
    // The flag goes through ChannelTest, whose Restore sets it on the player before the channel is
    // opened.
    DropAfterDataTest() : ChannelTest(kPlayerA, 16, PDC_FLAG_DROP_AFTER_DATA) {}
};

TEST_F(DropAfterDataTest, Cmd0200DropsWhatIsLeftOfTheInput)
{
    // Status 0, 0, a four-byte count of 2, the data 'h', 'i', and two surplus 0x77 bytes. With the
    // flag the surplus is discarded and the read buffer ends up empty.
    player_.reply(W(0, 0, 0, 0, 0, 2, 'h', 'i', 0x77, 0x77));
    Outputs o;
    ASSERT_EQ(PDC_OK, pdc_cmd_0200(ch(), kRef4, 0, 64, o.status, &o.length, o.out));
    EXPECT_EQ(2u, o.length);
    EXPECT_EQ(0u, ch()->read_fill);
    // Without the flag the same reply's tail stays for the next read.
    pdc_close(ch());
    // The flag is changed while the channel is closed, in the fixture's own order: player settings
    // first, then pdc_open.
    player_.set(SIM_SET_FLAGS, 0);
    ASSERT_EQ(PDC_OK, pdc_open(ch(), player_.path().c_str()));
    player_.reply(W(0, 0, 0, 0, 0, 2, 'h', 'i', 0x77, 0x77));
    ASSERT_EQ(PDC_OK, pdc_cmd_0200(ch(), kRef4, 0, 64, o.status, &o.length, o.out));
    EXPECT_EQ(2u, ch()->read_fill - ch()->read_pos);
}

class BulkCommandTest : public ChannelTest {};

TEST_F(BulkCommandTest, BulkDataLeavesInChunkLimitPieces)
{
    // 49 bytes make three full pieces of 16 and one of 1. The first 16 in the expected sizes is
    // not data but the request head, 4 + 4 + 4 + 4 bytes.
    std::vector<uint8_t> data(3 * 16 + 1, 0x42);
    player_.reply(W(0, 0, 0, 0, 0, 49));
    Outputs o;
    ASSERT_EQ(PDC_OK, pdc_cmd_0300(ch(), kRef4, 0, 49, data.data(), o.status, &o.number));
    EXPECT_EQ((std::vector<unsigned long>{16, 16, 16, 16, 1}), WriteSizes(player_.log()));
    EXPECT_EQ(49u, o.number);
}

}  // namespace
