#pragma once

// The device manager's devices a watch's look asks for by name: the names
// that arrived, then each device manager arrival the receiving thread queues
// while the look's session is open, one after another up to the first notice
// of another kind (a removal stays behind the arrivals before it).

#include <string>
#include <vector>

#include "enumeration/mdm_device_names.h"
#include "enumeration/watch_state.h"

namespace moska {

class NamedArrivals final : public MdmDeviceNames {
public:
    NamedArrivals(WatchState &state, std::vector<std::string> names);

    // A name given twice (a device seen arriving by a look before its notice
    // was taken) is handed out once: the look sees one device under it.
    // False once the watch ends.
    bool Next(std::wstring &name) override;
    // The unplaced name and those not handed out yet are not identified: the
    // whole route's look that follows covers them.
    void Unplaced() noexcept override;

    // The names handed out and identified, once the look has ended.
    const std::vector<std::string> &identified();
    bool unplaced() const { return unplaced_; }

private:
    bool TakeQueued();

    WatchState &state_;
    std::vector<std::string> names_;
    size_t next_ = 0;
    bool unplaced_ = false;
};

}  // namespace moska
