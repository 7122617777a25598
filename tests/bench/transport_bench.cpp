#include "tests/bench/transport_bench.h"

#include <windows.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "device_access/pdc.h"
#include "platform/library_handle.h"
#include "tests/bench/bench_clock.h"
#include "tests/device_access/player_scenario.h"
#include "tests/device_access/sim_player.h"
#include "tests/support/import_patch.h"
#include "tests/support/program_run.h"

namespace bench {
namespace {

const uint32_t kKiB = 1024;

// The device access library as MOSKA.pid exports it to its callers.
class Library {
public:
    Library() : module_(LoadLibraryA(moskatest::ModulePath().c_str()))
    {
        open = Export<decltype(&pdc_open)>("pdc_open");
        close = Export<decltype(&pdc_close)>("pdc_close");
        send = Export<decltype(&pdc_send)>("pdc_send");
        receive = Export<decltype(&pdc_receive)>("pdc_receive");
    }
    bool loaded() const { return open && close && send && receive; }
    HMODULE module() const { return module_.get(); }

    decltype(&pdc_open) open = nullptr;
    decltype(&pdc_close) close = nullptr;
    decltype(&pdc_send) send = nullptr;
    decltype(&pdc_receive) receive = nullptr;

private:
    template <class Function>
    Function Export(const char *name)
    {
        return module_ ? reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(module_.get(), name)))
                       : nullptr;
    }
    moska::LibraryHandle module_;
};

// One device call the transport made, with its very arguments.
struct DeviceCall {
    enum Kind { Write, Read, Control } kind;
    HANDLE device;
    DWORD code;  // controls
    void *in;    // the write's data, the control's input
    DWORD inSize;
    void *out;   // the read's buffer, the control's output
    DWORD outSize;
};

std::vector<DeviceCall> *g_recording;
decltype(&WriteFile) g_writeFile;
decltype(&ReadFile) g_readFile;
decltype(&DeviceIoControl) g_deviceIoControl;

BOOL WINAPI RecordWriteFile(HANDLE h, LPCVOID data, DWORD n, LPDWORD done, LPOVERLAPPED o)
{
    g_recording->push_back({DeviceCall::Write, h, 0, const_cast<void *>(data), n, nullptr, 0});
    return g_writeFile(h, data, n, done, o);
}

BOOL WINAPI RecordReadFile(HANDLE h, LPVOID data, DWORD n, LPDWORD done, LPOVERLAPPED o)
{
    g_recording->push_back({DeviceCall::Read, h, 0, nullptr, 0, data, n});
    return g_readFile(h, data, n, done, o);
}

BOOL WINAPI RecordDeviceIoControl(HANDLE h, DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize,
                                  LPDWORD done, LPOVERLAPPED o)
{
    g_recording->push_back({DeviceCall::Control, h, code, in, inSize, out, outSize});
    return g_deviceIoControl(h, code, in, inSize, out, outSize, done, o);
}

// While it lives, the device calls MOSKA.pid makes are recorded: its
// import-table entries for them point at the recording stand-ins. The
// benchmark has one thread, so nothing calls a stand-in before it knows
// where to pass the call on.
class DeviceCallRecorder {
public:
    DeviceCallRecorder(HMODULE module, std::vector<DeviceCall> &calls)
        : write_(module, "KERNEL32.dll", "WriteFile", reinterpret_cast<const void *>(&RecordWriteFile)),
          read_(module, "KERNEL32.dll", "ReadFile", reinterpret_cast<const void *>(&RecordReadFile)),
          control_(module, "KERNEL32.dll", "DeviceIoControl", reinterpret_cast<const void *>(&RecordDeviceIoControl))
    {
        g_recording = &calls;
        g_writeFile = write_.original<decltype(&WriteFile)>();
        g_readFile = read_.original<decltype(&ReadFile)>();
        g_deviceIoControl = control_.original<decltype(&DeviceIoControl)>();
    }
    bool active() const { return write_.active() && read_.active() && control_.active(); }

private:
    moskatest::ImportPatch write_, read_, control_;
};

