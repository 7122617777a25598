// Throughput of the device transport against the player driver double, next
// to a plain memory copy of the same bytes in the same run. Prints figures;
// passes or fails nothing.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <vector>

#include "device_access/pdc.h"
#include "tests/device_access/player_scenario.h"
#include "tests/device_access/sim_player.h"

namespace {

double Now()
{
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return double(t.QuadPart) / double(frequency.QuadPart);
}

void Report(const char *what, double bytes, double seconds, double copySeconds)
{
    double mib = bytes / (1024.0 * 1024.0);
    std::printf("%-34s %8.1f MiB/s   memcpy %9.1f MiB/s   ratio %6.1f%%\n", what, mib / seconds, mib / copySeconds,
                100.0 * copySeconds / seconds);
}

double CopyTime(const std::vector<uint8_t> &from, size_t rounds)
{
    std::vector<uint8_t> to(from.size());
    double t0 = Now();
    for (size_t r = 0; r < rounds; ++r) {
        std::memcpy(to.data(), from.data(), from.size());
        // Keep the copy from being optimised away.
        to[r % to.size()] ^= 1;
    }
    return Now() - t0;
}

}  // namespace

int main()
{
    try {
        sim_test::ScenarioGuard scenario(sim_test::kScenario);
        sim_test::SimPlayer player(sim_test::kPlayerBig);
        static pdc_channel ch;
        if (pdc_open(&ch, player.path().c_str()) != PDC_OK) {
            std::fprintf(stderr, "bench: cannot open %s\n", player.path().c_str());
            return 1;
        }
        std::printf("chunk limit %u bytes, write buffer %u bytes\n", ch.chunk_limit, PDC_BUFFER_SIZE);

        const size_t kBlock = 4u << 20, kRounds = 8;
        std::vector<uint8_t> data(kBlock);
        for (size_t i = 0; i < data.size(); ++i)
            data[i] = static_cast<uint8_t>(i * 7);

        // One large bulk item per request.
        pdc_send_item bulk{static_cast<uint32_t>(kBlock), data.data(), PDC_SEND_BULK};
        double t0 = Now();
        for (size_t r = 0; r < kRounds; ++r) {
            player.clear();
            if (pdc_send(&ch, &bulk, 1) != PDC_OK)
                return 1;
        }
        double bulkTime = Now() - t0;
        const double smallChunkBulkTime = bulkTime;
        Report("bulk send, 4 MiB items", double(kBlock) * kRounds, bulkTime, CopyTime(data, kRounds));

        // Many small buffered items: 4-byte items, 65536 to a request.
        const size_t kItems = 65536, kItemSize = 4;
        std::vector<pdc_send_item> items(kItems);
        size_t requests = kBlock / (kItems * kItemSize) * kRounds;
        t0 = Now();
        for (size_t q = 0; q < requests; ++q) {
            const uint8_t *base = data.data() + (q % (kBlock / (kItems * kItemSize))) * kItems * kItemSize;
            for (size_t i = 0; i < kItems; ++i)
                items[i] = pdc_send_item{kItemSize, base + i * kItemSize, PDC_SEND_BUFFERED};
            if (q % 16 == 0)
                player.clear();
            if (pdc_send(&ch, items.data(), kItems) != PDC_OK)
                return 1;
        }
        double smallTime = Now() - t0;
        Report("buffered send, 4-byte items", double(requests) * kItems * kItemSize, smallTime,
               CopyTime(data, kRounds));

        // The same bulk data with a driver that takes 256 KiB at a time: the
        // difference is the cost of the device round trips, not the library's.
        pdc_close(&ch);
        player.set(SIM_SET_CHUNK_LIMIT, 256u << 10);
        if (pdc_open(&ch, player.path().c_str()) != PDC_OK)
            return 1;
        t0 = Now();
        for (size_t r = 0; r < kRounds; ++r) {
            player.clear();
            if (pdc_send(&ch, &bulk, 1) != PDC_OK)
                return 1;
        }
        bulkTime = Now() - t0;
        Report("bulk send, chunk limit 256 KiB", double(kBlock) * kRounds, bulkTime, CopyTime(data, kRounds));
        std::printf("device writes at a 4 KiB chunk limit: %.0f per second\n",
                    double(kBlock) * kRounds / 4096.0 / smallChunkBulkTime);

        pdc_close(&ch);
        player.set(SIM_SET_CHUNK_LIMIT, 4096);
        return 0;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "bench: %s\n", e.what());
        return 1;
    }
}
