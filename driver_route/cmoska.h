#pragma once

#include <map>
#include <string>

#include "driver_route/hardware_id_order.h"
#include "driver_route/pms_man_bridge.h"
#include "driver_route/product_entry.h"
#include "enumeration/route_observer.h"

namespace moska {

// The driver route's product recogniser: the twelve known hardware IDs, each
// with its model's record. One per pass; records point into it and are
// valid until the next lookup of the same model or its destruction.
class CMOSKA {
public:
    CMOSKA();
    virtual ~CMOSKA();
    CMOSKA(const CMOSKA &) = delete;
    CMOSKA &operator=(const CMOSKA &) = delete;

    // The record of device n (numbered as the manager numbers it), completed
    // with what the manager reports for it, or null when the hardware ID is
    // not known or the device's details cannot be read; the observer learns
    // which, or what the record lacks.
    ProductInfo *getProductInfo(int32_t n, CPmsManBridge &bridge, std::string hardwareId,
                                RouteObserver &observer = SilentObserver());

    // The player driver file's version into out (major, minor, build; its
    // cbSize untouched); 0.0.0 when no driver file can be read, and the
    // observer learns why. Never fails.
    void getDriverVersion(ProductVersion &out, RouteObserver &observer = SilentObserver());

private:
    std::map<std::string, ProductEntry, HardwareIdLess> table_;
};

}  // namespace moska
