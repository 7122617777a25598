/* Why a player was or was not reported: the plug-in's decision about every
 * device it looked at, and about every route that did not run, as the host
 * receives them through IProductExplanation::ExplainProducts.
 *
 * The record is a fixed contract like ProductInfo: its size comes first and
 * every offset is checked at compile time below. The reasons are stable
 * numbers: one per cause, never reused for another, each with the short
 * English text the record carries (the list at the end). Plain C so that C
 * and C++ hosts can include it. */
#ifndef MOSKA_ENUMERATION_PRODUCT_DECISION_H
#define MOSKA_ENUMERATION_PRODUCT_DECISION_H

#include "enumeration/product_info.h"

#ifdef __cplusplus
extern "C" {
#endif

/* dwOutcome: what became of the device, or of the route. */
#define PRODUCT_OUTCOME_REPORTED      1u /* the device went to the host's ProductCallback */
#define PRODUCT_OUTCOME_PASSED_OVER   2u /* the device was looked at and not reported */
#define PRODUCT_OUTCOME_ENDED_BY_HOST 3u /* the host's ProductCallback answered 0: the route ends here */
#define PRODUCT_OUTCOME_NOT_RUN       4u /* the route looked at no device */
#define PRODUCT_OUTCOME_CUT_SHORT     5u /* a failure ended the route before it had seen every device */

/* One decision. dwRoute is the dwConnection the route's records carry:
 * PRODUCT_CONNECTION_DRIVER (1) or PRODUCT_CONNECTION_MTP (7).
 *
 * What identifies the device depends on the route; a text that the route
 * does not know is empty, never null:
 * - driver route: dwDeviceNumber is the media service manager's device number
 *   (from 1), pszDevicePath the path the manager gives for it, and
 *   pszInterfacePath and pszInstanceId the player driver's device interface
 *   with that path. A device interface that no manager device names has
 *   dwDeviceNumber 0 and only the interface texts.
 * - media-device-manager route: dwDeviceNumber is the device's place in the
 *   device manager's enumeration (from 1); pszManufacturer, pszName (the
 *   model name) and pszSerialNumber are what the device manager and the
 *   device reported, as far as the route read them.
 * A decision about a whole route (outcomes 3 to 5) has dwDeviceNumber 0 and
 * empty texts.
 *
 * dwDetail is the value the reason comes with, as the list below says for
 * each reason (a manager's result, an HRESULT, a version), else 0.
 *
 * The record and its texts are the plug-in's and valid only during the
 * callback: copy what you keep. They never hold credentials or key material,
 * and nothing of one device appears in another device's decision. */
typedef struct ProductDecision {
    uint32_t cbSize; /* always 52 */
    uint32_t dwRoute;
    uint32_t dwOutcome;
    uint32_t dwReason;
    const char *pszReason; /* the reason's text from the list below */
    uint32_t dwDetail;
    uint32_t dwDeviceNumber;
    const char *pszDevicePath;
    const char *pszInterfacePath;
    const char *pszInstanceId;
    const char *pszManufacturer;
    const char *pszName;
    const char *pszSerialNumber;
} ProductDecision;

/* Called once per decision, on the thread that runs the pass, under the
 * contract of ProductCallback (product_info.h): it must return, and must not
 * call back into the plug-in. Some decisions come in the middle of the
 * device manager's enumeration or while its session opens. A reported
 * device's decision comes right after its record's ProductCallback returned;
 * a route's end comes last of its route's decisions: after the decision of
 * the device the host stopped at and, on the media-device-manager route,
 * after those of the players the route had kept to report later. */
typedef void(__stdcall *ProductDecisionCallback)(const ProductDecision *decision, uint32_t context);

/* The reasons: X(number, name, text). Where a reason comes with a detail,
 * the comment above it says which. */
#define PRODUCT_REASON_LIST(X)                                                                         \
    X(0, PRODUCT_REASON_REPORTED, "reported to the host")                                               \
    /* --- driver route: the route --- */                                                             \
    X(1, PRODUCT_REASON_DRIVER_NO_INTERFACE,                                                            \
      "no device interface of the player driver is present, so the media service manager was not loaded") \
    /* detail: the system error code */                                                               \
    X(2, PRODUCT_REASON_DRIVER_INTERFACES_SYSTEM_ERROR,                                                 \
      "the player driver's device interfaces could not be listed: SetupAPI failed")                     \
    X(3, PRODUCT_REASON_DRIVER_INTERFACES_FAILED,                                                       \
      "the player driver's device interfaces could not be listed: out of memory or a Configuration Manager failure") \
    X(4, PRODUCT_REASON_DRIVER_INTERFACES_NO_MEMORY,                                                    \
      "no memory to keep the list of the player driver's device interfaces")                            \
    /* detail: the bridge's result (134) */                                                           \
    X(5, PRODUCT_REASON_DRIVER_MANAGER_NOT_FOUND, "the media service manager VLPmsMan.dll could not be loaded") \
    /* detail: the bridge's result (151) */                                                           \
    X(6, PRODUCT_REASON_DRIVER_MANAGER_NO_ENTRY, "VLPmsMan.dll has no VLPmsManCommand1 entry point")     \
    /* detail: the manager's result */                                                                \
    X(7, PRODUCT_REASON_DRIVER_MANAGER_OPEN_FAILED, "the media service manager refused to open (command 1)") \
    /* detail: the manager's result */                                                                \
    X(8, PRODUCT_REASON_DRIVER_DEVICE_COUNT_FAILED,                                                     \
      "the media service manager could not tell how many devices it serves (command 3)")                \
    X(9, PRODUCT_REASON_DRIVER_ROUTE_NO_MEMORY,                                                         \
      "the driver route ran out of memory; the devices after this point were not looked at")            \
    X(10, PRODUCT_REASON_DRIVER_ROUTE_ERROR,                                                            \
      "the driver route ended on an error; the devices after this point were not looked at")            \
    /* --- driver route: a device --- */                                                              \
    /* detail: the manager's result */                                                                \
    X(11, PRODUCT_REASON_DRIVER_PATH_LENGTH_FAILED,                                                     \
      "the media service manager could not tell the length of the device's path (command 238)")         \
    /* detail: the length the manager gave */                                                         \
    X(12, PRODUCT_REASON_DRIVER_PATH_NOT_ALLOCATED,                                                     \
      "the length the media service manager gives for the device's path cannot be allocated")           \
    /* detail: the manager's result */                                                                \
    X(13, PRODUCT_REASON_DRIVER_PATH_FAILED,                                                            \
      "the media service manager could not hand over the device's path (command 238)")                  \
    /* detail: the length the manager gave the second time */                                         \
    X(14, PRODUCT_REASON_DRIVER_PATH_LONGER,                                                            \
      "the media service manager handed over a path longer than the length it had given")               \
    X(15, PRODUCT_REASON_DRIVER_PATH_NO_INTERFACE,                                                      \
      "no present device interface of the player driver has the device's path: unplugged, or the manager names another path") \
    X(16, PRODUCT_REASON_DRIVER_HARDWARE_ID_EMPTY,                                                      \
      "the device instance ID has fewer than two backslashes, so it gives no hardware ID")              \
    X(17, PRODUCT_REASON_DRIVER_HARDWARE_ID_UNKNOWN,                                                    \
      "the hardware ID is not one of the players the plug-in knows")                                   \
    /* detail: the manager's result */                                                                \
    X(18, PRODUCT_REASON_DRIVER_DEVICE_INFO_FAILED,                                                     \
      "the media service manager could not read the device's information (command 6)")                 \
    /* detail: the manager's result */                                                                \
    X(19, PRODUCT_REASON_DRIVER_UNIQUE_ID_FAILED,                                                       \
      "the media service manager could not read the device's unique ID (command 225)")                 \
    X(20, PRODUCT_REASON_DRIVER_LOOKUP_FAILED, "the product lookup for the device failed")              \
    X(21, PRODUCT_REASON_DRIVER_INTERFACE_NOT_SERVED,                                                   \
      "no media service manager device was joined to this device interface: none gave its path")        \
    X(22, PRODUCT_REASON_DRIVER_INTERFACE_SHADOWED,                                                     \
      "an earlier device interface has the same path, and only the first one is used")                 \
    /* --- driver route: reported, with something missing --- */                                     \
    X(23, PRODUCT_REASON_DRIVER_REPORTED_NO_SERIAL,                                                     \
      "reported without a serial number: no memory was left for its text")                             \
    X(24, PRODUCT_REASON_DRIVER_REPORTED_NO_PROGRAM_FILES,                                              \
      "reported with driver version 0.0.0: ProgramFilesDir could not be read")                         \
    X(25, PRODUCT_REASON_DRIVER_REPORTED_PROGRAM_FILES_UNNAMED,                                         \
      "reported with driver version 0.0.0: the Program Files folder's name does not contain \"Program Files\"") \
    X(26, PRODUCT_REASON_DRIVER_REPORTED_DRIVER_PATH_TOO_LONG,                                          \
      "reported with driver version 0.0.0: the driver file's path would be longer than 259 characters") \
    X(27, PRODUCT_REASON_DRIVER_REPORTED_NO_DRIVER_FILE,                                                \
      "reported with driver version 0.0.0: neither vlpdusb.sys nor vlpd1394.sys is in the driver folder") \
    X(28, PRODUCT_REASON_DRIVER_REPORTED_VERSION_NO_MEMORY,                                             \
      "reported with driver version 0.0.0: no memory for the driver file's version information")       \
    X(29, PRODUCT_REASON_DRIVER_REPORTED_VERSION_UNREADABLE,                                            \
      "reported with driver version 0.0.0: the driver file's version information could not be read")   \
    X(30, PRODUCT_REASON_DRIVER_REPORTED_NO_FIXED_VERSION,                                              \
      "reported with driver version 0.0.0: the driver file's version information has no fixed version") \
    /* --- driver route: the host's stop --- */                                                       \
    X(31, PRODUCT_REASON_DRIVER_ENDED_BY_HOST,                                                          \
      "the host answered 0 (stop): the driver route ends here, the media-device-manager route still runs") \
    /* --- media-device-manager route: the route --- */                                               \
    X(40, PRODUCT_REASON_MTP_WINDOWS_VERSION_UNKNOWN, "the Windows version could not be read")          \
    /* detail: the major version in the high 16 bits, the minor in the low */                         \
    X(41, PRODUCT_REASON_MTP_WINDOWS_TOO_OLD,                                                           \
      "the media-device-manager route needs Windows XP (5.1) or later")                                \
    X(42, PRODUCT_REASON_MTP_SYSTEM_FOLDER_UNKNOWN,                                                     \
      "the system folder could not be found, so mswmdm.dll could not be looked at")                    \
    X(43, PRODUCT_REASON_MTP_DEVICE_MANAGER_MISSING,                                                    \
      "the system folder has no mswmdm.dll with version information: Windows Media Device Manager is missing") \
    X(44, PRODUCT_REASON_MTP_DEVICE_MANAGER_NO_FIXED_VERSION,                                           \
      "mswmdm.dll's version information has no fixed version")                                         \
    /* detail: dwProductVersionMS of mswmdm.dll */                                                    \
    X(45, PRODUCT_REASON_MTP_DEVICE_MANAGER_TOO_OLD,                                                    \
      "Windows Media Device Manager 10 or later is needed")                                            \
    /* detail: E_OUTOFMEMORY when a call of the session's opening answered it, else 0 */              \
    X(46, PRODUCT_REASON_MTP_SESSION_NO_MEMORY, "no memory for a device manager session")               \
    /* detail: the HRESULT of CoCreateInstance */                                                     \
    X(47, PRODUCT_REASON_MTP_DEVICE_MANAGER_NOT_CREATED,                                                \
      "the device manager (CLSID_MediaDevMgr) could not be created")                                   \
    X(48, PRODUCT_REASON_MTP_CREDENTIALS_MISSING,                                                       \
      "the application credentials are not provisioned (moska_host credentials provision)")            \
    X(49, PRODUCT_REASON_MTP_CREDENTIALS_UNUSABLE,                                                      \
      "the provisioned application credentials cannot be read or have the wrong size")                 \
    /* detail: the HRESULT */                                                                         \
    X(50, PRODUCT_REASON_MTP_CERTIFICATE_REFUSED,                                                       \
      "the secure channel client refused the application certificate")                                 \
    /* detail: the HRESULT */                                                                         \
    X(51, PRODUCT_REASON_MTP_AUTHENTICATOR_REFUSED,                                                     \
      "the secure channel client refused the device manager's authenticator")                          \
    /* detail: the HRESULT of SACGetProtocols */                                                      \
    X(52, PRODUCT_REASON_MTP_PROTOCOLS_UNREADABLE,                                                      \
      "the device manager could not list its authentication protocols")                                \
    X(53, PRODUCT_REASON_MTP_NO_PROTOCOL, "the device manager lists no authentication protocol")        \
    /* detail: the HRESULT of the authentication */                                                   \
    X(54, PRODUCT_REASON_MTP_PROTOCOL_1_FIRST,                                                          \
      "the device manager lists protocol 1 first, and only the first is tried: protocol 1 is not supported") \
    /* detail: the protocol number */                                                                 \
    X(55, PRODUCT_REASON_MTP_PROTOCOL_UNKNOWN,                                                          \
      "the device manager lists an unknown authentication protocol first")                             \
    /* detail: the HRESULT of the authentication */                                                   \
    X(56, PRODUCT_REASON_MTP_AUTHENTICATION_REFUSED,                                                    \
      "the authentication with the device manager failed: one side refused the other's proof")        \
    /* detail: the HRESULT of QueryInterface */                                                       \
    X(57, PRODUCT_REASON_MTP_NO_DEVICE_MANAGER_INTERFACE,                                               \
      "the device manager gives no IWMDeviceManager after authentication")                             \
    /* detail: the HRESULT of QueryInterface */                                                       \
    X(58, PRODUCT_REASON_MTP_NO_DEVICE_MANAGER2, "the device manager has no IWMDeviceManager2")         \
    /* detail: the HRESULT of EnumDevices2 */                                                         \
    X(59, PRODUCT_REASON_MTP_DEVICE_LIST_FAILED, "the device manager could not list its devices")       \
    /* detail: the HRESULT of the enumerator's Next */                                                \
    X(60, PRODUCT_REASON_MTP_DEVICE_LIST_ENDED_BY_ERROR,                                                \
      "the device manager's device list ended with an error; later devices were not seen")             \
    X(61, PRODUCT_REASON_MTP_ROUTE_NO_MEMORY,                                                           \
      "the media-device-manager route ran out of memory; the devices after this point were not looked at") \
    /* --- media-device-manager route: a device --- */                                                \
    /* detail: the HRESULT of QueryInterface */                                                       \
    X(62, PRODUCT_REASON_MTP_NO_DEVICE3, "the device manager gives no IWMDMDevice3 for the device")     \
    /* detail: the HRESULT of GetType */                                                              \
    X(63, PRODUCT_REASON_MTP_TYPE_UNREADABLE, "the device manager could not tell the device's type")    \
    /* detail: the device's type bits */                                                              \
    X(64, PRODUCT_REASON_MTP_NOT_STORAGE,                                                               \
      "not a storage device (WMDM_DEVICE_TYPE_STORAGE is clear): a camera or another kind of device")   \
    /* detail: the HRESULT of GetProperty */                                                          \
    X(65, PRODUCT_REASON_MTP_NO_FIRMWARE_PROPERTY,                                                      \
      "the device manager has no WMDM/DeviceFirmwareVersion for the device")                           \
    X(66, PRODUCT_REASON_MTP_NOT_MAKER,                                                                 \
      "someone else's device: the manufacturer is not \"Vantrel Technology Ltd\"")                     \
    X(67, PRODUCT_REASON_MTP_NO_MODEL_NAME,                                                             \
      "the device names no model: neither WMDM/DeviceModelName nor its MTP device information has one") \
    X(68, PRODUCT_REASON_MTP_MODEL_UNKNOWN, "the model name is not one of the players the plug-in knows") \
    X(69, PRODUCT_REASON_MTP_NO_MODEL_ROW,                                                              \
      "the model passed the device list, but the route's model table has no row for it")               \
    /* --- media-device-manager route: reported, with something missing --- */                       \
    /* detail: the HRESULT of the request */                                                          \
    X(70, PRODUCT_REASON_MTP_REPORTED_DEVICE_INFO_FAILED,                                               \
      "reported without a serial number: the MTP GetDeviceInfo request failed")                        \
    X(71, PRODUCT_REASON_MTP_REPORTED_DEVICE_INFO_NO_MEMORY,                                            \
      "reported without a serial number: no memory for the MTP GetDeviceInfo request")                 \
    X(72, PRODUCT_REASON_MTP_REPORTED_DEVICE_INFO_MALFORMED,                                            \
      "reported without a serial number: the device's MTP device information is malformed or cut short") \
    X(73, PRODUCT_REASON_MTP_REPORTED_NO_SERIAL,                                                        \
      "reported without a serial number: the device's MTP device information has none")                \
    /* --- media-device-manager route: the host's stop --- */                                         \
    X(74, PRODUCT_REASON_MTP_ENDED_BY_HOST, "the host answered 0 (stop): the pass ends here") \
    /* --- media-device-manager route: the route, continued --- */                                    \
    X(75, PRODUCT_REASON_MTP_ROUTE_ERROR,                                                               \
      "the media-device-manager route ended on an error; the devices after this point were not looked at") \
    /* --- driver route: reported, with something missing, continued --- */                          \
    X(76, PRODUCT_REASON_DRIVER_REPORTED_DRIVER_FILE_UNVERSIONED,                                       \
      "reported with driver version 0.0.0: a driver file is in the driver folder but has no version information") \
    /* --- media-device-manager route: after the host's stop --- */                                  \
    X(77, PRODUCT_REASON_MTP_KEPT_AFTER_HOST_STOP,                                                      \
      "a player the route had kept, not reported because the host answered 0 (stop) for an earlier one") \
    /* --- media-device-manager route: the route, continued --- */                                    \
    X(78, PRODUCT_REASON_MTP_VERSION_CHECK_NO_MEMORY,                                                   \
      "no memory to read mswmdm.dll's version information, so the route did not run")                 \
    /* --- media-device-manager route: a device, continued --- */                                     \
    /* detail: the first character the conversion could not take (a Unicode code point) */          \
    X(79, PRODUCT_REASON_MTP_MODEL_NOT_CONVERTIBLE,                                                     \
      "the device's model name has a character the conversion to 8-bit text (the C runtime's locale) cannot take") \
    /* --- media-device-manager route: reported, with something missing, continued --- */            \
    /* detail: the first character the conversion could not take (a Unicode code point) */          \
    X(80, PRODUCT_REASON_MTP_REPORTED_SERIAL_NOT_CONVERTIBLE,                                           \
      "reported without a serial number: it has a character the conversion to 8-bit text (the C runtime's locale) cannot take")

#define PRODUCT_REASON_ENUMERATOR(number, name, text) name = number,
/* Every reason is followed by a comma; the last enumerator, which is no
 * reason, keeps the list free of a trailing one and the enum 32 bits wide. */
enum ProductReason {
    PRODUCT_REASON_LIST(PRODUCT_REASON_ENUMERATOR) PRODUCT_REASON_FORCE_32BIT = 0x7fffffff
};
#undef PRODUCT_REASON_ENUMERATOR

#if UINTPTR_MAX == 0xffffffffu
MOSKA_STATIC_ASSERT(sizeof(ProductDecision) == 52, "ProductDecision is 52 bytes");
MOSKA_STATIC_ASSERT(offsetof(ProductDecision, dwRoute) == 4, "dwRoute");
MOSKA_STATIC_ASSERT(offsetof(ProductDecision, dwOutcome) == 8, "dwOutcome");
MOSKA_STATIC_ASSERT(offsetof(ProductDecision, dwReason) == 12, "dwReason");
MOSKA_STATIC_ASSERT(offsetof(ProductDecision, pszReason) == 16, "pszReason");
MOSKA_STATIC_ASSERT(offsetof(ProductDecision, dwDetail) == 20, "dwDetail");
MOSKA_STATIC_ASSERT(offsetof(ProductDecision, dwDeviceNumber) == 24, "dwDeviceNumber");
MOSKA_STATIC_ASSERT(offsetof(ProductDecision, pszDevicePath) == 28, "pszDevicePath");
MOSKA_STATIC_ASSERT(offsetof(ProductDecision, pszInterfacePath) == 32, "pszInterfacePath");
MOSKA_STATIC_ASSERT(offsetof(ProductDecision, pszInstanceId) == 36, "pszInstanceId");
MOSKA_STATIC_ASSERT(offsetof(ProductDecision, pszManufacturer) == 40, "pszManufacturer");
MOSKA_STATIC_ASSERT(offsetof(ProductDecision, pszName) == 44, "pszName");
MOSKA_STATIC_ASSERT(offsetof(ProductDecision, pszSerialNumber) == 48, "pszSerialNumber");
#endif

#ifdef __cplusplus
}
#endif

#endif
