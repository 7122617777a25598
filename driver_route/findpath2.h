#pragma once

#include <string>
#include <vector>

namespace moska {

// The present player interfaces as a flat list: element 2k is the k-th
// interface's device path, element 2k + 1 its device instance ID.
//
// refresh() and the constructor raise by pointer: a syserr* (where-text
// "findpath2::refresh") when SetupAPI fails, the text "pdc_find2 error" when
// memory or the Configuration Manager fails.
class findpath2 {
public:
    using const_iterator = std::vector<std::string>::const_iterator;

    findpath2() { refresh(); }

    void refresh();

    const_iterator begin() const { return list_.begin(); }
    const_iterator end() const { return list_.end(); }
    size_t size() const { return list_.size(); }
    bool empty() const { return list_.empty(); }

private:
    std::vector<std::string> list_;
};

}  // namespace moska
