#include "enumeration/driver_route.h"

#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "driver_route/cmoska.h"
#include "driver_route/pms_man_bridge.h"
#include "enumeration/device_key.h"
#include "enumeration/device_path_match.h"
#include "enumeration/hardware_id_key.h"
#include "platform/unwind_guard.h"

namespace moska {
namespace {

// Ends the manager session however the route ends: queries, close, unload;
// also when a host's structured exception unwinds over the route.
class ManagerSession {
public:
    explicit ManagerSession(CPmsManBridge &bridge) : bridge_(bridge), unwind_(&End, &bridge) {}
    ~ManagerSession() { End(&bridge_); }
    ManagerSession(const ManagerSession &) = delete;
    ManagerSession &operator=(const ManagerSession &) = delete;

private:
    static void End(void *bridge)
    {
        CPmsManBridge &b = *static_cast<CPmsManBridge *>(bridge);
        b.EndQueries();
        b.Close();
        b.Unload();
    }

    CPmsManBridge &bridge_;
    UnwindGuard unwind_;
};

// The device path of manager device n, or an empty pointer when it cannot be
// read. The buffer holds the reported length plus the terminator; a length
// that cannot be allocated (or wraps when the terminator is added), or a
// second answer longer than the buffer, skips the device rather than
// leaving a short buffer.
std::unique_ptr<char[]> ReadDevicePath(CPmsManBridge &bridge, int32_t n, RouteObserver &observer)
{
    uint32_t length = 0;
    if (int32_t r = bridge.GetDevicePath(n, &length, nullptr)) {
        observer.PassedOver(PRODUCT_REASON_DRIVER_PATH_LENGTH_FAILED, static_cast<uint32_t>(r));
        return nullptr;
    }
    if (length == UINT32_MAX) {
        observer.PassedOver(PRODUCT_REASON_DRIVER_PATH_NOT_ALLOCATED, length);
        return nullptr;
    }
    const uint32_t allocated = length;
    std::unique_ptr<char[]> path(new (std::nothrow) char[static_cast<size_t>(allocated) + 1]);
    if (!path) {
        observer.PassedOver(PRODUCT_REASON_DRIVER_PATH_NOT_ALLOCATED, length);
        return nullptr;
    }
    if (int32_t r = bridge.GetDevicePath(n, &length, path.get())) {
        observer.PassedOver(PRODUCT_REASON_DRIVER_PATH_FAILED, static_cast<uint32_t>(r));
        return nullptr;
    }
    if (length > allocated) {
        observer.PassedOver(PRODUCT_REASON_DRIVER_PATH_LONGER, length);
        return nullptr;
    }
    path[length] = '\0';
    return path;
}

// The interfaces of the list that no manager device named: each is a device
// the route saw and did not report. One whose path an earlier, joined
// interface has was never a candidate, since the join takes the first.
void ExplainUnjoinedInterfaces(const findpath2 &paths, const std::vector<bool> &joined, RouteObserver &observer)
{
    if (joined.empty())
        return;
    const std::string *list = &*paths.begin();
    for (size_t k = 0; k < joined.size(); ++k) {
        if (joined[k])
            continue;
        const std::string &path = list[2 * k];
        // The join took the first pair with this path: shadowed when that
        // pair came earlier and was joined.
        const std::string *first = FindInstanceIdForPath(paths.begin(), paths.begin() + 2 * k, path.c_str());
        const bool shadowed = first && joined[static_cast<size_t>(first - list) / 2];
        observer.BeginDevice(kDriverRoute, 0);
        observer.Interface(path.c_str(), list[2 * k + 1].c_str());
        observer.PassedOver(shadowed ? PRODUCT_REASON_DRIVER_INTERFACE_SHADOWED
                                     : PRODUCT_REASON_DRIVER_INTERFACE_NOT_SERVED);
    }
}

}  // namespace

void RunDriverRoute(const findpath2 &paths, ProductCallback callback, uint32_t context, RouteObserver &observer,
                    const InterfacePaths *only)
{
    CPmsManBridge bridge;
    const int32_t loaded = bridge.Load();  // a failed load shows as a failed Open
    if (int32_t opened = bridge.Open()) {
        bridge.Unload();
        if (loaded == PMS_E_NOT_LOADED)
            observer.RouteNotRun(kDriverRoute, PRODUCT_REASON_DRIVER_MANAGER_NOT_FOUND, static_cast<uint32_t>(loaded));
        else if (loaded == PMS_E_NO_ENTRY)
            observer.RouteNotRun(kDriverRoute, PRODUCT_REASON_DRIVER_MANAGER_NO_ENTRY, static_cast<uint32_t>(loaded));
        else
            observer.RouteNotRun(kDriverRoute, PRODUCT_REASON_DRIVER_MANAGER_OPEN_FAILED, static_cast<uint32_t>(opened));
        return;
    }
    ManagerSession session(bridge);
    bridge.BeginQueries();
    int32_t count = 0;
    if (int32_t r = bridge.GetDeviceCount(&count)) {
        observer.RouteNotRun(kDriverRoute, PRODUCT_REASON_DRIVER_DEVICE_COUNT_FAILED, static_cast<uint32_t>(r));
        return;
    }

    CMOSKA recogniser;
    // Which interfaces a manager device was joined to; kept only to explain
    // the others afterwards. Without memory for it only that explanation is
    // lost, never a record.
    std::vector<bool> joined;
    if (observer.active()) {
        try {
            joined.assign(paths.size() / 2, false);
        } catch (const std::bad_alloc &) {
            joined.clear();
        }
    }
    for (int32_t n = 1; n <= count; ++n) {
        observer.BeginDevice(kDriverRoute, static_cast<uint32_t>(n));
        std::unique_ptr<char[]> path = ReadDevicePath(bridge, n, observer);
        if (!path)
            continue;
        observer.DevicePath(path.get());
        const std::string *instanceId = FindInstanceIdForPath(paths.begin(), paths.end(), path.get());
        if (!instanceId) {
            observer.PassedOver(PRODUCT_REASON_DRIVER_PATH_NO_INTERFACE);
            continue;
        }
        const std::string *interfacePath = instanceId - 1;
        if (only && !AmongDeviceKeys(*only, *interfacePath))
            continue;
        observer.Interface(interfacePath->c_str(), instanceId->c_str());
        if (!joined.empty())
            joined[static_cast<size_t>(interfacePath - &*paths.begin()) / 2] = true;
        // The recogniser tells the observer why when it gives no record.
        const ProductInfo *record = recogniser.getProductInfo(n, bridge, HardwareIdKey(*instanceId), observer);
        if (!record)
            continue;
        const int32_t goOn = callback(record, context);
        observer.Reported();
        if (goOn == 0) {
            observer.RouteEndedByHost(kDriverRoute, PRODUCT_REASON_DRIVER_ENDED_BY_HOST);
            return;
        }
    }
    ExplainUnjoinedInterfaces(paths, joined, observer);
}

}  // namespace moska
