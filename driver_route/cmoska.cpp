/*
 * Recognises a device by its hardware ID and completes that ID's record with what the device
 * reports. The constructor builds a table from fixed rows of ID, name and code; a lookup finds the
 * entry, asks the bridge for the device information and the unique ID, then adds the driver
 * version. The result is a pointer into the table, so two devices with the same hardware ID share
 * one record and the later lookup overwrites the earlier. A lookup that gives up returns null and
 * tells the observer why.
 */
#include "driver_route/cmoska.h"

#include <cstdlib>
#include <cstring>

#include "driver_route/device_replies.h"

namespace moska {
namespace {

struct ProductRow {
    const char *hardwareId;
    const char *name;
    uint8_t code[8];
};

// Hardware IDs as the driver package writes them; looked up without regard
// to case.
const ProductRow kProducts[] = {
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
static_assert(sizeof kProducts / sizeof kProducts[0] == 12, "twelve hardware IDs");

// The copy comes from malloc, so it must go back through free, as the destructor and the next
// lookup do; null when memory runs out.
char *CopyText(const char *text)
{
    size_t n = std::strlen(text) + 1;
    char *copy = static_cast<char *>(std::malloc(n));
    if (copy)
        std::memcpy(copy, text, n);
    return copy;
}

}  // namespace

CMOSKA::CMOSKA()
{
    ProductEntry entry;  // the language probe runs once, here
    for (const ProductRow &row : kProducts) {
        // strncpy writes no terminator when the name fills the space it is given, hence the forced
        // NUL in the last byte.
        std::strncpy(entry.name, row.name, sizeof entry.name - 1);
        entry.name[sizeof entry.name - 1] = '\0';
        const uint8_t *c = row.code;
        entry.setProductCode(c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7]);
        // Keys that differ only in letter case count as equal here, and emplace would keep the
        // first of them.
        table_.emplace(row.hardwareId, entry);
    }
}

CMOSKA::~CMOSKA()
{
    for (auto &item : table_)
        std::free(const_cast<char *>(item.second.info.pszSerialNumber));
}

ProductInfo *CMOSKA::getProductInfo(int32_t n, CPmsManBridge &bridge, std::string hardwareId,
                                    RouteObserver &observer)
{
    auto found = table_.find(hardwareId);
    if (found == table_.end()) {
        observer.PassedOver(hardwareId.empty() ? PRODUCT_REASON_DRIVER_HARDWARE_ID_EMPTY
                                               : PRODUCT_REASON_DRIVER_HARDWARE_ID_UNKNOWN);
        return nullptr;
    }
    ProductEntry &entry = found->second;
    ProductInfo &info = entry.info;
    try {
        uint8_t block[kDeviceInfoBlockSize] = {};
        if (int32_t r = bridge.GetDeviceInfo(n, block)) {
            observer.PassedOver(PRODUCT_REASON_DRIVER_DEVICE_INFO_FAILED, static_cast<uint32_t>(r));
            return nullptr;
        }
        // The name pointers are set at lookup because the constructor copies its entry into the
        // map: they have to point into the map's own copy, whose address stays fixed while the
        // table lives.
        info.pszProductName = entry.name;
        info.pszFriendlyName = entry.name;
        FirmwareVersion fw = FirmwareFromDeviceInfo(block);
        info.firmwareVersion.dwMajor = fw.major;
        info.firmwareVersion.dwMinor = fw.minor;
        info.firmwareVersion.dwBuild = fw.build;
        info.dwConnection = PRODUCT_CONNECTION_DRIVER;

        uint8_t id[kUniqueIdSize] = {};
        if (int32_t r = bridge.GetUniqueId(n, id)) {
            observer.PassedOver(PRODUCT_REASON_DRIVER_UNIQUE_ID_FAILED, static_cast<uint32_t>(r));
            return nullptr;
        }
        char text[kUniqueIdTextSize];
        FormatUniqueId(id, text);
        // The text of the previous lookup is freed first, so a serial pointer kept from it dangles
        // from here on. If the copy fails, the record is still returned, with a null serial and a
        // caveat.
        std::free(const_cast<char *>(info.pszSerialNumber));
        info.pszSerialNumber = CopyText(text);
        if (!info.pszSerialNumber)
            observer.Caveat(PRODUCT_REASON_DRIVER_REPORTED_NO_SERIAL);

        getDriverVersion(info.driverVersion, observer);
        info.dwReserved1 = PRODUCT_RESERVED1;
        return &info;
    } catch (const char *) {
        observer.PassedOver(PRODUCT_REASON_DRIVER_LOOKUP_FAILED);
        return nullptr;
    }
}

}  // namespace moska
