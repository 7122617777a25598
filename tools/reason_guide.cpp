#include "tools/reason_guide.h"

#include "enumeration/product_decision.h"

namespace host {
namespace {

struct Row {
    uint32_t reason;
    ReasonGuide guide;
};

const char kRestart[] = "restart the computer; if it stays, reinstall the maker's driver";
const char kAgain[] = "plug the player in again, or reinstall the maker's driver";
const char kMemory[] = "close other programs and run the pass again";
const char kNewerModel[] = "a model newer than this plug-in: check the plug-in's version against the model";
const char kReinstallDriver[] = "reinstall the maker's driver: the driver file is damaged or not the maker's";
const char kFirmware[] = "plug the player in again; if it stays, update the player's firmware";
const char kMediaPlayer[] = "install or repair Windows Media Player 10 or later (Windows Media Device Manager)";
const char kManagerService[] = "restart the computer; if it stays, reinstall the media software";
const char kConversion[] = "the player sent a character with no 8-bit form: update the player's firmware";
const char kProvision[] = "provision the maker's credentials again: moska_host credentials provision";

const DetailKind N = DetailKind::None;
const DetailKind H = DetailKind::Hresult;
const DetailKind M = DetailKind::ManagerResult;
const Concerns X = Concerns::Nothing;

const Row kRows[] = {
    {PRODUCT_REASON_REPORTED, {"", N, X}},
    {PRODUCT_REASON_DRIVER_NO_INTERFACE, {"plug the player in; if it is, reinstall the maker's driver", N, X}},
    {PRODUCT_REASON_DRIVER_INTERFACES_SYSTEM_ERROR,
     {kRestart, DetailKind::SystemError, X}},
    {PRODUCT_REASON_DRIVER_INTERFACES_FAILED, {kRestart, N, X}},
    {PRODUCT_REASON_DRIVER_INTERFACES_NO_MEMORY, {kMemory, N, X}},
    {PRODUCT_REASON_DRIVER_MANAGER_NOT_FOUND,
     {"explain --host-folder with the media software's folder; else reinstall it", M, Concerns::ManagerFolders}},
    {PRODUCT_REASON_DRIVER_MANAGER_NO_ENTRY,
     {"VLPmsMan.dll is damaged or another product's: reinstall the media software", M, Concerns::ManagerFolders}},
    {PRODUCT_REASON_DRIVER_MANAGER_OPEN_FAILED, {kManagerService, M, X}},
    {PRODUCT_REASON_DRIVER_DEVICE_COUNT_FAILED, {kManagerService, M, X}},
    {PRODUCT_REASON_DRIVER_ROUTE_NO_MEMORY, {kMemory, N, X}},
    {PRODUCT_REASON_DRIVER_ROUTE_ERROR, {"run the pass again; if it stays, reinstall the maker's driver", N, X}},
    {PRODUCT_REASON_DRIVER_PATH_LENGTH_FAILED, {kAgain, M, X}},
    {PRODUCT_REASON_DRIVER_PATH_NOT_ALLOCATED, {kAgain, DetailKind::Count, X}},
    {PRODUCT_REASON_DRIVER_PATH_FAILED, {kAgain, M, X}},
    {PRODUCT_REASON_DRIVER_PATH_LONGER, {kAgain, DetailKind::Count, X}},
    {PRODUCT_REASON_DRIVER_PATH_NO_INTERFACE, {kAgain, N, X}},
    {PRODUCT_REASON_DRIVER_HARDWARE_ID_EMPTY, {"reinstall the maker's driver: the instance ID is malformed", N, X}},
    {PRODUCT_REASON_DRIVER_HARDWARE_ID_UNKNOWN, {kNewerModel, N, X}},
    {PRODUCT_REASON_DRIVER_DEVICE_INFO_FAILED, {kAgain, M, X}},
    {PRODUCT_REASON_DRIVER_UNIQUE_ID_FAILED, {kAgain, M, X}},
    {PRODUCT_REASON_DRIVER_LOOKUP_FAILED, {kAgain, N, X}},
    {PRODUCT_REASON_DRIVER_INTERFACE_NOT_SERVED,
     {"restart the media software, or plug the player in again", N, X}},
    {PRODUCT_REASON_DRIVER_INTERFACE_SHADOWED, {"nothing to do: the first interface with the path is used", N, X}},
    {PRODUCT_REASON_DRIVER_REPORTED_NO_SERIAL, {kMemory, N, X}},
    {PRODUCT_REASON_DRIVER_REPORTED_NO_PROGRAM_FILES,
     {"repair ProgramFilesDir in HKLM\\Software\\Microsoft\\Windows\\CurrentVersion", N, X}},
    {PRODUCT_REASON_DRIVER_REPORTED_PROGRAM_FILES_UNNAMED,
     {"the driver is looked for below a folder named Program Files: install it there", N, X}},
    {PRODUCT_REASON_DRIVER_REPORTED_DRIVER_PATH_TOO_LONG,
     {"reinstall the maker's driver below a Program Files folder of a shorter path", N, X}},
    {PRODUCT_REASON_DRIVER_REPORTED_NO_DRIVER_FILE,
     {"reinstall the maker's driver: its files are not in the driver folder", N, Concerns::DriverFolder}},
    {PRODUCT_REASON_DRIVER_REPORTED_VERSION_NO_MEMORY, {kMemory, N, Concerns::DriverFolder}},
    {PRODUCT_REASON_DRIVER_REPORTED_VERSION_UNREADABLE, {kReinstallDriver, N, Concerns::DriverFolder}},
    {PRODUCT_REASON_DRIVER_REPORTED_NO_FIXED_VERSION, {kReinstallDriver, N, Concerns::DriverFolder}},
    {PRODUCT_REASON_DRIVER_ENDED_BY_HOST, {"nothing to do: the host stopped the driver route", N, X}},
    {PRODUCT_REASON_MTP_WINDOWS_VERSION_UNKNOWN, {"run the pass again: Windows did not tell its version", N, X}},
    {PRODUCT_REASON_MTP_WINDOWS_TOO_OLD, {"MTP players need Windows XP or later", DetailKind::VersionWord, X}},
    {PRODUCT_REASON_MTP_SYSTEM_FOLDER_UNKNOWN, {"repair Windows: its system folder cannot be found", N, X}},
    {PRODUCT_REASON_MTP_DEVICE_MANAGER_MISSING, {kMediaPlayer, N, Concerns::DeviceManagerFile}},
    {PRODUCT_REASON_MTP_DEVICE_MANAGER_NO_FIXED_VERSION, {kMediaPlayer, N, Concerns::DeviceManagerFile}},
    {PRODUCT_REASON_MTP_DEVICE_MANAGER_TOO_OLD,
     {kMediaPlayer, DetailKind::VersionWord, Concerns::DeviceManagerFile}},
    {PRODUCT_REASON_MTP_SESSION_NO_MEMORY, {kMemory, H, X}},
    {PRODUCT_REASON_MTP_DEVICE_MANAGER_NOT_CREATED, {kMediaPlayer, H, X}},
    {PRODUCT_REASON_MTP_CREDENTIALS_MISSING,
     {"run moska_host credentials provision (docs/credentials.md)", N, X}},
    {PRODUCT_REASON_MTP_CREDENTIALS_UNUSABLE,
     {"moska_host credentials remove, then provision them again", N, X}},
    {PRODUCT_REASON_MTP_CERTIFICATE_REFUSED, {kProvision, H, X}},
    {PRODUCT_REASON_MTP_AUTHENTICATOR_REFUSED, {kMediaPlayer, H, X}},
    {PRODUCT_REASON_MTP_PROTOCOLS_UNREADABLE, {kMediaPlayer, H, X}},
    {PRODUCT_REASON_MTP_NO_PROTOCOL, {kMediaPlayer, N, X}},
    {PRODUCT_REASON_MTP_PROTOCOL_1_FIRST, {kMediaPlayer, H, X}},
    {PRODUCT_REASON_MTP_PROTOCOL_UNKNOWN, {kMediaPlayer, DetailKind::Count, X}},
    {PRODUCT_REASON_MTP_AUTHENTICATION_REFUSED, {kProvision, H, X}},
    {PRODUCT_REASON_MTP_NO_DEVICE_MANAGER_INTERFACE, {kMediaPlayer, H, X}},
    {PRODUCT_REASON_MTP_NO_DEVICE_MANAGER2, {kMediaPlayer, H, X}},
    {PRODUCT_REASON_MTP_DEVICE_LIST_FAILED, {"restart the computer; if it stays, repair Windows Media Player", H, X}},
    {PRODUCT_REASON_MTP_DEVICE_LIST_ENDED_BY_ERROR, {"plug the players in again and run the pass again", H, X}},
    {PRODUCT_REASON_MTP_ROUTE_NO_MEMORY, {kMemory, N, X}},
    {PRODUCT_REASON_MTP_NO_DEVICE3, {"plug the player in again; if it stays, repair Windows Media Player", H, X}},
    {PRODUCT_REASON_MTP_TYPE_UNREADABLE, {"plug the player in again; if it stays, repair Windows Media Player", H, X}},
    {PRODUCT_REASON_MTP_NOT_STORAGE, {"nothing to do: not a player (a camera, a phone)", DetailKind::Bits, X}},
    {PRODUCT_REASON_MTP_NO_FIRMWARE_PROPERTY, {kFirmware, H, X}},
    {PRODUCT_REASON_MTP_NOT_MAKER, {"nothing to do: another maker's device", N, X}},
    {PRODUCT_REASON_MTP_NO_MODEL_NAME, {kFirmware, N, X}},
    {PRODUCT_REASON_MTP_MODEL_UNKNOWN, {kNewerModel, N, X}},
    {PRODUCT_REASON_MTP_NO_MODEL_ROW, {"a model newer than this plug-in's table: update the plug-in", N, X}},
    {PRODUCT_REASON_MTP_REPORTED_DEVICE_INFO_FAILED, {kFirmware, H, X}},
    {PRODUCT_REASON_MTP_REPORTED_DEVICE_INFO_NO_MEMORY, {kMemory, N, X}},
    {PRODUCT_REASON_MTP_REPORTED_DEVICE_INFO_MALFORMED, {kFirmware, N, X}},
    {PRODUCT_REASON_MTP_REPORTED_NO_SERIAL, {kFirmware, N, X}},
    {PRODUCT_REASON_MTP_ENDED_BY_HOST, {"nothing to do: the host stopped the pass", N, X}},
    {PRODUCT_REASON_MTP_ROUTE_ERROR, {"run the pass again; if it stays, repair Windows Media Player", N, X}},
    {PRODUCT_REASON_DRIVER_REPORTED_DRIVER_FILE_UNVERSIONED, {kReinstallDriver, N, Concerns::DriverFolder}},
    {PRODUCT_REASON_MTP_KEPT_AFTER_HOST_STOP, {"nothing to do: the host stopped the pass before this player", N, X}},
    {PRODUCT_REASON_MTP_VERSION_CHECK_NO_MEMORY, {kMemory, N, X}},
    {PRODUCT_REASON_MTP_MODEL_NOT_CONVERTIBLE, {kConversion, DetailKind::Character, X}},
    {PRODUCT_REASON_MTP_REPORTED_SERIAL_NOT_CONVERTIBLE, {kConversion, DetailKind::Character, X}},
};

const ReasonGuide kUnknown = {"a reason this host does not know: use a host as new as the plug-in", N, X};

}  // namespace

const ReasonGuide &GuideFor(uint32_t reason)
{
    for (const Row &row : kRows)
        if (row.reason == reason)
            return row.guide;
    return kUnknown;
}

bool EveryReasonHasAGuide()
{
    const uint32_t listed[] = {
#define PRODUCT_REASON_NUMBER(number, name, text) number,
        PRODUCT_REASON_LIST(PRODUCT_REASON_NUMBER)
#undef PRODUCT_REASON_NUMBER
    };
    for (uint32_t reason : listed)
        if (&GuideFor(reason) == &kUnknown)
            return false;
    return true;
}

}  // namespace host
