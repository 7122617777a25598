/* Walks the present device interfaces of the player driver and hands each
 * one's device path (and device instance ID) to a callback.
 *
 * Exported from MOSKA.pid with C linkage, __stdcall and undecorated names, so
 * C and C++ programs of the device access library can use it as well. Walks
 * may overlap, on several threads or started from inside a callback: each
 * walk has work storage of its own while it runs. */
#ifndef MOSKA_DRIVER_ROUTE_DEVICE_PATH_FINDER_H
#define MOSKA_DRIVER_ROUTE_DEVICE_PATH_FINDER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Results of pdc_find2 and pdc_find_paths. */
#define PDC_FIND_COMPLETE    1  /* the walk ran to its end (no interface is a complete walk) */
#define PDC_FIND_FAILED      0  /* no callback (ERROR_INVALID_PARAMETER), out of memory
                                   (ERROR_NOT_ENOUGH_MEMORY), or the Configuration Manager failed */
#define PDC_FIND_SYSTEM_ERROR (-1) /* SetupAPI failed; GetLastError() tells why */

/* Both texts are NUL-terminated and valid only during the call. A callback
 * must return: no C++ exception, structured exception or longjmp out of it,
 * no end of its thread inside it. A structured-exception unwind over the walk
 * (msvcrt's longjmp is one) still gives back its storage and device list;
 * a thread that ends inside a callback keeps them until the process ends. */
typedef void(__stdcall *pdc_find2_callback)(void *context, const char *devicePath,
                                            const char *deviceInstanceId);
typedef void(__stdcall *pdc_find_paths_callback)(void *context, const char *devicePath);

/* One callback per present interface, in SetupAPI's enumeration order. */
int32_t __stdcall pdc_find2(pdc_find2_callback callback, void *context);

/* The path-only walk: skips an interface whose detail cannot be read. */
int32_t __stdcall pdc_find_paths(pdc_find_paths_callback callback, void *context);

#ifdef __cplusplus
}
#endif

#endif
