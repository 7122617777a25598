/* The product record the plug-in hands to its host, and the host's callback.
 *
 * The layout is a contract with programs outside this system: hosts read the
 * fields at fixed offsets, so every offset is checked at compile time below.
 * Plain C so that C and C++ hosts can include it. */
#ifndef MOSKA_ENUMERATION_PRODUCT_INFO_H
#define MOSKA_ENUMERATION_PRODUCT_INFO_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ProductVersion {
    uint32_t cbSize; /* always 16 */
    uint32_t dwMajor;
    uint32_t dwMinor;
    uint32_t dwBuild;
} ProductVersion;

/* dwConnection values: which route found the player. */
#define PRODUCT_CONNECTION_DRIVER 1u /* the maker's USB or IEEE 1394 driver */
#define PRODUCT_CONNECTION_MTP    7u /* Windows Media Device Manager */

#define PRODUCT_RESERVED1 0x00010000u

typedef struct ProductInfo {
    uint32_t cbSize;            /* always 72 */
    uint8_t productCode[8];
    const char *pszProductName;
    const char *pszFriendlyName; /* the same text as pszProductName */
    const char *pszSerialNumber;
    uint32_t dwReserved1;       /* always PRODUCT_RESERVED1 */
    uint32_t dwConnection;
    ProductVersion firmwareVersion;
    uint32_t dwReserved2;       /* always 0 */
    ProductVersion driverVersion;
    uint32_t dwLanguage;        /* one-bit language mask, or 0 */
} ProductInfo;

/* Called once per recognised player, on the thread that runs the pass. The
 * record and its texts are valid only during the call: copy what you keep.
 * Return nonzero to go on, zero to stop. __stdcall (the callee removes its
 * arguments) in every Windows compiler: a keyword in the Windows SDK's, a
 * predefined macro in mingw's; this header never defines it.
 *
 * What a callback may do (this one and ProductDecisionCallback): copy, count,
 * print, decide whether to go on. It must return to the plug-in: it must not
 * throw (a C++ exception of a g++ host ends the process; one of a host built
 * with the Windows SDK's compiler is a structured exception, which the pass
 * survives, see below), must not longjmp, and must not call back into the
 * plug-in (no pass, no release of the object running the pass) before it
 * returns. Should a structured exception unwind through the pass all the
 * same, the pass gives back what it holds on the way: the media service
 * manager is closed and unloaded, the device manager session closed and the
 * thread's COM initialisation undone; only memory of that pass is lost.
 * That clean-up runs inside the unwind: an exception raised again while it
 * runs (by the media service manager, the device manager or COM) ends it
 * there, and the host's handler gets that exception instead. What the
 * clean-up had not yet given back then stays: VLPmsMan.dll loaded with its
 * session open, or the device manager objects not yet released and the
 * thread in the single-threaded apartment the pass entered (a later
 * CoInitializeEx for the multithreaded one fails with RPC_E_CHANGED_MODE).
 * Later passes still run. */
typedef int32_t(__stdcall *ProductCallback)(const ProductInfo *info, uint32_t context);

#if defined(__cplusplus)
#define MOSKA_STATIC_ASSERT(condition, message) static_assert(condition, message)
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#define MOSKA_STATIC_ASSERT(condition, message) _Static_assert(condition, message)
#else
/* C99 has no static assertion: a false condition gives an array of negative
 * size instead. Only declarations, all of one type, so they may repeat. */
#define MOSKA_STATIC_ASSERT(condition, message) extern char moska_static_assert[(condition) ? 1 : -1]
#endif

#if UINTPTR_MAX == 0xffffffffu
MOSKA_STATIC_ASSERT(sizeof(ProductVersion) == 16, "ProductVersion is 16 bytes");
MOSKA_STATIC_ASSERT(offsetof(ProductVersion, dwMajor) == 4, "dwMajor");
MOSKA_STATIC_ASSERT(offsetof(ProductVersion, dwMinor) == 8, "dwMinor");
MOSKA_STATIC_ASSERT(offsetof(ProductVersion, dwBuild) == 12, "dwBuild");
MOSKA_STATIC_ASSERT(sizeof(ProductInfo) == 72, "ProductInfo is 72 bytes");
MOSKA_STATIC_ASSERT(offsetof(ProductInfo, productCode) == 4, "productCode");
MOSKA_STATIC_ASSERT(offsetof(ProductInfo, pszProductName) == 12, "pszProductName");
MOSKA_STATIC_ASSERT(offsetof(ProductInfo, pszFriendlyName) == 16, "pszFriendlyName");
MOSKA_STATIC_ASSERT(offsetof(ProductInfo, pszSerialNumber) == 20, "pszSerialNumber");
MOSKA_STATIC_ASSERT(offsetof(ProductInfo, dwReserved1) == 24, "dwReserved1");
MOSKA_STATIC_ASSERT(offsetof(ProductInfo, dwConnection) == 28, "dwConnection");
MOSKA_STATIC_ASSERT(offsetof(ProductInfo, firmwareVersion) == 32, "firmwareVersion");
MOSKA_STATIC_ASSERT(offsetof(ProductInfo, dwReserved2) == 48, "dwReserved2");
MOSKA_STATIC_ASSERT(offsetof(ProductInfo, driverVersion) == 52, "driverVersion");
MOSKA_STATIC_ASSERT(offsetof(ProductInfo, dwLanguage) == 68, "dwLanguage");
#endif

#ifdef __cplusplus
}
#endif

#endif
