// The arithmetic and the texts of the timing probe, kept free of platform
// headers so that they can be checked (and built) anywhere.
#ifndef MOSKA_COMPONENT_REGISTRY_TIMING_PROBE_FORMAT_H
#define MOSKA_COMPONENT_REGISTRY_TIMING_PROBE_FORMAT_H

#include <cstddef>
#include <cstdint>

namespace vl_timing {

// A UTC date and time as the system clock reports it.
struct LogTime {
    std::uint16_t year;
    std::uint16_t month;
    std::uint16_t day;
    std::uint16_t hour;
    std::uint16_t minute;
    std::uint16_t second;
    std::uint16_t milliseconds;
};

// Microseconds between two counter readings: (counter - start) x 1000000 /
// frequency in signed 64-bit arithmetic, reported as its low 32 bits.
// frequency must be positive.
std::uint32_t ElapsedMicroseconds(std::int64_t counter, std::int64_t startCount,
                                  std::int64_t frequency);

// Log keys are at most 1023 characters; a longer label is cut.
constexpr std::size_t kLogKeyMaxLength = 1023;

// "<YYYYMMDD h:m:s:ms> label" into out (kLogKeyMaxLength + 1 bytes).
// Returns the key's length.
std::size_t FormatLogKey(const LogTime &time, const char *label,
                         char (&out)[kLogKeyMaxLength + 1]);

// "%lu micro-second", the log value; 32 bytes hold the longest one.
constexpr std::size_t kLogValueSize = 32;
void FormatLogValue(std::uint32_t microseconds, char (&out)[kLogValueSize]);

// "Time taken = %lu micro-second", the message box text.
constexpr std::size_t kMessageTextSize = 128;
void FormatMessageText(std::uint32_t microseconds, char (&out)[kMessageTextSize]);

}  // namespace vl_timing

#endif
