#pragma once

// What the host keeps of one reported player: a copy of the plug-in's record,
// taken during the callback, since the record and its texts belong to the
// plug-in and are gone when the callback returns.

#include <cstdint>
#include <string>

namespace host {

struct PlayerVersion {
    uint32_t major = 0, minor = 0, build = 0;
};

struct PlayerRecord {
    uint32_t connection = 0;  // dwConnection: 1 driver route, 7 media-device-manager route
    std::string model;        // pszProductName, in the system's ANSI code page
    uint8_t productCode[8] = {};
    std::string serial;       // pszSerialNumber, ANSI
    PlayerVersion firmware;
    PlayerVersion driver;
    uint32_t language = 0;
};

// "driver", "mtp" or "connection N" for a value the host does not know.
std::string RouteName(uint32_t connection);

}  // namespace host