// The recorded calls made again, with the same handles and sizes: what the
// transport cannot avoid. Writes and reads use the very buffers (the
// channel's own and the caller's, which outlive the exchange); a control's
// buffers may have been the transport's locals, so it gets scratch ones of
// the same sizes.
void Replay(const std::vector<DeviceCall> &calls)
{
    static uint8_t scratchIn[256], scratchOut[256];
    for (const DeviceCall &c : calls) {
        DWORD n = 0;
        switch (c.kind) {
        case DeviceCall::Write:
            WriteFile(c.device, c.in, c.inSize, &n, nullptr);
            break;
        case DeviceCall::Read:
            ReadFile(c.device, c.out, c.outSize, &n, nullptr);
            break;
        case DeviceCall::Control: {
            std::vector<uint8_t> in, out;
            uint8_t *inBuffer = scratchIn, *outBuffer = scratchOut;
            if (c.inSize > sizeof scratchIn)
                in.resize(c.inSize), inBuffer = in.data();
            if (c.outSize > sizeof scratchOut)
                out.resize(c.outSize), outBuffer = out.data();
            DeviceIoControl(c.device, c.code, c.in ? inBuffer : nullptr, c.inSize, c.out ? outBuffer : nullptr,
                            c.outSize, &n, nullptr);
            break;
        }
        }
    }
}

std::string SizeText(size_t bytes)
{
    char text[32];
    const double kib = 1024, mib = 1024 * 1024;
    if (bytes < 1024)
        std::snprintf(text, sizeof text, "%zu B", bytes);
    else if (bytes < 1024 * 1024)
        std::snprintf(text, sizeof text, bytes % 1024 ? "%.1f KiB" : "%.0f KiB", bytes / kib);
    else
        std::snprintf(text, sizeof text, bytes % (1024 * 1024) ? "%.1f MiB" : "%.0f MiB", bytes / mib);
    return text;
}

std::string CallsText(size_t made, size_t minimum)
{
    char text[32];
    std::snprintf(text, sizeof text, "%zu/%zu", made, minimum);
    return text;
}

// Samples of both sides, alternating, until each has had about a second and
// a half and at least fifteen samples. Each sample is prepared untimed
// (queue replies, clear the double's records) and then timed.
struct Samples {
    std::vector<double> product, loop;
};

Samples Sample(const std::function<void()> &prepare, const std::function<void()> &product,
               const std::function<void()> &loop)
{
    Samples s;
    double productTotal = 0, loopTotal = 0;
    const int minimum = Repetitions(15);
    while (int(s.product.size()) < minimum || productTotal < 1.5 || loopTotal < 1.5) {
        // Which side goes first alternates, so that neither always follows
        // the other's traces in the double.
        bool productFirst = s.product.size() % 2 == 0;
        double productTime = 0, loopTime = 0;
        for (int side = 0; side < 2; ++side) {
            bool isProduct = (side == 0) == productFirst;
            prepare();
            double t0 = Now();
            (isProduct ? product : loop)();
            (isProduct ? productTime : loopTime) = Now() - t0;
        }
        s.product.push_back(productTime);
        s.loop.push_back(loopTime);
        productTotal += productTime;
        loopTotal += loopTime;
        if (s.product.size() >= 2000)
            break;
    }
    return s;
}

Row ThroughputRow(const std::string &what, size_t bytes, int batch, const Samples &s, size_t made,
                  size_t minimum, const char *smallUnit)
{
    Row row;
    row.what = what;
    row.size = SizeText(bytes);
    row.higherIsBetter = true;
    row.limit = 0.95;
    double per = double(batch);
    if (bytes >= 4 * kKiB) {
        per *= double(bytes) / (1024.0 * 1024.0);
        row.unit = "MiB/s";
    } else {
        row.unit = smallUnit;
    }
    row.product = per / Median(s.product);
    row.baseline = per / Median(s.loop);
    // Throughput over throughput: the loop's time over the transport's.
    row.ratio = MedianRatio(s.loop, s.product);
    row.calls = CallsText(made, minimum);
    return row;
}

// --- requests ---------------------------------------------------------------

struct SendCase {
    const char *what;
    uint32_t chunkLimit;
    uint32_t flags;
    std::vector<pdc_send_item> items;
    size_t bytes;      // the request's bytes
    size_t minimum;    // the fewest device calls the transport rules allow
    int batch;         // requests per sample
};

