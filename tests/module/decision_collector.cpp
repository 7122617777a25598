/*
 * Records the decisions a plug-in reports during a pass, so that tests can examine them after the
 * callback's own data is gone. The callback finds its collector through the 32-bit context, counts
 * the call and appends a deep copy of the record; the query and description methods work on those
 * copies alone. Nothing is locked, so calls for one collector must not overlap.
 */
#include "tests/module/decision_collector.h"

namespace moska_test {

namespace {
std::string Copy(const char *text, int &nulls)
{
    // A std::string cannot be built from null. The text becomes empty, and only the counter still
    // tells it from one that really was empty.
    if (text == nullptr) {
        ++nulls;
        return std::string();
    }
    return text;
}
}  // namespace

bool CollectedDecision::Names(const std::string &text) const
{
    // This is a substring match over the device's texts; reasonText is left out, and an empty
    // `text` matches every decision.
    for (const std::string *field : {&devicePath, &interfacePath, &instanceId, &manufacturer, &name, &serial})
        if (field->find(text) != std::string::npos)
            return true;
    return false;
}

bool CollectedDecision::IsRouteLevel() const
{
    // reasonText is not tested, so a decision about a route may still explain itself.
    return deviceNumber == 0 && devicePath.empty() && interfacePath.empty() && instanceId.empty() &&
           manufacturer.empty() && name.empty() && serial.empty();
}

std::string CollectedDecision::Describe() const
{
    return "route " + std::to_string(route) + " device " + std::to_string(deviceNumber) + " outcome " +
           std::to_string(outcome) + " reason " + std::to_string(reason) + " detail " + std::to_string(detail) +
           " [" + devicePath + "|" + interfacePath + "|" + instanceId + "|" + manufacturer + "|" + name + "|" +
           serial + "] " + reasonText;
}

void __stdcall DecisionCollector::Callback(const ProductDecision *decision, uint32_t context)
{
    // The cast back is exact only where an address fits in 32 bits, as in a 32-bit process.
    auto *self = reinterpret_cast<DecisionCollector *>(static_cast<uintptr_t>(context));
    // Counted before the null check, so a null record shows up as calls() exceeding the number of
    // decisions.
    ++self->calls_;
    if (decision == nullptr)
        return;
    CollectedDecision d;
    d.cbSize = decision->cbSize;
    d.route = decision->dwRoute;
    d.outcome = decision->dwOutcome;
    d.reason = decision->dwReason;
    d.detail = decision->dwDetail;
    d.deviceNumber = decision->dwDeviceNumber;
    d.reasonText = Copy(decision->pszReason, d.nullTexts);
    d.devicePath = Copy(decision->pszDevicePath, d.nullTexts);
    d.interfacePath = Copy(decision->pszInterfacePath, d.nullTexts);
    d.instanceId = Copy(decision->pszInstanceId, d.nullTexts);
    d.manufacturer = Copy(decision->pszManufacturer, d.nullTexts);
    d.name = Copy(decision->pszName, d.nullTexts);
    d.serial = Copy(decision->pszSerialNumber, d.nullTexts);
    self->decisions_.push_back(d);
}

std::string DecisionCollector::Describe() const
{
    std::string out;
    for (const CollectedDecision &d : decisions_)
        out += "  " + d.Describe() + "\n";
    return out;
}

}  // namespace moska_test
