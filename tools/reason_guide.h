#pragma once

// What the host tells a support engineer beside each reason of the plug-in
// (PRODUCT_REASON_LIST in enumeration/product_decision.h): one line of
// remedy, what the reason's detail is, so it can be named, and which
// folders the reason concerns. One row per reason, in the list's order.

#include <cstdint>

namespace host {

enum class DetailKind {
    None,           // the reason comes with no detail
    Hresult,        // an HRESULT
    SystemError,    // a system error code
    ManagerResult,  // a result of the media service manager or its bridge
    Count,          // a length or a number, in decimal
    VersionWord,    // a major.minor pair in the high and low 16 bits
    Bits,           // a set of flags, in hexadecimal
    Character,      // a Unicode code point, as U+XXXX
};

enum class Concerns {
    Nothing,
    ManagerFolders,  // the folders VLPmsMan.dll is looked for in
    DriverFolder,    // the folder the player driver files are looked for in
    DeviceManagerFile,  // mswmdm.dll in the system folder, whose version is checked
};

struct ReasonGuide {
    const char *remedy;  // empty for a reported device that lacks nothing
    DetailKind detail;
    Concerns concerns;
};

// The guide of a reason; a number the list does not have gets a remedy that
// says so.
const ReasonGuide &GuideFor(uint32_t reason);

// False when a reason of the list has no row of its own.
bool EveryReasonHasAGuide();

}  // namespace host
