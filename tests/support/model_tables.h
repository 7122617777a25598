// The models a record may name: the driver route's twelve hardware IDs and
// the media-device-manager route's ten model rows, written out here as the
// host's vocabulary rather than taken from the plug-in, so that a record is
// checked against what it must say and not against what the code says.
#pragma once

#include <cstdint>
#include <cstring>

#include "enumeration/product_info.h"

namespace moskatest {

struct DriverModelRow {
    const char *hardwareId;
    const char *name;
    uint8_t code[8];
};

inline constexpr DriverModelRow kDriverModels[] = {
    {"USB\\VID_0f3a&PID_4100", "ORVEN Cantor 2", {2, 2, 0, 2, 0, 0, 0, 83}},
    {"1394\\VANTREL_TECHNOLOGY_LTD.&ORVEN_CANTOR_3", "ORVEN Cantor 3", {2, 0, 0, 0, 0, 0, 0, 211}},
    {"USB\\VID_0f3a&PID_4101", "ORVEN Cantor 3", {2, 0, 0, 0, 0, 0, 0, 211}},
    {"1394\\VANTREL_TECHNOLOGY_LTD.&ORVEN_CANTOR_LUMO", "ORVEN Cantor Lumo", {2, 1, 0, 0, 0, 0, 0, 118}},
    {"USB\\VID_0f3a&PID_4108", "ORVEN Cantor Lumo", {2, 1, 0, 0, 0, 0, 0, 118}},
    {"USB\\VID_0f3a&PID_410B", "ORVEN Cantor Lumo USB2.0", {2, 4, 0, 2, 0, 0, 0, 78}},
    {"USB\\VID_0f3a&PID_4109", "ORVEN Cantor Lumo RZ", {2, 27, 0, 2, 0, 0, 0, 0}},
    {"USB\\VID_0f3a&PID_4110", "ORVEN Cantor Lumo Brio", {2, 29, 0, 2, 0, 0, 0, 29}},
    {"USB\\VID_0f3a&PID_411B", "Vantrel Lumo Mira", {2, 38, 0, 2, 0, 0, 0, 115}},
    {"USB\\VID_0f3a&PID_411E", "Vantrel Lumo Arden", {2, 46, 0, 2, 0, 0, 0, 30}},
    {"USB\\VID_0f3a&PID_411D", "Vantrel Lumo", {2, 38, 0, 2, 0, 0, 1, 229}},
    {"USB\\VID_0f3a&PID_4136", "Vantrel Lumo Corso", {2, 50, 0, 2, 0, 0, 0, 254}},
};

struct MtpModelRow {
    const char *matchName;
    const char *reportedName;
    uint8_t code[8];
};

inline constexpr MtpModelRow kMtpModels[] = {
    {"Vantrel Lumo Arden", "Vantrel Lumo Arden", {2, 46, 0, 2, 0, 0, 0, 30}},
    {"Vantrel Lumo Tessel", "Vantrel Lumo Tessel", {2, 51, 0, 2, 0, 0, 0, 91}},
    {"Vantrel Lumo Corso", "Vantrel Lumo Corso", {2, 50, 0, 2, 0, 0, 0, 254}},
    {"Vantrel Lumo Mira", "Vantrel Lumo Mira", {2, 38, 0, 2, 0, 0, 0, 115}},
    {"Vantrel Lumo ArdenHalo", "Lumo ArdenHalo", {2, 53, 0, 2, 0, 0, 0, 70}},
    {"ORVEN Cantor Lumo Brio", "ORVEN Cantor Lumo Brio", {2, 29, 0, 2, 0, 0, 0, 29}},
    {"Vantrel Lumo Corso Halo", "Lumo Corso Halo", {2, 55, 0, 2, 0, 0, 0, 77}},
    {"Vantrel Lumo Tessel:K", "Vantrel Lumo Tessel:K", {2, 57, 0, 2, 0, 0, 0, 61}},
    {"Vantrel LUMO Tessel:K (KLM-TR0417)", "Vantrel LUMO Tessel:K (KLM-TR0417)", {2, 63, 0, 2, 0, 0, 0, 32}},
    {"Vantrel LUMO Tessel R", "LUMO Tessel R", {2, 65, 0, 2, 0, 0, 0, 145}},
};

// True when name and code bytes are one row of the route's table.
inline bool IsTableModel(uint32_t connection, const char *name, const uint8_t (&code)[8])
{
    if (!name)
        return false;
    if (connection == PRODUCT_CONNECTION_DRIVER) {
        for (const DriverModelRow &row : kDriverModels)
            if (std::strcmp(row.name, name) == 0 && std::memcmp(row.code, code, 8) == 0)
                return true;
    } else if (connection == PRODUCT_CONNECTION_MTP) {
        for (const MtpModelRow &row : kMtpModels)
            if (std::strcmp(row.reportedName, name) == 0 && std::memcmp(row.code, code, 8) == 0)
                return true;
    }
    return false;
}

}  // namespace moskatest