std::vector<SendCase> SendCases(const std::vector<uint8_t> &data)
{
    const uint8_t *d = data.data();
    std::vector<SendCase> cases;
    // A command's request: operation code, REF2, three B16 and a one-entry
    // list, all buffered: one write.
    cases.push_back({"send: a command's 6 small items", 4096, 0,
                     {{4, d, PDC_SEND_BUFFERED}, {2, d, PDC_SEND_BUFFERED}, {2, d, PDC_SEND_BUFFERED},
                      {2, d, PDC_SEND_BUFFERED}, {2, d, PDC_SEND_BUFFERED}, {8, d, PDC_SEND_BUFFERED}},
                     20, 1, 64});
    // Small buffered items filling the write buffer eight times: a write per
    // full buffer and none at the end.
    {
        SendCase c{"send: 16,384 items of 4 bytes", 4096, 0, {}, 64 * kKiB, 8, 1};
        for (uint32_t i = 0; i < 64 * kKiB / 4; ++i)
            c.items.push_back({4, d + 4 * i, PDC_SEND_BUFFERED});
        cases.push_back(c);
    }
    // A bulk request as a command sends it: a 16-byte buffered head (flushed
    // first), then the data in pieces of the chunk limit.
    const uint32_t big = 4 * kKiB * kKiB;
    cases.push_back({"send: head + bulk, 4 KiB chunks", 4 * kKiB, 0,
                     {{16, d, PDC_SEND_BUFFERED}, {big, d, PDC_SEND_BULK}}, 16 + big, 1 + big / (4 * kKiB), 1});
    cases.push_back({"send: head + bulk, 256 KiB chunks", 256 * kKiB, 0,
                     {{16, d, PDC_SEND_BUFFERED}, {big, d, PDC_SEND_BULK}}, 16 + big, 1 + big / (256 * kKiB), 1});
    // Device flag bit 0: the bulk data between the two bracketing controls.
    const uint32_t bracketed = 256 * kKiB;
    cases.push_back({"send: head + bulk, 4 KiB, bracketed", 4 * kKiB, PDC_FLAG_BRACKET_BULK,
                     {{16, d, PDC_SEND_BUFFERED}, {bracketed, d, PDC_SEND_BULK}}, 16 + bracketed,
                     1 + bracketed / (4 * kKiB) + 2, 1});
    return cases;
}

// --- replies ----------------------------------------------------------------

void PutBe16(std::vector<uint8_t> &out, uint32_t v)
{
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
}

void PutBe32(std::vector<uint8_t> &out, uint32_t v)
{
    PutBe16(out, v >> 16);
    PutBe16(out, v & 0xFFFF);
}

void PutList(std::vector<uint8_t> &out, int entries, uint32_t entryLength)
{
    for (int e = 0; e < entries; ++e) {
        PutBe16(out, entryLength);
        for (uint32_t i = 0; i < entryLength + (entryLength & 1); ++i)
            out.push_back(uint8_t(e + i));
    }
    PutBe16(out, 0);
}

struct ReceiveCase {
    const char *what;
    std::vector<uint8_t> reply;  // status word and payload
    std::vector<pdc_recv_item> payload;
    int batch;  // replies per sample
};

// Replies of the shapes and sizes the commands read: the status word in one
// receive, then the payload items in another, as each command does.
std::vector<ReceiveCase> ReceiveCases(std::vector<uint8_t> &out)
{
    uint8_t *o = out.data();
    std::vector<ReceiveCase> cases;
    auto withStatus = [](std::vector<uint8_t> payload) {
        payload.insert(payload.begin(), {0, 0});
        return payload;
    };
    {  // pdc_cmd_0400, 0A00, 0F00: four bytes
        std::vector<uint8_t> p(4, 0x5A);
        cases.push_back({"receive: status + 4 bytes", withStatus(p), {{4, o, PDC_RECV_FIXED}}, 64});
    }
    {  // pdc_cmd_0200: a B32 length, then that many bytes
        std::vector<uint8_t> p;
        PutBe32(p, 32 * kKiB);
        p.resize(p.size() + 32 * kKiB, 0xA5);
        cases.push_back({"receive: status + sized item", withStatus(p),
                         {{4, o, PDC_RECV_FIXED}, {32 * kKiB, o + 8, PDC_RECV_SIZED}}, 2});
    }
    {  // pdc_cmd_0000, 0800, 0D00: an entry list up to the capacity
        std::vector<uint8_t> small, large;
        PutList(small, 32, 30);
        PutList(large, 252, 254);
        cases.push_back({"receive: status + entry list", withStatus(small), {{65535, o, PDC_RECV_LIST}}, 32});
        cases.push_back({"receive: status + entry list", withStatus(large), {{65535, o, PDC_RECV_LIST}}, 1});
    }
    {  // pdc_cmd_0002: a list of lists up to the capacity, then 2 bytes
        std::vector<uint8_t> small, large;
        for (int l = 0; l < 8; ++l)
            PutList(small, 8, 30);
        PutBe16(small, 0);
        PutBe16(small, 0x1234);
        for (int l = 0; l < 30; ++l)
            PutList(large, 8, 254);
        PutBe16(large, 0);
        PutBe16(large, 0x1234);
        std::vector<pdc_recv_item> items = {{65535, o, PDC_RECV_LISTS}, {2, o + 65536, PDC_RECV_FIXED}};
        cases.push_back({"receive: status + list of lists", withStatus(small), items, 32});
        cases.push_back({"receive: status + list of lists", withStatus(large), items, 1});
    }
    return cases;
}

