#pragma once

// What the host keeps of one decision of the plug-in: a copy taken during
// the callback, since the decision and its texts are the plug-in's and gone
// when the callback returns. A reported device also keeps the record that
// came with it.

#include <cstdint>
#include <string>
#include <vector>

#include "tools/player_record.h"

namespace host {

struct DecisionRecord {
    std::string plugin;  // the class ID of the plug-in that decided
    uint32_t route = 0;  // dwRoute: 1 driver route, 7 media-device-manager route
    uint32_t outcome = 0;
    uint32_t reason = 0;
    std::string reasonText;
    uint32_t detail = 0;
    uint32_t deviceNumber = 0;
    std::string devicePath, interfacePath, instanceId;  // ANSI, as the plug-in gave them
    std::string manufacturer, name, serial;
    bool hasPlayer = false;
    PlayerRecord player;
    // What the reason concerns, as the host found it in the process that ran
    // the pass: the folders VLPmsMan.dll is looked for in, in their order,
    // the candidates of the driver folder, or mswmdm.dll's path.
    std::vector<std::string> folders;
};

// The plug-in a table or JSON of decisions is about.
struct PluginIdentity {
    std::string classId;  // "{XXXXXXXX-...}"
    std::string name;     // the friendly name
    std::string file;     // the file its objects come from
    std::string version;  // that file's version, empty when it has none
};

}  // namespace host
