#pragma once

// Whether the manager's device path names the same interface as the
// driver's: equal once the letters A to Z are folded to lower case. Pure.

namespace moska {

bool SameDevicePath(const char *a, const char *b);

// In a flat list of (path, instance ID) pairs of std::string, the instance ID
// of the first pair whose path is the same as devicePath; null when none is.
template <class Iterator>
const typename Iterator::value_type *FindInstanceIdForPath(Iterator begin, Iterator end, const char *devicePath)
{
    for (Iterator it = begin; it != end; ++it) {
        Iterator id = it + 1;
        if (id == end)
            break;
        if (SameDevicePath(devicePath, it->c_str()))
            return &*id;
        it = id;
    }
    return nullptr;
}

}  // namespace moska
