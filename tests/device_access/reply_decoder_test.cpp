// The reply decoder over arbitrary replies: whatever lengths a reply
// announces, no item is written past its capacity and nothing is taken from
// the source beyond the reply's end.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "device_access/reply_decoder.h"

namespace {

// A reply cut into reads of random sizes; empty once it is used up.
struct ScriptedSource {
    std::vector<uint8_t> reply;
    size_t at = 0;
    std::mt19937 *random;
    uint8_t buffer[PDC_BUFFER_SIZE];
    uint32_t pos = 0, fill = 0;

    static int Refill(void *context)
    {
        ScriptedSource *s = static_cast<ScriptedSource *>(context);
        if (s->at >= s->reply.size())
            return PDC_EMPTY_READ;
        size_t n = std::min<size_t>(s->reply.size() - s->at, 1 + (*s->random)() % 64);
        std::memcpy(s->buffer, s->reply.data() + s->at, n);
        s->at += n;
        s->pos = 0;
        s->fill = static_cast<uint32_t>(n);
        return PDC_OK;
    }
    pdc::ReplySource source() { return pdc::ReplySource{buffer, &pos, &fill, Refill, this}; }
};

TEST(ReplyDecoder, RandomRepliesStayInsideEveryBuffer)
{
    std::mt19937 random(12345);
    const uint8_t kGuard = 0xEE;
    for (int round = 0; round < 20000; ++round) {
        ScriptedSource s;
        s.random = &random;
        size_t length = random() % 96;
        for (size_t i = 0; i < length; ++i) {
            // Mostly small numbers, so lengths and terminators turn up often.
            uint32_t r = random();
            s.reply.push_back(static_cast<uint8_t>(r % 4 == 0 ? r >> 8 : r % 8 == 1 ? 0 : r % 12));
        }
        int count = 1 + random() % 4;
        std::vector<std::vector<uint8_t>> buffers(count);
        std::vector<pdc_recv_item> items(count);
        for (int i = 0; i < count; ++i) {
            uint32_t capacity = random() % 24;
            buffers[i].assign(capacity + 8, kGuard);
            items[i] = pdc_recv_item{capacity, buffers[i].data(), static_cast<int32_t>(random() % 5)};
        }
        pdc::DecodeReply(s.source(), items.data(), count);
        ASSERT_LE(s.at, s.reply.size());
        ASSERT_LE(s.pos, s.fill);
        for (int i = 0; i < count; ++i)
            for (size_t b = items[i].capacity; b < buffers[i].size(); ++b)
                ASSERT_EQ(kGuard, buffers[i][b]) << "round " << round << " item " << i;
    }
}

TEST(ReplyDecoder, SizedItemNeedsAPreviousItemHoldingItsLength)
{
    std::mt19937 random(1);
    ScriptedSource s;
    s.random = &random;
    s.reply = {0, 0, 0, 2, 'o', 'k'};
    uint8_t small[2], out[4];
    pdc_recv_item first{4, out, PDC_RECV_SIZED};
    EXPECT_EQ(PDC_REFUSED, pdc::DecodeReply(s.source(), &first, 1));
    pdc_recv_item tooSmall[] = {{2, small, PDC_RECV_FIXED}, {4, out, PDC_RECV_SIZED}};
    EXPECT_EQ(PDC_REFUSED, pdc::DecodeReply(s.source(), tooSmall, 2));
}

}  // namespace
