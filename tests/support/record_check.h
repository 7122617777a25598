// Checks of one record as a host receives it, for the runs where players come
// and go under concurrent passes: is it well formed, and is it a player the
// scenario held at some moment? The record is valid only during the callback,
// so both checks run there and what is kept is a copy.
#pragma once

#include <cctype>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "enumeration/product_decision.h"
#include "enumeration/product_info.h"
#include "tests/support/model_tables.h"

namespace moskatest {

// A record copied out of the callback, its texts beside it.
struct KeptRecord {
    ProductInfo record{};  // text pointers cleared
    std::string name, serial;

    explicit KeptRecord(const ProductInfo &info)
        : record(info), name(info.pszProductName ? info.pszProductName : ""),
          serial(info.pszSerialNumber ? info.pszSerialNumber : "")
    {
        record.pszProductName = record.pszFriendlyName = record.pszSerialNumber = nullptr;
    }

    bool operator==(const KeptRecord &other) const
    {
        return std::memcmp(&record, &other.record, sizeof record) == 0 && name == other.name &&
               serial == other.serial;
    }
};

namespace detail {

inline bool SameVersion(const ProductVersion &v, uint32_t major, uint32_t minor, uint32_t build)
{
    return v.dwMajor == major && v.dwMinor == minor && v.dwBuild == build;
}

inline bool IsDriverSerial(const char *text)
{
    if (!text || std::strlen(text) != 32)
        return false;
    for (const char *p = text; *p; ++p)
        if (!std::isdigit(static_cast<unsigned char>(*p)) && !(*p >= 'a' && *p <= 'f'))
            return false;
    return true;
}

// What the device list holds: at most 259 characters, no control codes.
inline bool IsMtpSerial(const char *text)
{
    if (!text || std::strlen(text) > 259)
        return false;
    for (const char *p = text; *p; ++p)
        if (static_cast<unsigned char>(*p) < 0x20)
            return false;
    return true;
}

inline bool IsLanguageFlag(uint32_t flag) { return (flag & (flag - 1)) == 0 && flag <= 0x40000; }

}  // namespace detail

// Why the record is not one the host may be handed; empty when it is.
inline std::string Malformation(const ProductInfo *info)
{
    if (!info)
        return "null record";
    if (info->cbSize != sizeof(ProductInfo))
        return "cbSize " + std::to_string(info->cbSize);
    if (info->firmwareVersion.cbSize != sizeof(ProductVersion) || info->driverVersion.cbSize != sizeof(ProductVersion))
        return "version cbSize";
    if (info->dwReserved1 != PRODUCT_RESERVED1 || info->dwReserved2 != 0)
        return "reserved fields";
    if (!info->pszProductName || !info->pszFriendlyName || std::strcmp(info->pszProductName, info->pszFriendlyName) != 0)
        return "names differ";
    if (!IsTableModel(info->dwConnection, info->pszProductName, info->productCode))
        return "model not of the route's table: " + std::string(info->pszProductName);
    if (info->dwConnection == PRODUCT_CONNECTION_DRIVER) {
        if (!detail::IsDriverSerial(info->pszSerialNumber))
            return "driver serial not 32 lowercase hexadecimal digits";
        if (!detail::IsLanguageFlag(info->dwLanguage))
            return "language not one flag";
    } else {
        if (!detail::IsMtpSerial(info->pszSerialNumber))
            return "device serial text";
        if (!detail::SameVersion(info->driverVersion, 0, 0, 0) || info->dwLanguage != 0)
            return "driver version or language on the device manager route";
    }
    return "";
}

// Why a decision is not one the host may be handed; empty when it is.
inline std::string DecisionMalformation(const ProductDecision *d)
{
    if (!d)
        return "null decision";
    if (d->cbSize != sizeof(ProductDecision))
        return "decision cbSize " + std::to_string(d->cbSize);
    if (d->dwRoute != PRODUCT_CONNECTION_DRIVER && d->dwRoute != PRODUCT_CONNECTION_MTP)
        return "decision route " + std::to_string(d->dwRoute);
    if (d->dwOutcome < PRODUCT_OUTCOME_REPORTED || d->dwOutcome > PRODUCT_OUTCOME_CUT_SHORT)
        return "decision outcome " + std::to_string(d->dwOutcome);
    if (!d->pszReason || !*d->pszReason || !d->pszDevicePath || !d->pszInterfacePath || !d->pszInstanceId ||
        !d->pszManufacturer || !d->pszName || !d->pszSerialNumber)
        return "decision text missing (reason " + std::to_string(d->dwReason) + ")";
    return "";
}

// The players a scenario holds, as their records say: learnt from a pass
// over the whole scenario before anything comes or goes, then asked from any
// thread. No lock: nothing is added once the threads ask, and a lock taken
// in every callback would be one more thing the passes contend for.
class HeldPlayers {
public:
    void Add(const KeptRecord &player)
    {
        if (!Holds(player))
            players_.push_back(player);
    }
    bool Holds(const KeptRecord &seen) const
    {
        for (const KeptRecord &p : players_)
            if (p == seen)
                return true;
        return false;
    }
    size_t Count(uint32_t connection) const
    {
        size_t n = 0;
        for (const KeptRecord &p : players_)
            n += p.record.dwConnection == connection;
        return n;
    }

private:
    std::vector<KeptRecord> players_;
};

}  // namespace moskatest
