/*
 * Turns two counter readings into microseconds and writes the texts that show or log the result.
 * The functions share no state and write only into arrays whose sizes are part of the parameter
 * types, so a caller cannot pass an array of another size. The arithmetic is all in integers, and
 * fractions of a microsecond are dropped.
 */
#include "component_registry/timing_probe_format.h"

#include <cstdio>
#include <cstring>

namespace vl_timing {

std::uint32_t ElapsedMicroseconds(std::int64_t counter, std::int64_t startCount,
                                  std::int64_t frequency)
{
    constexpr std::int64_t kPerSecond = 1000000;
    // The difference wraps like the hardware subtraction instead of being
    // undefined when the two readings lie far apart.
    const std::int64_t diff = static_cast<std::int64_t>(
        static_cast<std::uint64_t>(counter) - static_cast<std::uint64_t>(startCount));
    // Whole seconds and the remainder separately: the same result as
    // diff * 1000000 / frequency wherever that product fits in 64 bits, and
    // still defined (wrapping) for readings days apart, where it would not.
    const std::int64_t seconds = diff / frequency;
    // At 10000000 counts per second, a difference of 25000001 gives 2 seconds and a rest of
    // 5000001, which becomes 500000, so the result is 2500000.
    const std::int64_t rest = diff % frequency;
    std::int64_t fraction;
    // The rest is smaller than the frequency, so up to this limit the product cannot overflow.
    // Above it the frequency is scaled down instead, and is then too large for that divisor to be
    // zero.
    if (frequency <= INT64_MAX / kPerSecond)
        fraction = rest * kPerSecond / frequency;
    else
        fraction = rest / (frequency / kPerSecond);
    const std::uint64_t micro =
        static_cast<std::uint64_t>(seconds) * static_cast<std::uint64_t>(kPerSecond) +
        static_cast<std::uint64_t>(fraction);
    return static_cast<std::uint32_t>(micro);
}

std::size_t FormatLogKey(const LogTime &time, const char *label,
                         char (&out)[kLogKeyMaxLength + 1])
{
    // Only the date is padded with zeros: 9 hours, 7 minutes, 2 seconds and 45 milliseconds appear
    // as 9:7:2:45.
    int length = std::snprintf(out, sizeof out, "<%04lu%02lu%02lu %lu:%lu:%lu:%lu> ",
                               static_cast<unsigned long>(time.year),
                               static_cast<unsigned long>(time.month),
                               static_cast<unsigned long>(time.day),
                               static_cast<unsigned long>(time.hour),
                               static_cast<unsigned long>(time.minute),
                               static_cast<unsigned long>(time.second),
                               static_cast<unsigned long>(time.milliseconds));
    if (length < 0) {
        out[0] = '\0';
        return 0;
    }
    std::size_t used = static_cast<std::size_t>(length);
    if (used > kLogKeyMaxLength)
        used = kLogKeyMaxLength;
    if (label != nullptr) {
        std::size_t room = kLogKeyMaxLength - used;
        std::size_t take = 0;
        // The label is scanned only as far as it fits, which leaves the last byte for the
        // terminator.
        while (take < room && label[take] != '\0')
            ++take;
        std::memcpy(out + used, label, take);
        used += take;
    }
    out[used] = '\0';
    return used;
}

void FormatLogValue(std::uint32_t microseconds, char (&out)[kLogValueSize])
{
    std::snprintf(out, sizeof out, "%lu micro-second",
                  static_cast<unsigned long>(microseconds));
}

void FormatMessageText(std::uint32_t microseconds, char (&out)[kMessageTextSize])
{
    std::snprintf(out, sizeof out, "Time taken = %lu micro-second",
                  static_cast<unsigned long>(microseconds));
}

}  // namespace vl_timing
