#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "device_access/pdc.h"
#include "tests/device_access/player_scenario.h"
#include "tests/device_access/sim_player.h"

namespace sim_test {

// How the player's driver answers reads. The kind one answers a read with
// nothing queued at once with 0 bytes, and queues an echo reply inside the
// write; the other behaves as USB drivers commonly do.
struct DriverBehaviour {
    const char *name;
    unsigned long readsWait;     // a read with nothing queued waits for data
    unsigned long replyDelayMs;  // an echo reply comes this long after its request
    unsigned long readPiece;     // a read returns at most this many bytes (a packet)
};

constexpr DriverBehaviour kAnswersAtOnce{"AnswersAtOnce", 0, 0, 0};
constexpr DriverBehaviour kBulkInDriver{"ReadsWaitRepliesLateIn64BytePackets", 1, 20, 64};
constexpr DriverBehaviour kDrivers[] = {kAnswersAtOnce, kBulkInDriver};

inline void PrintTo(const DriverBehaviour &d, std::ostream *os) { *os << d.name; }

// Test names: the driver's, or a table row's on each driver ("Row_Driver").
struct DriverName {
    std::string operator()(const ::testing::TestParamInfo<DriverBehaviour> &info) const { return info.param.name; }
};
struct RowOnDriverName {
    template <class Row>
    std::string operator()(const ::testing::TestParamInfo<std::tuple<Row, DriverBehaviour>> &info) const
    {
        return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
    }
};

// One simulated player, reset to its scenario values, and a channel opened on
// it with the open's own controls already cleared from the log.
class ChannelTest : public ::testing::Test {
protected:
    explicit ChannelTest(const char *instance = kPlayerA, unsigned long chunk = 16, unsigned long flags = 0,
                         const DriverBehaviour &driver = kAnswersAtOnce)
        : player_(instance), chunk_(chunk), flags_(flags), driver_(driver)
    {
    }

    void SetUp() override
    {
        ASSERT_TRUE(player_.opened()) << player_.path();
        Restore(driver_);
        channel_.reset(new pdc_channel());
        ASSERT_EQ(PDC_OK, pdc_open(channel_.get(), player_.path().c_str()));
        player_.clear();
    }

    void TearDown() override
    {
        if (channel_ && channel_->write_handle != INVALID_HANDLE_VALUE)
            pdc_close(channel_.get());
        Restore(kAnswersAtOnce);  // the kind driver every scenario of these tests installs
    }

    void Restore(const DriverBehaviour &driver)
    {
        player_.clear();
        player_.set(SIM_SET_CHUNK_LIMIT, chunk_);
        player_.set(SIM_SET_OPEN_CHECK, 1);
        player_.set(SIM_SET_FLAGS, flags_);
        player_.set(SIM_SET_PARAM, 0);
        player_.set(SIM_SET_ECHO, 0);
        player_.set(SIM_SET_GREETING_CHECK, 1);
        player_.set(SIM_SET_READS_WAIT, driver.readsWait);
        player_.set(SIM_SET_REPLY_DELAY_MS, driver.replyDelayMs);
        player_.set(SIM_SET_READ_PIECE, driver.readPiece);
    }

    bool ReadsWait() const { return driver_.readsWait != 0; }

    pdc_channel *ch() { return channel_.get(); }

    // The channel is clean and unlocked: another thread gets the mutex at once.
    void ExpectCleanAndUnlocked()
    {
        EXPECT_EQ(0u, ch()->write_fill);
        EXPECT_EQ(0u, ch()->read_fill);
        EXPECT_EQ(0u, ch()->read_pos);
        EXPECT_EQ(DWORD(WAIT_OBJECT_0), TryMutexFromAnotherThread());
    }

    // The name of the device's mutex, as the channel makes it.
    std::string MutexName() const
    {
        char name[256] = {};
        pdc_mutex_name(player_.path().c_str(), name, sizeof(name));
        return name;
    }

    // What another thread's attempt to take the device's mutex without
    // waiting gives (the mutex is given back at once when it is obtained).
    DWORD TryMutexFromAnotherThread() { return TakeMutexOnAnotherThread(true); }

    // A thread takes the device's mutex and ends still owning it, which
    // abandons it. (Creating the mutex as owned would not do: the channel's
    // open made it already, and then CreateMutexA leaves it as it is.)
    void AbandonMutex()
    {
        ASSERT_EQ(DWORD(WAIT_OBJECT_0), TakeMutexOnAnotherThread(false)) << "the quitting thread did not get the mutex";
    }

    DWORD TakeMutexOnAnotherThread(bool giveBack)
    {
        DWORD wait = WAIT_FAILED;
        std::thread other([&] {
            HANDLE m = OpenMutexA(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, MutexName().c_str());
            wait = WaitForSingleObject(m, 0);
            if (giveBack && (wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED))
                ReleaseMutex(m);
            CloseHandle(m);
        });
        other.join();
        return wait;
    }

    SimPlayer player_;
    unsigned long chunk_, flags_;
    DriverBehaviour driver_;
    std::unique_ptr<pdc_channel> channel_;
};

inline std::vector<uint8_t> Bytes(std::initializer_list<int> list)
{
    std::vector<uint8_t> v;
    for (int b : list)
        v.push_back(static_cast<uint8_t>(b));
    return v;
}

}  // namespace sim_test
