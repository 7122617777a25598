// The manager's device path against the driver's (path, instance ID) list.
// Input: the manager's path, then the list, all separated by newlines.
#include <memory>
#include <string>
#include <vector>

#include "enumeration/device_path_match.h"

namespace {

// An exact-size heap copy, so a read past the terminator is seen.
std::unique_ptr<char[]> Exact(const std::string &s)
{
    std::unique_ptr<char[]> copy(new char[s.size() + 1]);
    s.copy(copy.get(), s.size());
    copy[s.size()] = '\0';
    return copy;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::vector<std::string> parts;
    std::string part;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == '\n') {
            parts.push_back(part);
            part.clear();
        } else {
            part += char(data[i]);
        }
    }
    parts.push_back(part);

    std::unique_ptr<char[]> path = Exact(parts[0]);
    std::vector<std::string> list(parts.begin() + 1, parts.end());
    const std::string *id = moska::FindInstanceIdForPath(list.begin(), list.end(), path.get());
    if (id) {
        // Only an instance ID is ever handed back, paired with a matching path.
        const size_t index = size_t(id - list.data());
        if (index % 2 != 1 || index >= list.size() ||
            !moska::SameDevicePath(path.get(), Exact(list[index - 1]).get()))
            __builtin_trap();
    }
    if (parts.size() >= 2) {
        std::unique_ptr<char[]> other = Exact(parts[1]);
        if (moska::SameDevicePath(path.get(), other.get()) != moska::SameDevicePath(other.get(), path.get()))
            __builtin_trap();
        if (!moska::SameDevicePath(other.get(), other.get()))
            __builtin_trap();
    }
    return 0;
}
