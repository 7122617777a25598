#include "enumeration/watched_player.h"

#include <cstring>

namespace moska {
namespace {

std::string Text(const char *text) { return text ? std::string(text) : std::string(); }

bool SameVersion(const ProductVersion &a, const ProductVersion &b)
{
    return a.cbSize == b.cbSize && a.dwMajor == b.dwMajor && a.dwMinor == b.dwMinor && a.dwBuild == b.dwBuild;
}

}  // namespace

WatchedPlayer::WatchedPlayer(const ProductInfo &record)
    : record_(record),
      name_(Text(record.pszProductName)),
      friendlyName_(Text(record.pszFriendlyName)),
      serial_(Text(record.pszSerialNumber)),
      hasName_(record.pszProductName != nullptr),
      hasFriendlyName_(record.pszFriendlyName != nullptr),
      hasSerial_(record.pszSerialNumber != nullptr)
{
    point();
}

WatchedPlayer::WatchedPlayer(const WatchedPlayer &other)
    : record_(other.record_),
      name_(other.name_),
      friendlyName_(other.friendlyName_),
      serial_(other.serial_),
      hasName_(other.hasName_),
      hasFriendlyName_(other.hasFriendlyName_),
      hasSerial_(other.hasSerial_)
{
    point();
}

WatchedPlayer &WatchedPlayer::operator=(const WatchedPlayer &other)
{
    record_ = other.record_;
    name_ = other.name_;
    friendlyName_ = other.friendlyName_;
    serial_ = other.serial_;
    hasName_ = other.hasName_;
    hasFriendlyName_ = other.hasFriendlyName_;
    hasSerial_ = other.hasSerial_;
    point();
    return *this;
}

void WatchedPlayer::point()
{
    record_.pszProductName = hasName_ ? name_.c_str() : nullptr;
    record_.pszFriendlyName = hasFriendlyName_ ? friendlyName_.c_str() : nullptr;
    record_.pszSerialNumber = hasSerial_ ? serial_.c_str() : nullptr;
}

bool WatchedPlayer::operator==(const WatchedPlayer &other) const
{
    const ProductInfo &a = record_, &b = other.record_;
    return a.cbSize == b.cbSize && std::memcmp(a.productCode, b.productCode, sizeof a.productCode) == 0 &&
           hasName_ == other.hasName_ && name_ == other.name_ && hasFriendlyName_ == other.hasFriendlyName_ &&
           friendlyName_ == other.friendlyName_ && hasSerial_ == other.hasSerial_ && serial_ == other.serial_ &&
           a.dwReserved1 == b.dwReserved1 && a.dwConnection == b.dwConnection &&
           SameVersion(a.firmwareVersion, b.firmwareVersion) && a.dwReserved2 == b.dwReserved2 &&
           SameVersion(a.driverVersion, b.driverVersion) && a.dwLanguage == b.dwLanguage;
}

PlayerChanges ComparePlayers(const std::vector<WatchedPlayer> &before, const std::vector<WatchedPlayer> &after)
{
    // A handful of players per route: pairing each with its first unpaired
    // equal costs nothing worth a hash.
    PlayerChanges changes;
    std::vector<bool> paired(after.size(), false);
    for (const WatchedPlayer &old : before) {
        bool found = false;
        for (size_t i = 0; i < after.size() && !found; ++i)
            if (!paired[i] && after[i] == old)
                paired[i] = found = true;
        if (!found)
            changes.removed.push_back(old);
    }
    for (size_t i = 0; i < after.size(); ++i)
        if (!paired[i])
            changes.arrived.push_back(after[i]);
    return changes;
}

}  // namespace moska
