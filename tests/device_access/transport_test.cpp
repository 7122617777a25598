// The transport against the player driver double: open, locking, the write
// buffer and bulk writes as the device sees them, and reply decoding.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/device_access/channel_fixture.h"
#include "tests/support/guard_page_buffer.h"

using namespace sim_test;

namespace {

// The seven characters \\.\X#1 become ccccXc1: three backslashes, the dot and the # each turn into
// c, while X and 1 stay. With the terminator that takes 8 bytes, so a capacity of 7 gives -1 and
// not a shortened name.
TEST(MutexName, EveryCharacterThatIsNotALetterOrDigitBecomesC)
{
    char out[64];
    EXPECT_EQ(7, pdc_mutex_name("\\\\.\\X#1", out, sizeof(out)));
    EXPECT_STREQ("ccccXc1", out);
    EXPECT_EQ(-1, pdc_mutex_name("\\\\.\\X#1", out, 7));
}

// The date part follows the compiler's __DATE__ form, which pads a one-digit day with a space,
// hence the [ 0-9] in the pattern. The size is checked both in the text and by sizeof, so a change
// to the channel's layout has to be made in both.
TEST(Version, NamesBuildDateTimeAndChannelSize)
{
    std::string v = pdc_version();
    EXPECT_TRUE(std::regex_match(v, std::regex("[A-Z][a-z]{2} [ 0-9][0-9] [0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2} "
                                               "16424 HW")))
        << v;
    EXPECT_EQ(16424u, sizeof(pdc_channel));
}

class OpenTest : public ChannelTest {};

TEST_F(OpenTest, ReadsTheDriverSizesAfterTheGreeting)
{
    // The fixture has already opened the channel, so it is closed first and opened again under the
    // new settings.
    pdc_close(ch());
    player_.set(SIM_SET_FLAGS, 3);
    player_.set(SIM_SET_OPEN_CHECK, 0x1234);
    // Emptying the log here makes the greeting of the coming open its first record. The flags and
    // open check set above have to survive this call, since the expectations below look for them.
    player_.clear();
    ASSERT_EQ(PDC_OK, pdc_open(ch(), player_.path().c_str()));
    EXPECT_EQ(16u, ch()->chunk_limit);
    EXPECT_EQ(0x1234u, ch()->open_check);
    EXPECT_EQ(3u, ch()->flags);
    // This is the value of INFINITE: a fresh channel waits for its mutex without limit until
    // pdc_set_timeout changes that.
    EXPECT_EQ(0xFFFFFFFFu, ch()->lock_timeout);
    EXPECT_EQ(ch()->write_handle, ch()->read_handle);
    EXPECT_EQ(ch()->write_handle, pdc_get_handle(ch()));
    std::vector<Record> log = player_.log();
    ASSERT_GE(log.size(), 1u);
    EXPECT_EQ(unsigned(PDC_IOCTL_GREETING), log[0].code);
    EXPECT_EQ(4u, log[0].size);
    EXPECT_EQ(unsigned(PDC_GREETING), log[0].value);

    EXPECT_NE(0, pdc_close(ch()));
    EXPECT_EQ(INVALID_HANDLE_VALUE, ch()->write_handle);
    EXPECT_EQ(INVALID_HANDLE_VALUE, ch()->read_handle);
    EXPECT_EQ(INVALID_HANDLE_VALUE, ch()->mutex);
}

// Opening an open channel again would lose its handles: it is refused, and
// the channel stays open as it was.
TEST_F(OpenTest, OpenOnAnOpenChannelIsRefusedAndKeepsIt)
{
    pdc_channel before = *ch();
    DWORD handles = 0, after = 0;
    ASSERT_TRUE(GetProcessHandleCount(GetCurrentProcess(), &handles));
    SetLastError(0);
    EXPECT_EQ(PDC_REFUSED, pdc_open(ch(), player_.path().c_str()));
    EXPECT_EQ(DWORD(ERROR_ALREADY_INITIALIZED), GetLastError());
    ASSERT_TRUE(GetProcessHandleCount(GetCurrentProcess(), &after));
    EXPECT_EQ(handles, after) << "handles opened and kept";
    EXPECT_EQ(before.mutex, ch()->mutex);
    EXPECT_EQ(before.write_handle, ch()->write_handle);
    EXPECT_EQ(before.chunk_limit, ch()->chunk_limit);
    EXPECT_TRUE(player_.log().empty()) << "the device was opened again";
    EXPECT_EQ(PDC_OK, pdc_probe(ch()));
    EXPECT_EQ(PDC_OK, pdc_lock(ch()));
    EXPECT_EQ(PDC_OK, pdc_unlock(ch()));
    // Closed, it opens again.
    EXPECT_NE(0, pdc_close(ch()));
    EXPECT_EQ(PDC_OK, pdc_open(ch(), player_.path().c_str()));
}

// The flags are optional to an open, unlike the chunk limit and the open check, whose failure
// refuses it (see RefusedOpenTest). The driver would report 3 here, but the channel keeps 0 and so
// sends bulk data without bracket controls.
TEST_F(OpenTest, FlagsLeftZeroWhenTheirControlFails)
{
    pdc_close(ch());
    player_.set(SIM_SET_FLAGS, 3);
    player_.set(SIM_SET_FAIL_CONTROL, PDC_IOCTL_FLAGS);
    ASSERT_EQ(PDC_OK, pdc_open(ch(), player_.path().c_str()));
    EXPECT_EQ(0u, ch()->flags);
}

// One way to spoil an open: a single driver setting, applied while the channel is closed.
struct RefusedOpen {
    const char *name;
    unsigned long setting;
    unsigned long value;
};

class RefusedOpenTest : public ChannelTest, public ::testing::WithParamInterface<RefusedOpen> {};

// A refusal comes after the device could be opened, so the open has to undo its own work: both the
// device handle and the mutex must be given back.
TEST_P(RefusedOpenTest, GivesZeroAndLeavesNothingOpen)
{
    pdc_close(ch());
    player_.set(GetParam().setting, GetParam().value);
    ASSERT_EQ(PDC_REFUSED, pdc_open(ch(), player_.path().c_str()));
    EXPECT_EQ(INVALID_HANDLE_VALUE, ch()->write_handle);
    EXPECT_EQ(INVALID_HANDLE_VALUE, ch()->mutex);
    // The mutex is gone with the failed open: a fresh one of that name is new.
    const std::string name = MutexName();
    ASSERT_FALSE(name.empty());
    // A named mutex lives as long as some handle to it is open. If the refused open had kept one,
    // this call would open the old mutex and set ERROR_ALREADY_EXISTS. GetLastError has to be read
    // before any other call can change it.
    HANDLE m = CreateMutexA(nullptr, FALSE, name.c_str());
    EXPECT_NE(ERROR_ALREADY_EXISTS, GetLastError());
    CloseHandle(m);
}

// The chunk limit and the open check are each spoiled in three ways: a value of zero, a control
// that fails, and an answer of only two bytes.
INSTANTIATE_TEST_SUITE_P(
    Driver, RefusedOpenTest,
    ::testing::Values(RefusedOpen{"ChunkLimitZero", SIM_SET_CHUNK_LIMIT, 0},
                      RefusedOpen{"OpenCheckZero", SIM_SET_OPEN_CHECK, 0},
                      RefusedOpen{"ChunkControlFails", SIM_SET_FAIL_CONTROL, PDC_IOCTL_CHUNK_LIMIT},
                      RefusedOpen{"OpenCheckControlFails", SIM_SET_FAIL_CONTROL, PDC_IOCTL_OPEN_CHECK},
                      RefusedOpen{"ChunkLimitTwoBytes", SIM_SET_SHORT_CONTROL, PDC_IOCTL_CHUNK_LIMIT},
                      RefusedOpen{"OpenCheckTwoBytes", SIM_SET_SHORT_CONTROL, PDC_IOCTL_OPEN_CHECK}),
    [](const ::testing::TestParamInfo<RefusedOpen> &info) { return std::string(info.param.name); });

TEST(OpenMissing, UnpluggedPlayerGivesSystemErrorWithTheSystemsReason)
{
    pdc_channel ch;
    // The temporary SimPlayer serves only to work out the path, and its own failed open does no
    // harm. The path is copied because the temporary is gone at the end of the statement.
    std::string path = SimPlayer(kPlayerGone).path();
    EXPECT_EQ(PDC_SYSTEM_ERROR, pdc_open(&ch, path.c_str()));
    EXPECT_EQ(DWORD(ERROR_FILE_NOT_FOUND), GetLastError());
    EXPECT_EQ(INVALID_HANDLE_VALUE, ch.mutex);
    EXPECT_EQ(INVALID_HANDLE_VALUE, ch.write_handle);
}

// --- writing ---------------------------------------------------------------

struct SendCase {
    const char *name;
    std::vector<uint32_t> lengths;  // buffered items, filled with 0x11, 0x22, ...
    // Expected size of each device write, in order, pads included.
    std::vector<unsigned long> writes;
};

class SendLayoutTest : public ChannelTest, public ::testing::WithParamInterface<SendCase> {};

// Rebuilds by hand the byte stream the items should produce, then checks it along with how it was
// cut into writes. The sizes alone would not show a misplaced pad, and the bytes alone would not
// show when the buffer was flushed.
TEST_P(SendLayoutTest, LeavesInTheExpectedDeviceWrites)
{
    const SendCase &c = GetParam();
    std::vector<std::vector<uint8_t>> data;
    std::vector<pdc_send_item> items;
    std::vector<uint8_t> expected;
    for (size_t i = 0; i < c.lengths.size(); ++i) {
        // A pad belongs between items: it follows an odd item only when another item comes after
        // it. Lengths 4, 3, 2 give 4 + 3 + 1 + 2 = 10 bytes, while 2, 3 give 5.
        if (i && (c.lengths[i - 1] & 1))
            expected.push_back(0);
        // Neighbouring items get different fill bytes, so swapped or overlapping items show up in
        // the comparison. The value wraps at a byte in the case with thousands of items.
        data.emplace_back(c.lengths[i], static_cast<uint8_t>(0x11 * (i + 1)));
        expected.insert(expected.end(), data.back().begin(), data.back().end());
    }
    for (size_t i = 0; i < c.lengths.size(); ++i)
        items.push_back(pdc_send_item{c.lengths[i], data[i].data(), PDC_SEND_BUFFERED});
    ASSERT_EQ(PDC_OK, pdc_send(ch(), items.data(), static_cast<uint32_t>(items.size())));
    EXPECT_EQ(c.writes, WriteSizes(player_.log()));
    EXPECT_EQ(expected, player_.wire());
    EXPECT_EQ(0u, ch()->write_fill);
}

// The write buffer holds 8192 bytes and leaves as soon as it is full, pads counting like data. In
// 8190, 1, 1 the second item brings it to 8191 and its pad to 8192, so the last byte goes in a
// write of its own. 20000 splits into 8192 + 8192 + 3616, and 16384 items of 4 bytes make 65536,
// eight full buffers.
INSTANTIATE_TEST_SUITE_P(
    Buffered, SendLayoutTest,
    ::testing::Values(SendCase{"FourThreeTwoPadsAfterTheOddItem", {4, 3, 2}, {10}},
                      SendCase{"FinalOddItemIsNotPadded", {2, 3}, {5}},
                      SendCase{"OneByteItemsArePadded", {1, 1, 1}, {5}},
                      SendCase{"Exactly8192LeaveWhenTheBufferFills", {8000, 192}, {8192}},
                      SendCase{"OneByteMoreLeavesInASecondWrite", {8000, 193}, {8192, 1}},
                      SendCase{"LongItemSpansBuffers", {20000}, {8192, 8192, 3616}},
                      SendCase{"SmallItemThatFillsTheBufferLeavesAtOnce", {8188, 4}, {8192}},
                      SendCase{"PadThatFillsTheBufferLeavesAtOnce", {8190, 1, 1}, {8192, 1}},
                      SendCase{"SmallItemsFillTheBufferEightTimes", std::vector<uint32_t>(16384, 4),
                               std::vector<unsigned long>(8, 8192)},
                      SendCase{"NoItemsNoWrite", {}, {}}),
    [](const ::testing::TestParamInfo<SendCase> &info) { return std::string(info.param.name); });

class BulkTest : public ChannelTest {};

// Bulk data bypasses the write buffer, so what is buffered has to leave first to keep the order: 3
// bytes and their pad make a write of 4. The 49 bulk bytes then go in pieces of the chunk limit,
// 16 + 16 + 16 + 1.
TEST_F(BulkTest, ThreeChunksPlusOneAfterTheBufferedBytes)
{
    std::vector<uint8_t> head(3, 0xAA), bulk(3 * 16 + 1);
    for (size_t i = 0; i < bulk.size(); ++i)
        bulk[i] = static_cast<uint8_t>(i);
    pdc_send_item items[] = {{3, head.data(), PDC_SEND_BUFFERED}, {49, bulk.data(), PDC_SEND_BULK}};
    ASSERT_EQ(PDC_OK, pdc_send(ch(), items, 2));
    EXPECT_EQ((std::vector<unsigned long>{4, 16, 16, 16, 1}), WriteSizes(player_.log()));
    for (const Record &r : player_.log())
        EXPECT_EQ(unsigned(SIM_REC_WRITE), r.kind) << "no bracket controls without flag bit 0";
    std::vector<uint8_t> expected = {0xAA, 0xAA, 0xAA, 0};
    expected.insert(expected.end(), bulk.begin(), bulk.end());
    EXPECT_EQ(expected, player_.wire());
}

class BracketedBulkTest : public ChannelTest {
protected:
    // Player B has driver flag bit 0 set, which makes the transport send a control before and
    // after the pieces of a bulk item.
    BracketedBulkTest() : ChannelTest(kPlayerB, 16, 1) {}
};

// The 33 bulk bytes leave as 16, 16 and 1. Their odd length calls for a pad, but that goes into
// the write buffer with the next item, after the closing control: 1 + 2 bytes give the final write
// of 3.
TEST_F(BracketedBulkTest, ControlsSurroundThePieces)
{
    std::vector<uint8_t> bulk(33, 0x5A);
    pdc_send_item items[] = {{33, bulk.data(), PDC_SEND_BULK}, {2, "\x01\x02", PDC_SEND_BUFFERED}};
    ASSERT_EQ(PDC_OK, pdc_send(ch(), items, 2));
    std::vector<std::string> seen;
    // Writes become w and their size, controls c and their code, so one comparison covers kind,
    // size and order.
    for (const Record &r : player_.log())
        seen.push_back(r.kind == SIM_REC_WRITE ? "w" + std::to_string(r.size) : "c" + std::to_string(r.code));
    EXPECT_EQ((std::vector<std::string>{"c" + std::to_string(PDC_IOCTL_BULK_BEGIN), "w16", "w16", "w1",
                                        "c" + std::to_string(PDC_IOCTL_BULK_END), "w3"}),
              seen);
}

// Of the pieces 16, 16 and 8 the second fails. The log holds the opening control, the good write
// and the failed one; the third piece and the closing control are not sent.
TEST_F(BracketedBulkTest, FailingPieceEndsWithoutTheClosingControl)
{
    std::vector<uint8_t> bulk(40, 1);
    player_.set(SIM_SET_FAIL_WRITE_AT, 2);
    pdc_send_item item{40, bulk.data(), PDC_SEND_BULK};
    EXPECT_EQ(PDC_SYSTEM_ERROR, pdc_send(ch(), &item, 1));
    EXPECT_EQ(DWORD(ERROR_GEN_FAILURE), GetLastError());
    std::vector<Record> log = player_.log();
    ASSERT_EQ(3u, log.size());
    EXPECT_EQ(unsigned(PDC_IOCTL_BULK_BEGIN), log[0].code);
    EXPECT_EQ(unsigned(SIM_REC_WRITE), log[2].kind);
}

class WriteFaultTest : public ChannelTest {};

TEST_F(WriteFaultTest, ShortWriteGivesFive)
{
    player_.set(SIM_SET_SHORT_WRITE_AT, 1);
    pdc_send_item item{10, "0123456789", PDC_SEND_BUFFERED};
    EXPECT_EQ(PDC_SHORT_WRITE, pdc_send(ch(), &item, 1));
}

// The first item is valid, so this passes only if all kinds are checked before any item is copied
// to the buffer.
TEST_F(WriteFaultTest, UnknownKindIsRefusedBeforeAnythingLeaves)
{
    pdc_send_item items[] = {{4, "abcd", PDC_SEND_BUFFERED}, {4, "efgh", 2}};
    EXPECT_EQ(PDC_REFUSED, pdc_send(ch(), items, 2));
    EXPECT_TRUE(player_.writes().empty());
    EXPECT_EQ(0u, ch()->write_fill);
    // Nothing of the refused request rides along with the next one.
    pdc_send_item next{2, "zz", PDC_SEND_BUFFERED};
    ASSERT_EQ(PDC_OK, pdc_send(ch(), &next, 1));
    EXPECT_EQ(Bytes({'z', 'z'}), player_.wire());
}

// A refusal found at any item leaves neither the items before it on the
// wire nor their bytes in the write buffer.
struct RefusedSend {
    const char *name;
    std::vector<pdc_send_item> items;
};

class RefusedSendTest : public ChannelTest, public ::testing::WithParamInterface<RefusedSend> {};

// The small follow-up request is the real probe: a byte left over from the refused one would come
// out ahead of zz on the wire.
TEST_P(RefusedSendTest, LeavesNothingBehind)
{
    const std::vector<pdc_send_item> &items = GetParam().items;
    EXPECT_EQ(PDC_REFUSED, pdc_send(ch(), items.data(), static_cast<uint32_t>(items.size())));
    EXPECT_TRUE(player_.writes().empty());
    EXPECT_EQ(0u, ch()->write_fill);
    pdc_send_item next{2, "zz", PDC_SEND_BUFFERED};
    ASSERT_EQ(PDC_OK, pdc_send(ch(), &next, 1));
    EXPECT_EQ(Bytes({'z', 'z'}), player_.wire());
}

// At 20 bytes it is longer than the chunk limit of 16, so it would take two writes if it were let
// out before the refusal.
const char kBulk20[] = "0123456789abcdefghij";

// The faulty item is last in every row, after items that are good by themselves. One row puts a
// bulk item first, since bulk data goes straight to the device and could not be taken back from a
// buffer.
INSTANTIATE_TEST_SUITE_P(
    Items, RefusedSendTest,
    ::testing::Values(
        RefusedSend{"UnknownKindAfterABufferedItem", {{4, "abcd", PDC_SEND_BUFFERED}, {4, "efgh", 2}}},
        RefusedSend{"NegativeKindLast",
                    {{3, "abc", PDC_SEND_BUFFERED}, {2, "de", PDC_SEND_BUFFERED}, {1, "f", -1}}},
        RefusedSend{"MissingDataAfterABufferedItem", {{4, "abcd", PDC_SEND_BUFFERED}, {4, nullptr, PDC_SEND_BUFFERED}}},
        RefusedSend{"UnknownKindAfterABulkItem", {{20, kBulk20, PDC_SEND_BULK}, {4, "efgh", 7}}},
        RefusedSend{"MissingBulkDataAfterABufferedItem", {{4, "abcd", PDC_SEND_BUFFERED}, {8, nullptr, PDC_SEND_BULK}}}),
    [](const ::testing::TestParamInfo<RefusedSend> &info) { return std::string(info.param.name); });

TEST(SendUnopened, BulkWithoutAChunkLimitIsRefusedBeforeAnythingIsTaken)
{
    // A channel that was never opened has no chunk limit from the driver.
    std::unique_ptr<pdc_channel> ch(new pdc_channel());
    // A zeroed handle is not the closed mark, so the handles are set by hand. As they are invalid,
    // a result of PDC_REFUSED also shows that the check came before any use of the device.
    ch->write_handle = ch->read_handle = ch->mutex = INVALID_HANDLE_VALUE;
    pdc_send_item items[] = {{4, "abcd", PDC_SEND_BUFFERED}, {4, "efgh", PDC_SEND_BULK}};
    EXPECT_EQ(PDC_REFUSED, pdc_send(ch.get(), items, 2));
    EXPECT_EQ(0u, ch->write_fill);
}

// --- reading ---------------------------------------------------------------

class ReceiveTest : public ChannelTest {};

TEST_F(ReceiveTest, FixedSizedAndPadding)
{
    // 3 fixed bytes, a pad, a 4-byte big-endian length 5, then 5 bytes.
    player_.reply(Bytes({1, 2, 3, 0, 0, 0, 0, 5, 'h', 'e', 'l', 'l', 'o'}));
    // The sized item takes its length from the item before it and writes just 5 bytes here; the
    // zeroed rest of text supplies the terminator EXPECT_STREQ needs.
    uint8_t a[3], len[4], text[8] = {};
    pdc_recv_item items[] = {{3, a, PDC_RECV_FIXED}, {4, len, PDC_RECV_FIXED}, {8, text, PDC_RECV_SIZED}};
    ASSERT_EQ(PDC_OK, pdc_receive(ch(), items, 3));
    EXPECT_EQ(0, std::memcmp(a, "\x01\x02\x03", 3));
    EXPECT_STREQ("hello", reinterpret_cast<char *>(text));
    EXPECT_EQ(1u, player_.log().size()) << "one block read for the whole reply";
}

// A list is made of entries with a two-byte big-endian length, ended by a length of zero. The cuts
// fall inside the entry's data and between the two zeros of the terminator, so decoding must carry
// on across reads at both places. The length of 8 counts 2 + 4 + 2 bytes.
TEST_F(ReceiveTest, ReplySpreadOverSeveralReads)
{
    player_.reply(Bytes({0, 4, 'a'}));
    player_.reply(Bytes({'b', 'c', 'd', 0}));
    player_.reply(Bytes({0}));
    uint8_t list[16];
    pdc_recv_item item{16, list, PDC_RECV_LIST};
    ASSERT_EQ(PDC_OK, pdc_receive(ch(), &item, 1));
    EXPECT_EQ(8u, pdc_list_length(list));
    EXPECT_EQ(3u, player_.log().size());
}

// The announced length 00 00 10 00 is 4096 against a capacity of 16. The refusal has to come from
// the length alone: a second read in the log would mean the data had been fetched first. What was
// buffered is dropped as well.
TEST_F(ReceiveTest, SizedLongerThanCapacityGivesThreeWithoutReadingTheData)
{
    player_.reply(Bytes({0, 0, 0x10, 0}));
    player_.reply(std::vector<uint8_t>(4096, 0x77));
    uint8_t len[4], data[16];
    pdc_recv_item items[] = {{4, len, PDC_RECV_FIXED}, {16, data, PDC_RECV_SIZED}};
    EXPECT_EQ(PDC_BAD_REPLY, pdc_receive(ch(), items, 2));
    EXPECT_EQ(1u, player_.log().size());
    EXPECT_EQ(0u, ch()->read_fill);
}

// One reply and the single item it is received into. Despite the name, some rows hold valid lists
// that must give PDC_OK.
struct BadList {
    const char *name;
    std::vector<uint8_t> reply;
    uint32_t capacity;
    int32_t kind;
    int result;
};

class ReceiveListTest : public ChannelTest, public ::testing::WithParamInterface<BadList> {};

TEST_P(ReceiveListTest, StaysInsideTheCallersBuffer)
{
    const BadList &c = GetParam();
    player_.reply(c.reply);
    // The item ends where an inaccessible page begins: a byte written past
    // the capacity faults at once.
    moskatest::GuardPageBuffer buffer(c.capacity, 0xEE);
    ASSERT_TRUE(buffer.valid());
    pdc_recv_item item{c.capacity, buffer.bytes(), c.kind};
    EXPECT_EQ(c.result, pdc_receive(ch(), &item, 1));
    // Lists are stored just as they arrive, with lengths, pads and terminators, so a good result
    // can be compared with the whole reply.
    if (c.result == PDC_OK) {
        EXPECT_EQ(0, std::memcmp(buffer.bytes(), c.reply.data(), c.reply.size()));
    } else if (c.result == PDC_BAD_REPLY) {
        EXPECT_EQ(0u, ch()->read_fill) << "a bad reply is dropped";
    }
}

// The list 00 03 a b c 00 00 00 takes 2 + 3 bytes, a pad and a 2-byte terminator, 8 in all. A
// capacity of 5 has no room for the pad, and 6 none for the terminator. In the PDC_RECV_LISTS rows
// two lists of 6 bytes are followed by an empty one of 2, so 14 fits exactly and 12 loses the
// closing list.
INSTANTIATE_TEST_SUITE_P(
    Kinds, ReceiveListTest,
    ::testing::Values(
        BadList{"ListFitsExactly", Bytes({0, 3, 'a', 'b', 'c', 0, 0, 0}), 8, PDC_RECV_LIST, PDC_OK},
        BadList{"ListEntryPastCapacity", Bytes({0, 3, 'a', 'b', 'c', 0, 0, 0}), 5, PDC_RECV_LIST, PDC_BAD_REPLY},
        BadList{"ListTerminatorPastCapacity", Bytes({0, 3, 'a', 'b', 'c', 0, 0, 0}), 6, PDC_RECV_LIST,
                PDC_BAD_REPLY},
        BadList{"ListCapacityBelowTwo", Bytes({0, 0}), 1, PDC_RECV_LIST, PDC_BAD_REPLY},
        BadList{"ListHugeAnnouncedLength", Bytes({0xFF, 0xFF, 1, 2, 3, 4}), 64, PDC_RECV_LIST, PDC_BAD_REPLY},
        BadList{"ListsTwoThenEmpty", Bytes({0, 1, 'x', 0, 0, 0, 0, 2, 'y', 'z', 0, 0, 0, 0}), 14,
                PDC_RECV_LISTS, PDC_OK},
        BadList{"ListsPastCapacity", Bytes({0, 1, 'x', 0, 0, 0, 0, 2, 'y', 'z', 0, 0, 0, 0}), 12, PDC_RECV_LISTS,
                PDC_BAD_REPLY},
        BadList{"ReplyEndsEarly", Bytes({0, 8, 1, 2}), 32, PDC_RECV_LIST, PDC_EMPTY_READ},
        BadList{"UnknownKind", Bytes({0, 0}), 2, 4, PDC_REFUSED}),
    [](const ::testing::TestParamInfo<BadList> &info) { return std::string(info.param.name); });

// No reply is scripted, so the first read succeeds with no bytes. That has its own result, apart
// from a read the system reports as failed, where the last error gives the reason.
TEST_F(ReceiveTest, EmptyReadGivesFourFailingReadGivesSystemError)
{
    uint8_t b[2];
    pdc_recv_item item{2, b, PDC_RECV_FIXED};
    EXPECT_EQ(PDC_EMPTY_READ, pdc_receive(ch(), &item, 1));
    player_.set(SIM_SET_FAIL_READ_AT, 1);
    EXPECT_EQ(PDC_SYSTEM_ERROR, pdc_receive(ch(), &item, 1));
    EXPECT_EQ(DWORD(ERROR_GEN_FAILURE), GetLastError());
}

// The first receive asks for 2 bytes, but the device read takes in all 4, and the rest waits in
// the channel for the next item. After the reset the next receive must go to the device again,
// which has nothing more.
TEST_F(ReceiveTest, ResetDropsBufferedInput)
{
    player_.reply(Bytes({1, 2, 3, 4}));
    uint8_t b[2];
    pdc_recv_item item{2, b, PDC_RECV_FIXED};
    ASSERT_EQ(PDC_OK, pdc_receive(ch(), &item, 1));
    EXPECT_EQ(PDC_OK, pdc_reset(ch()));
    EXPECT_EQ(PDC_EMPTY_READ, pdc_receive(ch(), &item, 1)) << "3 4 were dropped";
}

// --- lock and small controls -----------------------------------------------

class LockTest : public ChannelTest {};

// A Windows mutex belongs to a thread, and its owner can take it again without waiting. The lock
// can therefore time out only if another thread holds the mutex, and that same thread has to
// release it.
TEST_F(LockTest, TimeoutGivesTwoAndSendsNothing)
{
    // The open channel already has a mutex of this name, so this gives a second handle to the same
    // object.
    HANDLE held = CreateMutexA(nullptr, FALSE, MutexName().c_str());
    ASSERT_NE(nullptr, held);
    HANDLE taken = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    std::thread holder([&] {
        // Another thread of this process owns the device's mutex meanwhile.
        WaitForSingleObject(held, INFINITE);
        SetEvent(taken);
        WaitForSingleObject(done, INFINITE);
        ReleaseMutex(held);
    });
    // Without this wait the lock below could win the race and get the mutex before the holder
    // does.
    WaitForSingleObject(taken, INFINITE);
    // pdc_set_timeout returns the timeout it replaces, here the unlimited default.
    EXPECT_EQ(0xFFFFFFFFu, pdc_set_timeout(ch(), 10));
    EXPECT_EQ(PDC_LOCK_TIMEOUT, pdc_lock(ch()));
    uint8_t status[2];
    EXPECT_EQ(PDC_LOCK_TIMEOUT, pdc_cmd_0500(ch(), "REF4", status));
    EXPECT_TRUE(player_.writes().empty());
    SetEvent(done);
    holder.join();
    CloseHandle(taken);
    CloseHandle(done);
    CloseHandle(held);
}

// When an owner ends without releasing, Windows hands the mutex to the next waiter and reports it
// as abandoned. The waiter does own it then, so the lock must report success and the unlock must
// work.
TEST_F(LockTest, AbandonedMutexCountsAsObtained)
{
    AbandonMutex();
    pdc_set_timeout(ch(), 1000);
    EXPECT_EQ(PDC_OK, pdc_lock(ch()));
    EXPECT_EQ(PDC_OK, pdc_unlock(ch()));
}

TEST_F(LockTest, AbandonedMutexDropsTheChannelsLeftoversAndSaysSo)
{
    uint8_t b[2];
    pdc_recv_item item{2, b, PDC_RECV_FIXED};
    player_.reply(Bytes({1, 2, 3, 4}));
    ASSERT_EQ(PDC_OK, pdc_receive(ch(), &item, 1));  // 3 4 stay in the read buffer
    player_.reply(Bytes({5, 6}));

    // Obtained in the ordinary way, the lock leaves input and the last error
    // alone.
    SetLastError(ERROR_BUSY);
    ASSERT_EQ(PDC_OK, pdc_lock(ch()));
    EXPECT_EQ(DWORD(ERROR_BUSY), GetLastError());
    ASSERT_EQ(PDC_OK, pdc_unlock(ch()));
    EXPECT_EQ(2u, ch()->read_fill - ch()->read_pos);

    // After an owner that died, the channel's leftovers are dropped and the
    // lock says that it cannot answer for the device's: it does not read
    // them, so what the device holds reaches the next read.
    AbandonMutex();
    pdc_set_timeout(ch(), 1000);
    SetLastError(ERROR_BUSY);
    ASSERT_EQ(PDC_OK, pdc_lock(ch()));
    EXPECT_EQ(DWORD(ERROR_ABANDONED_WAIT_0), GetLastError());
    EXPECT_EQ(0u, ch()->read_fill);
    ASSERT_EQ(PDC_OK, pdc_receive(ch(), &item, 1));
    EXPECT_EQ(Bytes({5, 6}), Bytes({b[0], b[1]}));
    EXPECT_EQ(PDC_OK, pdc_unlock(ch()));
}

// The commands lock for themselves: a caller that locks first learns of the
// dead owner, and its commands run inside its lock.
TEST_F(LockTest, CommandsRunInsideTheCallersLock)
{
    AbandonMutex();
    pdc_set_timeout(ch(), 1000);
    ASSERT_EQ(PDC_OK, pdc_lock(ch()));
    EXPECT_EQ(DWORD(ERROR_ABANDONED_WAIT_0), GetLastError());
    player_.reply(Bytes({0, 5}));
    uint8_t status[2] = {};
    EXPECT_EQ(PDC_OK, pdc_cmd_0500(ch(), "REF4", status));
    EXPECT_EQ(Bytes({0, 5}), Bytes({status[0], status[1]}));
    EXPECT_EQ(DWORD(WAIT_TIMEOUT), TryMutexFromAnotherThread()) << "the command gave back the caller's lock";
    EXPECT_EQ(PDC_OK, pdc_unlock(ch()));
    EXPECT_EQ(DWORD(WAIT_OBJECT_0), TryMutexFromAnotherThread());
}

// Closing a channel its thread has locked gives the device back: the next
// owner does not wait for the thread to end (and then find it abandoned).
TEST_F(LockTest, CloseReleasesTheLock)
{
    HANDLE mutex = OpenMutexA(SYNCHRONIZE, FALSE, MutexName().c_str());
    ASSERT_NE(nullptr, mutex);
    ASSERT_EQ(PDC_OK, pdc_lock(ch()));
    ASSERT_EQ(PDC_OK, pdc_lock(ch()));  // taken twice: both are given back
    SetLastError(ERROR_BUSY);
    EXPECT_NE(0, pdc_close(ch()));
    EXPECT_EQ(DWORD(ERROR_BUSY), GetLastError());
    DWORD wait = WAIT_FAILED;
    std::thread other([&] {
        wait = WaitForSingleObject(mutex, 0);
        if (wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED)
            ReleaseMutex(mutex);
    });
    other.join();
    EXPECT_EQ(DWORD(WAIT_OBJECT_0), wait);
    CloseHandle(mutex);
}

// The mutex is the thread's, shared by every channel of the device: closing
// one channel gives back only the holds taken through it.
TEST_F(LockTest, CloseKeepsTheHoldsOfAnotherChannelOfTheDevice)
{
    pdc_channel second = {};
    ASSERT_EQ(PDC_OK, pdc_open(&second, player_.path().c_str()));
    ASSERT_EQ(PDC_OK, pdc_lock(&second));
    ASSERT_EQ(PDC_OK, pdc_lock(ch()));
    ASSERT_EQ(PDC_OK, pdc_unlock(&second));
    EXPECT_NE(0, pdc_close(&second));
    EXPECT_EQ(DWORD(WAIT_TIMEOUT), TryMutexFromAnotherThread()) << "the first channel's lock was given back";
    EXPECT_EQ(PDC_OK, pdc_unlock(ch()));
    EXPECT_EQ(DWORD(WAIT_OBJECT_0), TryMutexFromAnotherThread());
}

// Closing sets the mutex handle to INVALID_HANDLE_VALUE, and both calls must refuse that without
// waiting on it.
TEST_F(LockTest, NoMutexIsRefused)
{
    pdc_close(ch());
    EXPECT_EQ(PDC_REFUSED, pdc_lock(ch()));
    EXPECT_EQ(PDC_REFUSED, pdc_unlock(ch()));
}

// A bulk-in read waits for data; a reply the player queues while it answers a
// write on another handle completes it, as a real driver's would.
class WaitingReadTest : public ChannelTest {};

TEST_F(WaitingReadTest, GetsTheReplyQueuedWhileAWriteIsAnswered)
{
    player_.set(SIM_SET_READS_WAIT, 1);
    player_.set(SIM_SET_REPLY_DELAY_MS, 0);
    player_.set(SIM_SET_ECHO, 1);
    HANDLE reader = CreateFileA(player_.path().c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                                nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, reader);
    DWORD got = 0;
    BOOL readOk = FALSE;
    uint8_t in[16] = {};
    std::thread read([&] { readOk = ReadFile(reader, in, sizeof in, &got, nullptr); });
    ASSERT_TRUE(player_.waitWaiting(1)) << "the read did not wait";
    const uint8_t request[8] = {0, 8, 0, 4, 'A', 'B', 'C', 'D'};
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(static_cast<HANDLE>(pdc_get_handle(ch())), request, sizeof request, &written, nullptr));
    const bool served = player_.waitWaiting(0);
    EXPECT_TRUE(served) << "the waiting read did not get the reply";
    if (!served)
        player_.pull();  // ends the read
    read.join();
    EXPECT_TRUE(readOk);
    EXPECT_EQ(Bytes({0, 0, 'A', 'B', 'C', 'D'}), std::vector<uint8_t>(in, in + got));
    CloseHandle(reader);
}

class ControlTest : public ChannelTest {};

TEST_F(ControlTest, ParamProbe)
{
    EXPECT_EQ(PDC_OK, pdc_set_param(ch(), 77));
    EXPECT_EQ(77u, pdc_get_param(ch()));
    EXPECT_EQ(PDC_OK, pdc_probe(ch()));
    // An answer that is too short makes pdc_get_param return 0 and not a partly filled number,
    // although 77 is still set.
    player_.set(SIM_SET_SHORT_CONTROL, PDC_IOCTL_GET_PARAM);
    EXPECT_EQ(0u, pdc_get_param(ch()));
    player_.set(SIM_SET_FAIL_CONTROL, PDC_IOCTL_PROBE);
    EXPECT_EQ(PDC_SYSTEM_ERROR, pdc_probe(ch()));
    player_.set(SIM_SET_FAIL_CONTROL, PDC_IOCTL_SET_PARAM);
    EXPECT_EQ(PDC_SYSTEM_ERROR, pdc_set_param(ch(), 1));
}

}  // namespace
