#include "enumeration/driver_route.h"

#include <cstdint>
#include <memory>
#include <new>
#include <string>

#include "driver_route/cmoska.h"
#include "driver_route/pms_man_bridge.h"
#include "enumeration/device_path_match.h"
#include "enumeration/hardware_id_key.h"

namespace moska {
namespace {

// Ends the manager session however the route ends: queries, close, unload.
class ManagerSession {
public:
    explicit ManagerSession(CPmsManBridge &bridge) : bridge_(bridge) {}
    ~ManagerSession()
    {
        bridge_.EndQueries();
        bridge_.Close();
        bridge_.Unload();
    }
    ManagerSession(const ManagerSession &) = delete;
    ManagerSession &operator=(const ManagerSession &) = delete;

private:
    CPmsManBridge &bridge_;
};

// The device path of manager device n, or an empty pointer when it cannot be
// read. The buffer holds the reported length plus the terminator; a length
// that cannot be allocated (or wraps when the terminator is added), or a
// second answer longer than the buffer, skips the device rather than
// leaving a short buffer.
std::unique_ptr<char[]> ReadDevicePath(CPmsManBridge &bridge, int32_t n)
{
    uint32_t length = 0;
    if (bridge.GetDevicePath(n, &length, nullptr) != 0)
        return nullptr;
    if (length == UINT32_MAX)
        return nullptr;
    const uint32_t allocated = length;
    std::unique_ptr<char[]> path(new (std::nothrow) char[static_cast<size_t>(allocated) + 1]);
    if (!path)
        return nullptr;
    if (bridge.GetDevicePath(n, &length, path.get()) != 0)
        return nullptr;
    if (length > allocated)
        return nullptr;
    path[length] = '\0';
    return path;
}

}  // namespace

void RunDriverRoute(const findpath2 &paths, ProductCallback callback, uint32_t context)
{
    CPmsManBridge bridge;
    bridge.Load();  // a failed load shows as a failed Open
    if (bridge.Open() != 0) {
        bridge.Unload();
        return;
    }
    ManagerSession session(bridge);
    bridge.BeginQueries();
    int32_t count = 0;
    if (bridge.GetDeviceCount(&count) != 0)
        return;

    CMOSKA recogniser;
    for (int32_t n = 1; n <= count; ++n) {
        std::unique_ptr<char[]> path = ReadDevicePath(bridge, n);
        if (!path)
            continue;
        const std::string *instanceId = FindInstanceIdForPath(paths.begin(), paths.end(), path.get());
        if (!instanceId)
            continue;
        const ProductInfo *record = recogniser.getProductInfo(n, bridge, HardwareIdKey(*instanceId));
        if (!record)
            continue;
        if (callback(record, context) == 0)
            break;
    }
}

}  // namespace moska
