#pragma once

// The device manager's devices a look asks for by canonical name, handed to
// the route one at a time: names the platform reports while the route's
// session is open join the same look.

#include <string>

namespace moska {

class MdmDeviceNames {
public:
    virtual ~MdmDeviceNames() = default;
    // The next name to identify; false when there is none now.
    virtual bool Next(std::wstring &name) = 0;
    // The device manager could not place the name handed out last: the route
    // asks for no further name, and that one was not identified.
    virtual void Unplaced() noexcept = 0;
};

}  // namespace moska
