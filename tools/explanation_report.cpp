/*
 * Turns decision records into a table for one plug-in or into a JSON document, and returns the
 * whole text for the caller to print. The table groups records by route, sorts each group by
 * device number and counts outcomes for its closing line. Each record there becomes a main line
 * followed by indented lines for the details it has. JSON keeps the order of the records and
 * writes empty texts as well.
 */
#include "tools/explanation_report.h"

#include <algorithm>
#include <cstdio>

#include "enumeration/product_decision.h"
#include "tools/console_text.h"
#include "tools/json_text.h"
#include "tools/player_report.h"

namespace host {

std::string OutcomeText(uint32_t outcome)
{
    switch (outcome) {
    case PRODUCT_OUTCOME_REPORTED: return "reported";
    case PRODUCT_OUTCOME_PASSED_OVER: return "passed over";
    case PRODUCT_OUTCOME_ENDED_BY_HOST: return "ended by host";
    case PRODUCT_OUTCOME_NOT_RUN: return "not run";
    case PRODUCT_OUTCOME_CUT_SHORT: return "cut short";
    // A value without a name here keeps its number, so unknown outcomes can still be told apart.
    default: return "outcome " + std::to_string(static_cast<unsigned long>(outcome));
    }
}

std::string OutcomeName(uint32_t outcome)
{
    switch (outcome) {
    case PRODUCT_OUTCOME_REPORTED: return "reported";
    case PRODUCT_OUTCOME_PASSED_OVER: return "passed_over";
    case PRODUCT_OUTCOME_ENDED_BY_HOST: return "ended_by_host";
    case PRODUCT_OUTCOME_NOT_RUN: return "not_run";
    case PRODUCT_OUTCOME_CUT_SHORT: return "cut_short";
    default: return "outcome_" + std::to_string(static_cast<unsigned long>(outcome));
    }
}

namespace {

const size_t kLabelWidth = 15;

std::string Padded(const std::string &text, size_t width)
{
    // A text that fills its column still gets one blank, so columns do not run together. At width
    // 15, "passed over" gets 4 blanks and a text of 20 characters gets 1.
    return text.size() >= width ? text + " " : text + std::string(width - text.size(), ' ');
}

std::string Hex(uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08lx", static_cast<unsigned long>(value));
    return text;
}

// What the first column calls the decision's subject.
std::string Subject(const DecisionRecord &d)
{
    // The first match decides: a number outranks the interface texts, and those outrank the
    // descriptive ones. A record with an instance ID and a name but no number is therefore an
    // interface.
    if (d.deviceNumber != 0)
        return "device " + std::to_string(static_cast<unsigned long>(d.deviceNumber));
    if (!d.interfacePath.empty() || !d.instanceId.empty())
        return "interface";
    if (!d.manufacturer.empty() || !d.name.empty() || !d.serial.empty())
        return "device";
    return "route";
}

void Line(std::string &out, const char *label, const std::string &text)
{
    // The 2 + 15 = 17 blanks cover the indent and the subject column, which puts the label under
    // the outcome and the text under the reason. Printable gets the text alone, since it would
    // turn the line end into '?' as well.
    out += std::string(2 + kLabelWidth, ' ') + Padded(label, kLabelWidth) + Printable(text) + "\n";
}

void Decision(std::string &out, const DecisionRecord &d)
{
    std::string reason = "(reason " + std::to_string(static_cast<unsigned long>(d.reason));
    // Zero counts as no detail and is left out; 5 appears as 0x00000005.
    if (d.detail != 0)
        reason += ", detail " + Hex(d.detail);
    reason += ")";
    out += "  " + Padded(Subject(d), kLabelWidth) + Padded(OutcomeText(d.outcome), kLabelWidth) +
           Printable(d.reasonText) + " " + reason + "\n";
    if (d.hasPlayer)
        Line(out, "player", d.player.model + ", serial " + (d.player.serial.empty() ? "(none)" : d.player.serial));
    if (!d.devicePath.empty())
        Line(out, "device path", d.devicePath);
    // An interface path equal to the device path would only repeat the line above.
    if (!d.interfacePath.empty() && d.interfacePath != d.devicePath)
        Line(out, "interface path", d.interfacePath);
    if (!d.instanceId.empty())
        Line(out, "instance ID", d.instanceId);
    if (!d.manufacturer.empty())
        Line(out, "manufacturer", d.manufacturer);
    if (!d.name.empty())
        Line(out, "model", d.name);
    if (!d.serial.empty())
        Line(out, "serial", d.serial);
}

std::string Field(const char *name, const std::string &ansi)
{
    // The name goes in unescaped, so it must be plain text. The value is widened first because
    // JsonString takes UTF-16. The comma at the end requires another member to follow.
    return std::string("      \"") + name + "\": " + JsonString(FromAnsi(ansi)) + ",\n";
}

std::string Number(const char *name, uint32_t value)
{
    return std::string("      \"") + name + "\": " + std::to_string(static_cast<unsigned long>(value)) + ",\n";
}

}  // namespace

std::string DecisionTable(const std::string &plugin, const std::vector<DecisionRecord> &decisions)
{
    std::string out = "Plug-in " + plugin + "\n";
    // These two routes get a block even without decisions. Other routes follow in the order they
    // first appear.
    std::vector<uint32_t> routes = {PRODUCT_CONNECTION_DRIVER, PRODUCT_CONNECTION_MTP};
    for (const DecisionRecord &d : decisions) {
        bool known = false;
        for (uint32_t r : routes)
            known = known || r == d.route;
        if (!known)
            routes.push_back(d.route);
    }
    size_t reported = 0, passedOver = 0;
    for (uint32_t route : routes) {
        out += RouteName(route) + " route\n";
        // Devices in their route's order (a route may decide a device it
        // keeps after later ones), then what has no number: interfaces no
        // manager device named and the route itself, as they came.
        std::vector<const DecisionRecord *> shown;
        for (const DecisionRecord &d : decisions)
            if (d.route == route)
                shown.push_back(&d);
        // Two records without a number compare as equal, and the stable sort then keeps them as
        // they came: numbers 0, 3, 0, 1 become 1, 3, 0, 0.
        std::stable_sort(shown.begin(), shown.end(), [](const DecisionRecord *a, const DecisionRecord *b) {
            return a->deviceNumber != 0 && (b->deviceNumber == 0 || a->deviceNumber < b->deviceNumber);
        });
        for (const DecisionRecord *d : shown) {
            Decision(out, *d);
            // The comparison adds 0 or 1. Other outcomes enter neither total, so the two may add
            // up to less than the lines shown.
            reported += d->outcome == PRODUCT_OUTCOME_REPORTED;
            passedOver += d->outcome == PRODUCT_OUTCOME_PASSED_OVER;
        }
        if (shown.empty())
            out += "  no device\n";
    }
    out += std::to_string(reported) + (reported == 1 ? " player reported, " : " players reported, ") +
           std::to_string(passedOver) + (passedOver == 1 ? " device passed over\n" : " devices passed over\n");
    return out;
}

std::string DecisionJson(const std::vector<DecisionRecord> &decisions)
{
    std::string out = "{\n  \"decisions\": [";
    for (size_t n = 0; n < decisions.size(); ++n) {
        const DecisionRecord &d = decisions[n];
        // The separator goes in front of each object, so no comma follows the last one.
        out += n == 0 ? "\n" : ",\n";
        out += "    {\n";
        out += Field("plugin", d.plugin);
        out += Field("route", RouteName(d.route));
        out += Field("outcome", OutcomeName(d.outcome));
        out += Number("reason", d.reason);
        out += Field("reason_text", d.reasonText);
        out += Number("detail", d.detail);
        out += Number("device_number", d.deviceNumber);
        out += Field("device_path", d.devicePath);
        out += Field("interface_path", d.interfacePath);
        out += Field("instance_id", d.instanceId);
        out += Field("manufacturer", d.manufacturer);
        out += Field("name", d.name);
        out += Field("serial", d.serial);
        // The player comes last because Field and Number end in a comma, which JSON does not allow
        // before the closing brace. The indent passed here is that of this line, so the nested
        // brace closes under the name.
        out += "      \"player\": " + (d.hasPlayer ? PlayerJsonObject(d.player, "      ") : std::string("null")) +
               "\n";
        out += "    }";
    }
    out += decisions.empty() ? "]\n}\n" : "\n  ]\n}\n";
    return out;
}

}  // namespace host
