#pragma once

// What the device manager double serves, read from the scenario the rig left
// beside it, and the call log it appends to.

#include <windows.h>

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "sim/rig/scenario.h"

namespace mdmdouble {

// WMDM_DEVICE_TYPE_STORAGE
const DWORD kStorageType = 0x10;

struct DeviceConfig {
    int number = 0;
    DWORD type = kStorageType;
    std::string manufacturer, name;
    DWORD version = 0;
    bool hasFirmware = false, hasModel = false;
    std::string firmware, model;
    std::string propertyType = "bstr";
    std::string mtp = "fields";
    std::vector<uint8_t> dataset;  // the MTP DeviceInfo dataset served
    bool hasAnnounced = false, hasReturned = false;
    DWORD announced = 0, returned = 0;
    std::set<std::string> fail;
    // The device's section as written, which tells it from every other.
    std::string identity;
    // Made from identity: the same in every process and session for one and
    // the same scenario section.
    std::wstring canonicalName;
};

struct Config {
    std::vector<DWORD> protocols{2};
    uint32_t acceptSeed = 1;
    bool badProof = false;
    // A device the scenario no longer lists while a session reads it has
    // been pulled out: it answers no further call.
    bool surpriseRemoval = false;
    std::set<std::string> fail;
    std::vector<DeviceConfig> devices;

    bool lists(const DeviceConfig &device) const;
};

// The scenario as it stands now; an unreadable one serves the defaults, and
// says so in the call log. The file is parsed again only when it has changed
// since the last call. What is given back is shared, never copied, and stays
// as it is for as long as it is held, whatever the file does meanwhile.
std::shared_ptr<const Config> LoadConfig();

// The same without a word in the call log: for a look at what is listed now.
std::shared_ptr<const Config> CurrentConfig();

// Appends one line to the call log.
void LogCall(const std::string &line);

// Held by every live object of the double: while one is held, the call log
// stays open between lines.
class CallLogHold {
public:
    CallLogHold();
    ~CallLogHold();
    CallLogHold(const CallLogHold &) = delete;
    CallLogHold &operator=(const CallLogHold &) = delete;
};

}  // namespace mdmdouble
