#include "enumeration/watch_look.h"

#include <windows.h>

#include <new>

#include "enumeration/enumeration_pass.h"
#include "enumeration/wide_text.h"

namespace moska {
namespace {

// Tells whether a look at a route saw the route whole, and the key of each
// record it reported: the interface path of a driver-route player, the
// canonical name of a device manager device. A route that says it has
// nothing to look at (no interface of the player driver, a system without
// the device manager) was seen whole: it has no players.
class LookObserver final : public RouteObserver {
public:
    explicit LookObserver(std::vector<std::string> &keys) : keys_(keys) {}

    void RouteNotRun(uint32_t, uint32_t reason, uint32_t) noexcept override
    {
        switch (reason) {
        case PRODUCT_REASON_DRIVER_NO_INTERFACE:
        case PRODUCT_REASON_MTP_WINDOWS_VERSION_UNKNOWN:
        case PRODUCT_REASON_MTP_WINDOWS_TOO_OLD:
        case PRODUCT_REASON_MTP_DEVICE_MANAGER_MISSING:
        case PRODUCT_REASON_MTP_DEVICE_MANAGER_NO_FIXED_VERSION:
        case PRODUCT_REASON_MTP_DEVICE_MANAGER_TOO_OLD:
            nothingToLookAt = true;
            break;
        default:
            whole = false;
        }
    }
    void RouteCutShort(uint32_t, uint32_t, uint32_t) noexcept override { whole = false; }

    bool wantsCanonicalNames() const noexcept override { return true; }
    void BeginDevice(uint32_t, uint32_t) noexcept override { current_.clear(); }
    void Interface(const char *path, const char *) noexcept override { Set(path); }
    void CanonicalName(const wchar_t *name) noexcept override
    {
        try {
            current_ = NarrowText(name, CP_UTF8);
        } catch (const std::bad_alloc &) {
            current_.clear();
            whole = false;
        }
    }
    void Keep(size_t index) noexcept override
    {
        try {
            if (kept_.size() <= index)
                kept_.resize(index + 1);
            kept_[index] = current_;
        } catch (const std::bad_alloc &) {
            whole = false;
        }
    }
    void Resume(size_t index) noexcept override { Set(index < kept_.size() ? kept_[index].c_str() : ""); }
    // The record was collected just before: this is its key. A record
    // whose key could not be kept has an empty one, and the look is not
    // whole.
    void Reported() noexcept override
    {
        try {
            keys_.push_back(current_);
        } catch (const std::bad_alloc &) {
            whole = false;
        }
    }

    bool whole = true;
    bool nothingToLookAt = false;

private:
    void Set(const char *text) noexcept
    {
        try {
            current_ = text ? text : "";
        } catch (const std::bad_alloc &) {
            current_.clear();
            whole = false;
        }
    }

    std::vector<std::string> &keys_;
    std::vector<std::string> kept_;
    std::string current_;
};

int32_t __stdcall Collect(const ProductInfo *info, uint32_t context)
{
    auto *players = reinterpret_cast<std::vector<WatchedPlayer> *>(static_cast<uintptr_t>(context));
    try {
        players->emplace_back(*info);
    } catch (const std::bad_alloc &) {
        return 0;  // the look is then not whole: see Look
    }
    return 1;
}

}  // namespace

WatchLook LookAtRoute(bool driverRoute, const InterfacePaths *only, MdmDeviceNames *named)
{
    WatchLook look;
    LookObserver observer(look.keys);
    const uint32_t context = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&look.players));
    try {
        if (driverRoute)
            RunDriverRoutePass(&Collect, context, observer, only);
        else
            RunMdmRoute(&Collect, context, observer, named);
    } catch (...) {
        observer.whole = false;
    }
    look.whole = observer.whole && look.keys.size() == look.players.size();
    look.nothingToLookAt = observer.nothingToLookAt;
    return look;
}

}  // namespace moska
