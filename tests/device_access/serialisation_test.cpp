// Two processes using one device through the library: the device's named
// mutex keeps each request together with its reply.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <string>

#include "tests/device_access/channel_fixture.h"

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

std::string PeerPath()
{
    char self[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, self, sizeof(self));
    std::string dir(self, n);
    return dir.substr(0, dir.find_last_of('\\') + 1) + "device_access_peer.exe";
}

TEST_F(SerialisationTest, TwoProcessesNeverInterleaveRequestAndReply)
{
    const int kRounds = 300;
    std::string eventName = "moska_da_start_" + std::to_string(GetCurrentProcessId());
    HANDLE start = CreateEventA(nullptr, TRUE, FALSE, eventName.c_str());
    ASSERT_NE(nullptr, start);
    std::string command =
        "\"" + PeerPath() + "\" \"" + player_.path() + "\" " + std::to_string(kRounds) + " PEER " + eventName;
    STARTUPINFOA si{};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        << GetLastError();
    Sleep(200);  // let the peer open its channel
    SetEvent(start);

    const uint8_t empty[2] = {0, 0};
    int bad = 0;
    for (int i = 0; i < kRounds; ++i) {
        uint8_t status[2], out[4];
        if (pdc_cmd_0400(ch(), "MAIN", empty, status, out) != PDC_OK || std::memcmp(out, "MAIN", 4) != 0)
            ++bad;
    }
    EXPECT_EQ(0, bad);
    ASSERT_EQ(DWORD(WAIT_OBJECT_0), WaitForSingleObject(pi.hProcess, 60000));
    DWORD code = 99;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    CloseHandle(start);
    EXPECT_EQ(0u, code) << "the peer got replies that were not its own";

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
