/*
 * Checks a timing probe on two levels: first its arithmetic and text formatting on fixed inputs,
 * then VLMeasureTiming itself. That function is called with 1 to fill the caller's frequency and
 * start count, then with 0 to measure against them. The stop call can report through an output
 * variable, a log file and a message box, and each has its tests here. The log lives at one fixed
 * path, so its fixture saves and restores the file and marks its own lines with the process ID.
 * The box is either replaced by a recorder or, given a display, driven from a second thread.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "component_registry/timing_probe_format.h"
#include "component_registry/vl_timing_probe.h"
#include "tests/support/import_patch.h"

namespace {

// Must be the file the probe itself writes, because the fixture reads, restores or deletes exactly
// this path.
const char kLogFile[] = "C:\\VLMeasureTiming.ini";
const char kLogSection[] = "VLMeasureTiming";

// ---- arithmetic and texts -------------------------------------------------

struct ElapsedCase {
    // The expected value is (counter - start) * 1000000 / frequency without its fraction, cut to
    // 32 bits. In the 3579545 Hz row, 17897725 / 2 already drops half a count; the remaining
    // 8948862 counts make 2499999.86, hence 2499999.
    std::int64_t counter;
    std::int64_t start;
    std::int64_t frequency;
    std::uint32_t expected;
};

class ElapsedMicroseconds : public ::testing::TestWithParam<ElapsedCase> {};

TEST_P(ElapsedMicroseconds, MatchesTheSigned64BitFormulaInItsLow32Bits)
{
    const ElapsedCase &c = GetParam();
    EXPECT_EQ(c.expected, vl_timing::ElapsedMicroseconds(c.counter, c.start, c.frequency));
}

// In the last row the 5 extra counts are half a microsecond and vanish. Its product of counts and
// 1000000 is about 1.04e19, above the signed 64-bit limit of about 9.22e18, so a plain
// multiply-then-divide in 64 bits would not give this result.
INSTANTIATE_TEST_SUITE_P(
    Counters, ElapsedMicroseconds,
    ::testing::Values(
        // Two and a half seconds, whatever the counter's frequency.
        ElapsedCase{1000 + 25000000, 1000, 10000000, 2500000u},
        ElapsedCase{3579545LL * 5 / 2, 0, 3579545, 2499999u},
        ElapsedCase{2500000000LL, 0, 1000000000, 2500000u},
        ElapsedCase{5000, 5000, 10000000, 0u},
        // One count short of a microsecond rounds down.
        ElapsedCase{9, 0, 10000000, 0u},
        ElapsedCase{10, 0, 10000000, 1u},
        // The reported value wraps after 2^32 microseconds (about 71.6 minutes).
        ElapsedCase{4294967296LL * 10, 0, 10000000, 0u},
        ElapsedCase{4294967297LL * 10, 0, 10000000, 1u},
        // A start count later than the stop count gives the low 32 bits of a
        // negative number, as the signed formula does.
        ElapsedCase{0, 10, 10000000, 0xFFFFFFFFu},
        ElapsedCase{0, 20000000, 10000000, static_cast<std::uint32_t>(-2000000)},
        // Readings twelve days apart at 10 MHz, beyond the product's 64-bit
        // range: still defined, still the low 32 bits of the true value.
        ElapsedCase{10000000LL * 86400 * 12 + 5, 0, 10000000,
                    static_cast<std::uint32_t>(1000000ULL * 86400 * 12)}));

TEST(TimingLogText, KeyShowsUtcDateWithoutLeadingZerosInTheTime)
{
    char key[vl_timing::kLogKeyMaxLength + 1];
    const vl_timing::LogTime t{2006, 3, 7, 9, 5, 2, 45};
    EXPECT_EQ(std::strlen("<20060307 9:5:2:45> open"), vl_timing::FormatLogKey(t, "open", key));
    EXPECT_STREQ("<20060307 9:5:2:45> open", key);

    const vl_timing::LogTime late{2026, 12, 31, 23, 59, 59, 999};
    vl_timing::FormatLogKey(late, "", key);
    EXPECT_STREQ("<20261231 23:59:59:999> ", key);
}

TEST(TimingLogText, LongLabelIsCutTo1023Characters)
{
    char key[vl_timing::kLogKeyMaxLength + 1];
    const std::string label(3000, 'x');
    const vl_timing::LogTime t{2006, 3, 7, 9, 5, 2, 45};
    // The date prefix takes 20 characters, so 1003 of the 3000 label characters fit. The cut falls
    // on the label, not on the date.
    ASSERT_EQ(1023u, vl_timing::FormatLogKey(t, label.c_str(), key));
    const std::string prefix = "<20060307 9:5:2:45> ";
    EXPECT_EQ(prefix + std::string(1023 - prefix.size(), 'x'), std::string(key));

    // A label that exactly fills the key is kept whole.
    const std::string exact(1023 - prefix.size(), 'y');
    ASSERT_EQ(1023u, vl_timing::FormatLogKey(t, exact.c_str(), key));
    EXPECT_EQ(prefix + exact, std::string(key));
}

TEST(TimingLogText, ValueAndMessageText)
{
    char value[vl_timing::kLogValueSize];
    vl_timing::FormatLogValue(1234, value);
    EXPECT_STREQ("1234 micro-second", value);
    // The largest 32-bit value has to print as unsigned; a signed format would give -1.
    vl_timing::FormatLogValue(0xFFFFFFFFu, value);
    EXPECT_STREQ("4294967295 micro-second", value);

    char text[vl_timing::kMessageTextSize];
    vl_timing::FormatMessageText(2500000, text);
    EXPECT_STREQ("Time taken = 2500000 micro-second", text);
}

// ---- the probe against Wine's counter ---------------------------------------

TEST(VLMeasureTiming, StopAfterAKnownSleepReportsAboutThatManyMicroseconds)
{
    LARGE_INTEGER frequency{}, start{};
    ASSERT_NE(0, VLMeasureTiming(1, &frequency, &start, nullptr, nullptr, nullptr));
    EXPECT_GT(frequency.QuadPart, 0);

    Sleep(2500);
    unsigned long elapsed = 0;
    ASSERT_NE(0, VLMeasureTiming(0, &frequency, &start, &elapsed, nullptr, nullptr));
    std::printf("[ figures  ] counter frequency %lld Hz, Sleep(2500) measured %lu us\n",
                static_cast<long long>(frequency.QuadPart), elapsed);
    // A loose sanity bound only: the machine may be slow, never that fast.
    EXPECT_GE(elapsed, 2400000ul);
    // Sixty seconds leaves a loaded machine ample room, yet still rejects a result 1000 times too
    // large.
    EXPECT_LT(elapsed, 60000000ul);
}

TEST(VLMeasureTiming, StopWithNothingToReportOnlySucceeds)
{
    LARGE_INTEGER frequency{}, start{};
    ASSERT_NE(0, VLMeasureTiming(1, &frequency, &start, nullptr, nullptr, nullptr));
    const LARGE_INTEGER savedFrequency = frequency, savedStart = start;
    EXPECT_NE(0, VLMeasureTiming(0, &frequency, &start, nullptr, nullptr, nullptr));
    // The stop call reads the caller's state and leaves it as it was.
    EXPECT_EQ(savedFrequency.QuadPart, frequency.QuadPart);
    EXPECT_EQ(savedStart.QuadPart, start.QuadPart);
}

TEST(VLMeasureTiming, StateNeverFilledFailsWithoutReportingAnything)
{
    // Zero frequency would divide by zero; missing state cannot be measured.
    LARGE_INTEGER frequency{}, start{};
    // 777 is a marker: finding it unchanged after the failed calls shows that they did not write
    // the output.
    unsigned long elapsed = 777;
    EXPECT_EQ(0, VLMeasureTiming(0, &frequency, &start, &elapsed, nullptr, nullptr));
    // A negative frequency is refused as well, so testing it for zero alone would not be enough.
    frequency.QuadPart = -5;
    EXPECT_EQ(0, VLMeasureTiming(0, &frequency, &start, &elapsed, nullptr, nullptr));
    EXPECT_EQ(777ul, elapsed);
    EXPECT_EQ(0, VLMeasureTiming(1, nullptr, &start, nullptr, nullptr, nullptr));
    EXPECT_EQ(0, VLMeasureTiming(1, &frequency, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(0, VLMeasureTiming(0, nullptr, &start, &elapsed, nullptr, nullptr));
    EXPECT_EQ(777ul, elapsed);
}

// ---- the timing log ---------------------------------------------------------

std::string ReadWholeFile(const char *path, bool *exists)
{
    // An empty string alone could mean an empty file or no file. TearDown needs the difference,
    // given by *exists, to choose between writing the file back and deleting it.
    std::string bytes;
    *exists = false;
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return bytes;
    *exists = true;
    char chunk[4096];
    DWORD got = 0;
    // End of file shows as a successful read of 0 bytes. Appending by count keeps null bytes in
    // the content.
    while (ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got != 0)
        bytes.append(chunk, got);
    CloseHandle(file);
    return bytes;
}

// CREATE_ALWAYS empties an existing file first, so no old tail remains behind shorter content. The
// function must return void, because ASSERT_NE leaves it with a plain return.
void WriteWholeFile(const char *path, const std::string &bytes)
{
    HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, file);
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
}

// The log is a fixed file of the prefix: keep what was there and put it back.
class TimingLog : public ::testing::Test {
protected:
    // The process ID in the label sets this run's lines apart from those already in the log, so
    // the tests can count their own without clearing it.
    void SetUp() override
    {
        m_saved = ReadWholeFile(kLogFile, &m_existed);
        m_label = "moska-timing-test-" + std::to_string(GetCurrentProcessId());
    }
    void TearDown() override
    {
        // Flush Wine's cached copy before the file is replaced under it.
        WritePrivateProfileStringA(nullptr, nullptr, nullptr, kLogFile);
        if (m_existed)
            WriteWholeFile(kLogFile, m_saved);
        else
            DeleteFileA(kLogFile);
    }

    // Given a null key name, GetPrivateProfileStringA returns the section's key names in a row,
    // each ended by a null. The loop therefore steps by name length plus one: "ab" at 0 puts the
    // next name at 3. A missing file or section gives length 0 and an empty list.
    static std::vector<std::string> Keys()
    {
        std::vector<char> buffer(1 << 16);
        const DWORD length = GetPrivateProfileStringA(kLogSection, nullptr, "", buffer.data(),
                                                      static_cast<DWORD>(buffer.size()), kLogFile);
        std::vector<std::string> keys;
        for (DWORD i = 0; i < length;) {
            std::string key(buffer.data() + i);
            i += static_cast<DWORD>(key.size()) + 1;
            if (!key.empty())
                keys.push_back(key);
        }
        return keys;
    }

    // Requiring "> " before the label stops it from matching the tail of a longer label. The size
    // test must come first, since the unsigned subtraction after it would wrap on a shorter key.
    std::vector<std::string> KeysEndingWith(const std::string &label) const
    {
        std::vector<std::string> found;
        for (const std::string &key : Keys())
            if (key.size() >= label.size() + 2 &&
                key.compare(key.size() - label.size() - 2, std::string::npos, "> " + label) == 0)
                found.push_back(key);
        return found;
    }

    static std::string Value(const std::string &key)
    {
        char value[256] = {};
        GetPrivateProfileStringA(kLogSection, key.c_str(), "", value, sizeof value, kLogFile);
        return value;
    }

    bool m_existed = false;
    std::string m_saved;
    std::string m_label;
};

TEST_F(TimingLog, LabelAddsOneLineWithUtcDateKeyAndMicrosecondValue)
{
    LARGE_INTEGER frequency{}, start{};
    ASSERT_NE(0, VLMeasureTiming(1, &frequency, &start, nullptr, nullptr, nullptr));
    // The clock is read on both sides of the stop call: midnight UTC may fall between the
    // readings, and then either date is right.
    SYSTEMTIME before;
    GetSystemTime(&before);
    unsigned long elapsed = 0;
    ASSERT_NE(0, VLMeasureTiming(0, &frequency, &start, &elapsed, nullptr, m_label.c_str()));
    SYSTEMTIME after;
    GetSystemTime(&after);

    const std::vector<std::string> keys = KeysEndingWith(m_label);
    ASSERT_EQ(1u, keys.size());
    std::printf("[ figures  ] log line: %s=%s\n", keys[0].c_str(), Value(keys[0]).c_str());

    std::smatch m;
    // [1-9]?\d takes one or two digits without a leading zero: 9 and 59 match, 09 does not. It
    // would also take 99, so the upper limits are checked separately below. Groups 1 to 3 are the
    // date, 4 to 7 the time and 8 the label.
    const std::regex shape(R"(^<(\d{4})(\d{2})(\d{2}) ([1-9]?\d):([1-9]?\d):([1-9]?\d):([1-9]?\d{1,2})> (.*)$)");
    ASSERT_TRUE(std::regex_match(keys[0], m, shape)) << keys[0];
    const int year = std::stoi(m[1]), month = std::stoi(m[2]), day = std::stoi(m[3]);
    const bool sameDayAsBefore = year == before.wYear && month == before.wMonth && day == before.wDay;
    const bool sameDayAsAfter = year == after.wYear && month == after.wMonth && day == after.wDay;
    EXPECT_TRUE(sameDayAsBefore || sameDayAsAfter) << keys[0];
    EXPECT_LE(std::stoi(m[4]), 23);
    EXPECT_LE(std::stoi(m[5]), 59);
    EXPECT_LE(std::stoi(m[6]), 59);
    EXPECT_LE(std::stoi(m[7]), 999);
    EXPECT_EQ(m_label, m[8].str());

    // The logged and the returned time must come from one reading of the counter; a second reading
    // could differ.
    EXPECT_EQ(std::to_string(elapsed) + " micro-second", Value(keys[0]));
}

TEST_F(TimingLog, EachMeasurementAddsItsOwnLine)
{
    LARGE_INTEGER frequency{}, start{};
    ASSERT_NE(0, VLMeasureTiming(1, &frequency, &start, nullptr, nullptr, nullptr));
    // Both stops measure from the same start, which works because a stop leaves the caller's state
    // unchanged.
    ASSERT_NE(0, VLMeasureTiming(0, &frequency, &start, nullptr, nullptr, m_label.c_str()));
    Sleep(20);  // the key carries the millisecond: a later one is a new line
    ASSERT_NE(0, VLMeasureTiming(0, &frequency, &start, nullptr, nullptr, m_label.c_str()));
    EXPECT_EQ(2u, KeysEndingWith(m_label).size());
}

TEST_F(TimingLog, LongLabelGivesAKeyOf1023Characters)
{
    const std::string label = m_label + std::string(3000, 'z');
    LARGE_INTEGER frequency{}, start{};
    ASSERT_NE(0, VLMeasureTiming(1, &frequency, &start, nullptr, nullptr, nullptr));
    ASSERT_NE(0, VLMeasureTiming(0, &frequency, &start, nullptr, nullptr, label.c_str()));

    std::vector<std::string> found;
    // KeysEndingWith cannot find this key, as the end of its label is cut off. The part with the
    // process ID comes first and survives.
    for (const std::string &key : Keys())
        if (key.find("> " + m_label) != std::string::npos)
            found.push_back(key);
    ASSERT_EQ(1u, found.size());
    EXPECT_EQ(1023u, found[0].size());
    EXPECT_EQ('z', found[0].back());
}

// ---- the message box --------------------------------------------------------

// What the probe hands the system's message box, seen without a display: the
// module's MessageBoxA is pointed at a recorder that answers OK at once.
struct ShownBox {
    // Owner and type start at values the probe should not pass, so the checks for a null owner and
    // for MB_OK, which is 0, cannot succeed on untouched defaults.
    int calls = 0;
    HWND owner = reinterpret_cast<HWND>(1);
    std::string text, caption;
    UINT type = 0xFFFFFFFF;
};
ShownBox g_shown;

// Must keep the signature and calling convention of MessageBoxA, since it is called in its place.
// The texts are copied because the probe's buffers need not outlive the call.
int WINAPI RecordBox(HWND owner, LPCSTR text, LPCSTR caption, UINT type)
{
    ++g_shown.calls;
    g_shown.owner = owner;
    g_shown.text = text ? text : "(null)";
    g_shown.caption = caption ? caption : "(null)";
    g_shown.type = type;
    return IDOK;
}

TEST(VLMeasureTimingMessageBox, HandsTheTimeAndCaptionToAnOwnerlessOkBox)
{
    g_shown = ShownBox();
    LARGE_INTEGER frequency{}, start{};
    ASSERT_NE(0, VLMeasureTiming(1, &frequency, &start, nullptr, nullptr, nullptr));
    unsigned long elapsed = 0;
    int result = 0;
    {
        moskatest::ImportPatch patch(nullptr, "USER32.dll", "MessageBoxA",
                                     reinterpret_cast<const void *>(&RecordBox));
        // Stop here if the patch is not in place: a real box would wait for a click and hang the
        // run.
        ASSERT_TRUE(patch.active());
        result = VLMeasureTiming(0, &frequency, &start, &elapsed, "Probe caption", nullptr);
        // Without a caption there is no box.
        unsigned long again = 0;
        EXPECT_NE(0, VLMeasureTiming(0, &frequency, &start, &again, nullptr, nullptr));
    }
    EXPECT_NE(0, result);
    EXPECT_EQ(1, g_shown.calls);
    EXPECT_EQ(nullptr, g_shown.owner);
    EXPECT_EQ("Time taken = " + std::to_string(elapsed) + " micro-second", g_shown.text);
    EXPECT_EQ("Probe caption", g_shown.caption);
    EXPECT_EQ(static_cast<UINT>(MB_OK), g_shown.type);
}

// Honest only where a box can really appear: with a display that Wine can use.
bool HaveDisplay()
{
    char display[256];
    if (GetEnvironmentVariableA("DISPLAY", display, sizeof display) == 0)
        return false;
    // DISPLAY may be set with no usable server behind it, so a window is really created. Without
    // WS_VISIBLE it does not appear on the screen.
    HWND probe = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                                 GetModuleHandleA(nullptr), nullptr);
    if (probe == nullptr)
        return false;
    DestroyWindow(probe);
    return true;
}

TEST(VLMeasureTimingMessageBox, ShowsTheTimeUnderTheCaptionUntilClosed)
{
    if (!HaveDisplay())
        GTEST_SKIP() << "no display: the message box cannot appear (run under xvfb-run to test it)";

    const std::string caption = "moska-timing-caption-" + std::to_string(GetCurrentProcessId());
    LARGE_INTEGER frequency{}, start{};
    ASSERT_NE(0, VLMeasureTiming(1, &frequency, &start, nullptr, nullptr, nullptr));

    int result = 0;
    unsigned long elapsed = 0;
    // The event allows waiting with a time limit, which joining a std::thread does not. It is
    // manual-reset, so it stays signalled once set.
    HANDLE done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(nullptr, done);
    // The call returns only after the box is closed, so it runs on its own thread while this one
    // finds and closes the box.
    std::thread prober([&] {
        result = VLMeasureTiming(0, &frequency, &start, &elapsed, caption.c_str(), nullptr);
        SetEvent(done);
    });

    HWND box = nullptr;
    // Polls for about 30 seconds, 300 times 100 ms. #32770 is the window class of system dialogs,
    // and the process ID in the caption keeps another run's box from matching.
    for (int i = 0; i < 300 && box == nullptr; ++i) {
        box = FindWindowA("#32770", caption.c_str());
        if (box == nullptr)
            Sleep(100);
    }
    if (box == nullptr) {
        // The prober is stuck in or past a box we cannot see: report and leave.
        ADD_FAILURE() << "no message box with the caption appeared";
        prober.detach();
        CloseHandle(done);
        return;
    }
    // Still open: the call waits for the user.
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(done, 200));

    char text[128] = {};
    // The text must be read while the box exists. Comparing it waits until the prober has
    // finished, because elapsed is not final before then.
    GetDlgItemTextA(box, 0xFFFF, text, sizeof text);
    EXPECT_EQ(nullptr, GetWindow(box, GW_OWNER));
    EXPECT_EQ(nullptr, GetDlgItem(box, IDCANCEL));
    // Acts like a press of the OK button. Posting returns at once instead of waiting for the box's
    // thread to handle the message.
    PostMessageA(box, WM_COMMAND, IDOK, 0);

    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(done, 30000));
    prober.join();
    CloseHandle(done);
    EXPECT_NE(0, result);
    EXPECT_EQ("Time taken = " + std::to_string(elapsed) + " micro-second", std::string(text));
}

}  // namespace
