#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "enumeration/product_decision.h"

namespace moska_test {

// One decision, copied out of the callback: the record and its texts are the
// plug-in's and valid only during the call. `nullTexts` counts the text
// pointers that were null, which the plug-in promises never to hand over.
struct CollectedDecision {
    uint32_t cbSize = 0;
    uint32_t route = 0, outcome = 0, reason = 0, detail = 0, deviceNumber = 0;
    std::string reasonText;
    std::string devicePath, interfacePath, instanceId;
    std::string manufacturer, name, serial;
    int nullTexts = 0;

    // True when any of the device's texts contains `text`.
    bool Names(const std::string &text) const;
    // A decision about a whole route: no number and no text of a device.
    bool IsRouteLevel() const;
    std::string Describe() const;
};

class DecisionCollector {
public:
    static void __stdcall Callback(const ProductDecision *decision, uint32_t context);
    uint32_t context() { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(this)); }

    // Every call, including any with a null record.
    int calls() const { return calls_; }
    const std::vector<CollectedDecision> &decisions() const { return decisions_; }
    std::string Describe() const;

private:
    int calls_ = 0;
    std::vector<CollectedDecision> decisions_;
};

}  // namespace moska_test
