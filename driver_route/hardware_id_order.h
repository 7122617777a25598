#pragma once

// The table's key order: bytes compared as unsigned with 'A' to 'Z' taken as
// 'a' to 'z', the shorter text first when it is a prefix of the other. Pure.

#include <string>

namespace moska {

struct HardwareIdLess {
    bool operator()(const std::string &a, const std::string &b) const;
};

}  // namespace moska
