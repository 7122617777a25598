#pragma once

// What the routes tell about the devices they look at, at the places where
// they report a device, pass one over or stop. The pass hands the routes an
// observer; when nobody asks why, that is the silent one, whose calls do
// nothing, so the routes keep one copy of every rule and cost what they cost.
//
// A device's decision is built up in the order the route learns things:
// BeginDevice, then what identifies the device (DevicePath, Interface,
// DeviceIdentity), perhaps a Caveat (something a reported record lacks), and
// last PassedOver or Reported. A route that keeps devices to report them
// later (the media-device-manager route) parks each one with Keep and picks
// it up again with Resume. Nothing of one device survives into the next.
//
// Every call is noexcept: an observer never changes how a route ends.

#include <cstddef>
#include <cstdint>

#include "enumeration/product_decision.h"

namespace moska {

const uint32_t kDriverRoute = PRODUCT_CONNECTION_DRIVER;
const uint32_t kMtpRoute = PRODUCT_CONNECTION_MTP;

class RouteObserver {
public:
    virtual ~RouteObserver() = default;

    // False for the silent observer: work done only to explain (a text
    // converted, an extra registry look-up) is skipped when nobody asks.
    virtual bool active() const noexcept { return false; }

    virtual void RouteNotRun(uint32_t /*route*/, uint32_t /*reason*/, uint32_t /*detail*/ = 0) noexcept {}
    virtual void RouteCutShort(uint32_t /*route*/, uint32_t /*reason*/, uint32_t /*detail*/ = 0) noexcept {}
    virtual void RouteEndedByHost(uint32_t /*route*/, uint32_t /*reason*/) noexcept {}

    // number: the manager's device number, the place in the device manager's
    // enumeration, or 0 for a device interface no manager device names and
    // for a device the device manager was asked for by name.
    virtual void BeginDevice(uint32_t /*route*/, uint32_t /*number*/) noexcept {}
    virtual void DevicePath(const char * /*path*/) noexcept {}
    virtual void Interface(const char * /*path*/, const char * /*instanceId*/) noexcept {}
    virtual void DeviceIdentity(const char * /*manufacturer*/, const char * /*name*/,
                                const char * /*serial*/) noexcept {}
    // The device manager's canonical name of a device, read only for an
    // observer that wants it (a watch matching the device manager's messages
    // to the players it told of): it costs a call per device.
    virtual bool wantsCanonicalNames() const noexcept { return false; }
    virtual void CanonicalName(const wchar_t * /*name*/) noexcept {}
    // The first caveat of a device is the one its report carries.
    virtual void Caveat(uint32_t /*reason*/, uint32_t /*detail*/ = 0) noexcept {}
    virtual void PassedOver(uint32_t /*reason*/, uint32_t /*detail*/ = 0) noexcept {}
    virtual void Reported() noexcept {}
    virtual void Keep(size_t /*index*/) noexcept {}
    virtual void Resume(size_t /*index*/) noexcept {}
};

// The observer of a pass nobody asked about.
inline RouteObserver &SilentObserver()
{
    static RouteObserver silent;
    return silent;
}

}  // namespace moska
