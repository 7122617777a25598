#include "tests/device_access/sim_player.h"

#include <cstring>
#include <stdexcept>

#include "sim/player_driver/player_device_path.h"
#include "sim/rig/rig.h"

namespace sim_test {

ScenarioGuard::ScenarioGuard(const std::string &text) : sim::ScopedScenario(sim::ParseScenario(text)) {}

// A failed open does not throw; opened() reports it, and path() still works for an unplugged
// player. path_ is declared before handle_, so it is ready when CreateFileA reads it.
SimPlayer::SimPlayer(const std::string &instanceId)
    : path_(sim::PlayerDevicePath(instanceId)),
      handle_(CreateFileA(path_.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr))
{
}

SimPlayer::~SimPlayer()
{
    if (handle_ != INVALID_HANDLE_VALUE)
        CloseHandle(handle_);
}

void SimPlayer::control(DWORD code, const void *in, DWORD inSize, void *out, DWORD outSize, DWORD *got)
{
    // Without an OVERLAPPED structure DeviceIoControl needs somewhere to put the byte count, even
    // when the caller passes no got.
    DWORD n = 0;
    if (!DeviceIoControl(handle_, code, const_cast<void *>(in), inSize, out, outSize, &n, nullptr))
        throw std::runtime_error("player double control failed, error " + std::to_string(GetLastError()));
    if (got)
        *got = n;
}

void SimPlayer::clear() { control(SIM_IOCTL_CLEAR, nullptr, 0, nullptr, 0, nullptr); }

void SimPlayer::set(unsigned long id, unsigned long value)
{
    sim_player_setting s{id, value};
    control(SIM_IOCTL_SET, &s, sizeof(s), nullptr, 0, nullptr);
}

void SimPlayer::reply(const std::vector<uint8_t> &bytes)
{
    control(SIM_IOCTL_PUSH_REPLY, bytes.data(), static_cast<DWORD>(bytes.size()), nullptr, 0, nullptr);
}

std::vector<Record> SimPlayer::log()
{
    std::vector<uint8_t> buffer(sizeof(ULONG) + 8192 * sizeof(sim_player_record));
    DWORD got = 0;
    control(SIM_IOCTL_GET_LOG, nullptr, 0, buffer.data(), static_cast<DWORD>(buffer.size()), &got);
    // The byte count includes the leading ULONG, so that comes off first: a ULONG and three
    // records give 3.
    std::vector<Record> out((got - sizeof(ULONG)) / sizeof(sim_player_record));
    for (size_t i = 0; i < out.size(); ++i) {
        sim_player_record r;
        // Copied out because a record inside a byte buffer need not be aligned for its type.
        std::memcpy(&r, buffer.data() + sizeof(ULONG) + i * sizeof(r), sizeof(r));
        out[i] = Record{r.kind, r.code, r.size, r.done, r.value};
    }
    return out;
}

std::vector<Record> SimPlayer::writes()
{
    std::vector<Record> out;
    for (const Record &r : log())
        if (r.kind == SIM_REC_WRITE)
            out.push_back(r);
    return out;
}

std::vector<uint8_t> SimPlayer::wire()
{
    std::vector<uint8_t> buffer(256 * 1024);
    DWORD got = 0;
    control(SIM_IOCTL_GET_WIRE, nullptr, 0, buffer.data(), static_cast<DWORD>(buffer.size()), &got);
    buffer.resize(got);
    return buffer;
}

unsigned long SimPlayer::held()
{
    ULONG count = 0;
    control(SIM_IOCTL_HELD, nullptr, 0, &count, sizeof(count), nullptr);
    return count;
}

void SimPlayer::release() { control(SIM_IOCTL_RELEASE, nullptr, 0, nullptr, 0, nullptr); }

unsigned long SimPlayer::waiting()
{
    ULONG count = 0;
    control(SIM_IOCTL_WAITING, nullptr, 0, &count, sizeof(count), nullptr);
    return count;
}

namespace {

template <class Count> bool WaitForCount(Count count, unsigned long n)
{
    for (int i = 0; i < 30000; ++i) {
        if (count() == n)
            return true;
        Sleep(1);
    }
    return false;
}

}  // namespace

bool SimPlayer::waitHeld(unsigned long n)
{
    return WaitForCount([this] { return held(); }, n);
}

bool SimPlayer::waitWaiting(unsigned long n)
{
    return WaitForCount([this] { return waiting(); }, n);
}

std::vector<unsigned long> WriteSizes(const std::vector<Record> &log)
{
    std::vector<unsigned long> sizes;
    for (const Record &r : log)
        if (r.kind == SIM_REC_WRITE)
            sizes.push_back(r.size);
    return sizes;
}

}  // namespace sim_test
