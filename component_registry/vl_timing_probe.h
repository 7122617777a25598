/* VLMeasureTiming: measures the time between a start call and a stop call with
 * the high-resolution performance counter and reports it in microseconds,
 * optionally in a message box and as a line of the timing log
 * "C:\VLMeasureTiming.ini" (section "VLMeasureTiming").
 *
 * The caller owns the timing state: the start call fills the frequency and the
 * start count, the stop call reads them again. Plain C, so that C and C++
 * hosts can include it. */
#ifndef MOSKA_COMPONENT_REGISTRY_VL_TIMING_PROBE_H
#define MOSKA_COMPONENT_REGISTRY_VL_TIMING_PROBE_H

#include <windows.h>

#ifdef __cplusplus
extern "C" {
#endif

/* isStart non-zero: fill *frequency and *startCount; the last three arguments
 * are not used.
 * isStart zero: store the elapsed microseconds (low 32 bits, so it wraps after
 * about 71.6 minutes) through elapsedMicroseconds if not null, show them in a
 * modal message box with this caption if caption is not null, and log them
 * under this label if label is not null.
 * Returns non-zero on success, 0 when the counter or its frequency cannot be
 * read (or the timing state is missing or was never filled); then nothing is
 * stored, shown or logged. */
int WINAPI VLMeasureTiming(int isStart,
                           LARGE_INTEGER *frequency,
                           LARGE_INTEGER *startCount,
                           unsigned long *elapsedMicroseconds,
                           const char *caption,
                           const char *label);

#ifdef __cplusplus
}
#endif

#endif
