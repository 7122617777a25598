/*
 * Gathers a route's remarks about one device in current_ and turns them into a host callback once
 * the outcome is known. BeginDevice starts a blank record, the text and caveat calls fill it, and
 * PassedOver or Reported sends it and clears it. Keep parks the record under an index instead, and
 * Resume brings it back to be settled later. Decisions about a whole route use a blank record of
 * their own and leave current_ alone.
 */
#include "enumeration/decision_report.h"

#include <utility>

namespace moska {
namespace {

// A text the route hands over, kept for the decision; an allocation that
// fails leaves it empty rather than ending the route.
void CopyText(std::string &field, const char *text) noexcept
{
    try {
        // A null text is stored as empty, so the host gets an empty string, not a null pointer.
        field.assign(text ? text : "");
    } catch (...) {
        field.clear();
    }
}

}  // namespace

const char *ProductReasonText(uint32_t reason)
{
    switch (reason) {
#define PRODUCT_REASON_CASE(number, name, text) \
    case number:                                \
        return text;
        PRODUCT_REASON_LIST(PRODUCT_REASON_CASE)
#undef PRODUCT_REASON_CASE
    }
    return "";
}

void DecisionReport::Emit(const Device &device, uint32_t outcome, uint32_t reason, uint32_t detail) noexcept
{
    ProductDecision d;
    d.cbSize = sizeof d;
    d.dwRoute = device.route;
    d.dwOutcome = outcome;
    d.dwReason = reason;
    d.pszReason = ProductReasonText(reason);
    d.dwDetail = detail;
    d.dwDeviceNumber = device.number;
    // The text pointers borrow from the device's strings, which are cleared or destroyed soon
    // after the callback returns; a host that wants a text later must copy it.
    d.pszDevicePath = device.devicePath.c_str();
    d.pszInterfacePath = device.interfacePath.c_str();
    d.pszInstanceId = device.instanceId.c_str();
    d.pszManufacturer = device.manufacturer.c_str();
    d.pszName = device.name.c_str();
    d.pszSerialNumber = device.serial.c_str();
    // The host's function runs inside a route; whatever it throws must not
    // cut the route short or leave it holding what it acquired.
    try {
        callback_(&d, context_);
    } catch (...) {
    }
}

void DecisionReport::EmitDevice(uint32_t outcome, uint32_t reason, uint32_t detail) noexcept
{
    Emit(current_, outcome, reason, detail);
    current_ = Device();
}

void DecisionReport::EmitRoute(uint32_t route, uint32_t outcome, uint32_t reason, uint32_t detail) noexcept
{
    // Left blank but for the route, so the decision carries device number 0 and empty texts.
    Device whole;
    whole.route = route;
    Emit(whole, outcome, reason, detail);
}

void DecisionReport::RouteNotRun(uint32_t route, uint32_t reason, uint32_t detail) noexcept
{
    EmitRoute(route, PRODUCT_OUTCOME_NOT_RUN, reason, detail);
}

void DecisionReport::RouteCutShort(uint32_t route, uint32_t reason, uint32_t detail) noexcept
{
    EmitRoute(route, PRODUCT_OUTCOME_CUT_SHORT, reason, detail);
}

void DecisionReport::RouteEndedByHost(uint32_t route, uint32_t reason) noexcept
{
    EmitRoute(route, PRODUCT_OUTCOME_ENDED_BY_HOST, reason, 0);
}

void DecisionReport::BeginDevice(uint32_t route, uint32_t number) noexcept
{
    current_ = Device();
    current_.route = route;
    current_.number = number;
}

void DecisionReport::DevicePath(const char *path) noexcept
{
    CopyText(current_.devicePath, path);
}

void DecisionReport::Interface(const char *path, const char *instanceId) noexcept
{
    CopyText(current_.interfacePath, path);
    CopyText(current_.instanceId, instanceId);
}

void DecisionReport::DeviceIdentity(const char *manufacturer, const char *name, const char *serial) noexcept
{
    CopyText(current_.manufacturer, manufacturer);
    CopyText(current_.name, name);
    CopyText(current_.serial, serial);
}

void DecisionReport::Caveat(uint32_t reason, uint32_t detail) noexcept
{
    // The first caveat wins; later ones for the same device are dropped.
    if (current_.hasCaveat)
        return;
    current_.hasCaveat = true;
    current_.caveat = reason;
    current_.caveatDetail = detail;
}

void DecisionReport::PassedOver(uint32_t reason, uint32_t detail) noexcept
{
    EmitDevice(PRODUCT_OUTCOME_PASSED_OVER, reason, detail);
}

void DecisionReport::Reported() noexcept
{
    // A caveat replaces the plain reason but not the outcome: the device still counts as reported.
    if (current_.hasCaveat)
        EmitDevice(PRODUCT_OUTCOME_REPORTED, current_.caveat, current_.caveatDetail);
    else
        EmitDevice(PRODUCT_OUTCOME_REPORTED, PRODUCT_REASON_REPORTED, 0);
}

void DecisionReport::Keep(size_t index) noexcept
{
    try {
        // Indexes may arrive in any order: keeping index 2 in an empty list makes three slots, the
        // first two blank.
        if (kept_.size() <= index)
            kept_.resize(index + 1);
        kept_[index] = std::move(current_);
    } catch (...) {
    }
    // Needed on both paths: a moved-from record has unspecified texts, and one that could not be
    // kept must not leak into the next device.
    current_ = Device();
}

void DecisionReport::Resume(size_t index) noexcept
{
    if (index < kept_.size()) {
        // Moving empties the slot's record but leaves the slot in place, so the other indexes stay
        // valid. Each index is good for one Resume.
        current_ = std::move(kept_[index]);
    } else {
        // Not kept for want of memory: the decision still comes, unnamed.
        current_ = Device();
        current_.route = kMtpRoute;
        current_.number = 0;
    }
}

}  // namespace moska
