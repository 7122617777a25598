#pragma once

// The observer of a pass someone asked about: it turns what the routes tell
// into one ProductDecision per device (and per route that did not run or was
// ended) and hands each to the host's decision callback.

#include <cstdint>
#include <string>
#include <vector>

#include "enumeration/product_decision.h"
#include "enumeration/route_observer.h"

namespace moska {

// The text of a reason from the list in product_decision.h; an empty text
// for a number the list does not have.
const char *ProductReasonText(uint32_t reason);

class DecisionReport final : public RouteObserver {
public:
    DecisionReport(ProductDecisionCallback callback, uint32_t context) : callback_(callback), context_(context) {}

    bool active() const noexcept override { return true; }

    void RouteNotRun(uint32_t route, uint32_t reason, uint32_t detail) noexcept override;
    void RouteCutShort(uint32_t route, uint32_t reason, uint32_t detail) noexcept override;
    void RouteEndedByHost(uint32_t route, uint32_t reason) noexcept override;

    void BeginDevice(uint32_t route, uint32_t number) noexcept override;
    void DevicePath(const char *path) noexcept override;
    void Interface(const char *path, const char *instanceId) noexcept override;
    void DeviceIdentity(const char *manufacturer, const char *name, const char *serial) noexcept override;
    void Caveat(uint32_t reason, uint32_t detail) noexcept override;
    void PassedOver(uint32_t reason, uint32_t detail) noexcept override;
    void Reported() noexcept override;
    void Keep(size_t index) noexcept override;
    void Resume(size_t index) noexcept override;

private:
    // What the route has told about the device it is looking at.
    struct Device {
        uint32_t route = 0;
        uint32_t number = 0;
        std::string devicePath, interfacePath, instanceId;
        std::string manufacturer, name, serial;
        bool hasCaveat = false;
        uint32_t caveat = 0;
        uint32_t caveatDetail = 0;
    };

    // Hands one decision to the host, then forgets the device, so nothing
    // of it can reach the next decision.
    void Emit(const Device &device, uint32_t outcome, uint32_t reason, uint32_t detail) noexcept;
    void EmitDevice(uint32_t outcome, uint32_t reason, uint32_t detail) noexcept;
    // A decision about a whole route, naming no device.
    void EmitRoute(uint32_t route, uint32_t outcome, uint32_t reason, uint32_t detail) noexcept;

    ProductDecisionCallback callback_;
    uint32_t context_;
    Device current_;
    std::vector<Device> kept_;
};

}  // namespace moska