size_t ReadsFor(size_t bytes) { return (bytes + PDC_BUFFER_SIZE - 1) / PDC_BUFFER_SIZE; }

class Channel {
public:
    Channel(const Library &library, sim_test::SimPlayer &player, uint32_t chunkLimit, uint32_t flags)
        : library_(library), player_(player)
    {
        player.set(SIM_SET_CHUNK_LIMIT, chunkLimit);
        player.set(SIM_SET_FLAGS, flags);
        open_ = library.open(&ch_, player.path().c_str()) == PDC_OK;
    }
    ~Channel()
    {
        if (open_)
            library_.close(&ch_);
        player_.set(SIM_SET_CHUNK_LIMIT, 4096);
        player_.set(SIM_SET_FLAGS, 0);
    }
    Channel(const Channel &) = delete;
    Channel &operator=(const Channel &) = delete;
    bool open() const { return open_; }
    pdc_channel *get() { return &ch_; }

private:
    const Library &library_;
    sim_test::SimPlayer &player_;
    static pdc_channel ch_;  // 16 KiB of buffers: not on the stack
    bool open_ = false;
};

pdc_channel Channel::ch_;

// The transport's device calls for one request or reply, made while
// recording; false when they could not be recorded or the exchange failed.
bool Record(const Library &library, const std::function<bool()> &exchange, std::vector<DeviceCall> &calls)
{
    DeviceCallRecorder recorder(library.module(), calls);
    return recorder.active() && exchange();
}

}  // namespace

bool RunTransportRows(Table &table)
{
    Library library;
    if (!library.loaded()) {
        std::fprintf(stderr, "bench: no device access library in MOSKA.pid\n");
        return false;
    }
    sim_test::ScenarioGuard scenario(sim_test::kScenario);
    sim_test::SimPlayer player(sim_test::kPlayerBig);
    if (!player.opened()) {
        std::fprintf(stderr, "bench: cannot open the simulated player %s\n", player.path().c_str());
        return false;
    }
    std::vector<uint8_t> data(4 * kKiB * kKiB + 64 * kKiB);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i * 7);

    for (const SendCase &c : SendCases(data)) {
        if (!Wanted(c.what))
            continue;
        Channel ch(library, player, c.chunkLimit, c.flags);
        if (!ch.open())
            return false;
        auto send = [&] { return library.send(ch.get(), c.items.data(), uint32_t(c.items.size())) == PDC_OK; };
        std::vector<DeviceCall> calls;
        player.clear();
        if (!Record(library, send, calls)) {
            std::fprintf(stderr, "bench: %s failed\n", c.what);
            return false;
        }
        Samples s = Sample([&] { player.clear(); },
                           [&] {
                               for (int b = 0; b < c.batch; ++b)
                                   send();
                           },
                           [&] {
                               for (int b = 0; b < c.batch; ++b)
                                   Replay(calls);
                           });
        table.Print(ThroughputRow(c.what, c.bytes, c.batch, s, calls.size(), c.minimum, "requests/s"));
    }

    std::vector<uint8_t> out(128 * kKiB);
    for (const ReceiveCase &c : ReceiveCases(out)) {
        if (!Wanted(c.what))
            continue;
        Channel ch(library, player, 4096, 0);
        if (!ch.open())
            return false;
        uint8_t status[2];
        const pdc_recv_item statusItem{2, status, PDC_RECV_FIXED};
        auto receive = [&] {
            return library.receive(ch.get(), &statusItem, 1) == PDC_OK &&
                   library.receive(ch.get(), c.payload.data(), uint32_t(c.payload.size())) == PDC_OK;
        };
        std::vector<DeviceCall> calls;
        player.clear();
        player.reply(c.reply);
        if (!Record(library, receive, calls)) {
            std::fprintf(stderr, "bench: %s of %zu bytes failed\n", c.what, c.reply.size());
            return false;
        }
        Samples s = Sample(
            [&] {
                player.clear();
                for (int b = 0; b < c.batch; ++b)
                    player.reply(c.reply);
            },
            [&] {
                for (int b = 0; b < c.batch; ++b)
                    receive();
            },
            [&] {
                for (int b = 0; b < c.batch; ++b)
                    Replay(calls);
            });
        table.Print(
            ThroughputRow(c.what, c.reply.size(), c.batch, s, calls.size(), ReadsFor(c.reply.size()), "replies/s"));
    }
    return true;
}

}  // namespace bench
