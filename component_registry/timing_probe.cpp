/*
 * Times the span between two calls with the performance counter and reports it in microseconds.
 * The caller's frequency and start count carry the state from the start call to the stop call, so
 * nothing is kept here between them. The stop call checks its inputs and readings first, then
 * hands one computed value to the caller's variable, a message box and the log, in that order.
 */
#include "component_registry/vl_timing_probe.h"

#include "component_registry/timing_probe_format.h"

namespace {

const char kLogFile[] = "C:\\VLMeasureTiming.ini";
const char kLogSection[] = "VLMeasureTiming";

void ShowResult(std::uint32_t microseconds, const char *caption)
{
    char text[vl_timing::kMessageTextSize];
    vl_timing::FormatMessageText(microseconds, text);
    MessageBoxA(nullptr, text, caption, MB_OK);
}

void LogResult(std::uint32_t microseconds, const char *label)
{
    SYSTEMTIME now;
    GetSystemTime(&now);
    const vl_timing::LogTime time{now.wYear,   now.wMonth,  now.wDay,         now.wHour,
                                  now.wMinute, now.wSecond, now.wMilliseconds};
    char key[vl_timing::kLogKeyMaxLength + 1];
    // The key carries the time to the millisecond, so a repeated label adds a line; the same label
    // within one millisecond replaces the earlier value.
    vl_timing::FormatLogKey(time, label, key);
    char value[vl_timing::kLogValueSize];
    vl_timing::FormatLogValue(microseconds, value);
    // The log is best effort: a file that cannot be written loses the line.
    WritePrivateProfileStringA(kLogSection, key, value, kLogFile);
}

}  // namespace

extern "C" int WINAPI VLMeasureTiming(int isStart, LARGE_INTEGER *frequency,
                                      LARGE_INTEGER *startCount,
                                      unsigned long *elapsedMicroseconds,
                                      const char *caption, const char *label)
{
    if (frequency == nullptr || startCount == nullptr)
        return 0;

    if (isStart) {
        if (!QueryPerformanceFrequency(frequency))
            return 0;
        return QueryPerformanceCounter(startCount);
    }

    LARGE_INTEGER now;
    // The counter is read before the remaining checks and any output, so their cost stays out of
    // the measurement.
    const BOOL read = QueryPerformanceCounter(&now);
    if (!read)
        return 0;
    // A frequency the start call never filled would divide by zero.
    if (frequency->QuadPart <= 0)
        return 0;

    const std::uint32_t microseconds =
        vl_timing::ElapsedMicroseconds(now.QuadPart, startCount->QuadPart, frequency->QuadPart);
    if (elapsedMicroseconds != nullptr)
        *elapsedMicroseconds = microseconds;
    if (caption != nullptr)
        ShowResult(microseconds, caption);
    if (label != nullptr)
        LogResult(microseconds, label);
    return read;
}
