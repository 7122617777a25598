#pragma once

// The players a watch has told its host of, kept as copies of their records,
// and the difference between two looks at a route.

#include <cstddef>
#include <string>
#include <vector>

#include "enumeration/product_info.h"

namespace moska {

// One record of a pass, with its texts copied: it outlives the callback that
// handed it over.
class WatchedPlayer {
public:
    explicit WatchedPlayer(const ProductInfo &record);
    WatchedPlayer(const WatchedPlayer &other);
    WatchedPlayer &operator=(const WatchedPlayer &other);

    // Points into this object: valid while it lives unchanged.
    const ProductInfo &record() const { return record_; }
    // Alike when every field and every text is.
    bool operator==(const WatchedPlayer &other) const;

private:
    void point();

    ProductInfo record_;
    std::string name_, friendlyName_, serial_;
    bool hasName_, hasFriendlyName_, hasSerial_;
};

struct PlayerChanges {
    std::vector<WatchedPlayer> removed;  // in the order of the earlier look
    std::vector<WatchedPlayer> arrived;  // in the order of the later look
};

// Compares two looks at one route as collections: a player the later look
// holds as often as the earlier is unchanged, whatever the order.
PlayerChanges ComparePlayers(const std::vector<WatchedPlayer> &before, const std::vector<WatchedPlayer> &after);

}  // namespace moska
