/*
 * Turns collected decisions into text, either a wrapped table for one plug-in or one JSON document
 * for several. DecisionTable groups the records by route, sorts them by device number and hands
 * each to Decision, which builds its lines through Line and WrapLines. DecisionJson writes the
 * records in the order given, through Field, Number and Texts. Both take the remedy and the
 * meaning of the detail from GuideFor, so a reason reads the same in either form. Nothing is
 * printed here and no state is kept between calls.
 */
#include "tools/explanation_report.h"

#include <algorithm>
#include <cstdio>

#include "enumeration/product_decision.h"
#include "tools/console_text.h"
#include "tools/json_text.h"
#include "tools/player_report.h"
#include "tools/reason_guide.h"
#include "tools/result_names.h"

namespace host {

std::string OutcomeText(uint32_t outcome)
{
    switch (outcome) {
    case PRODUCT_OUTCOME_REPORTED: return "reported";
    case PRODUCT_OUTCOME_PASSED_OVER: return "passed over";
    case PRODUCT_OUTCOME_ENDED_BY_HOST: return "ended by host";
    case PRODUCT_OUTCOME_NOT_RUN: return "not run";
    case PRODUCT_OUTCOME_CUT_SHORT: return "cut short";
    default: return "outcome " + std::to_string(static_cast<unsigned long>(outcome));
    }
}

// Programs match on these names, so they stay free of spaces and apart from the table's wording. A
// value outside the list keeps its number, so it is still reported.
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

// The same number means different things under different reasons, so the guide's kind for the
// reason picks the format. Zero gives no text for an HRESULT or system error, but is still written
// for a manager result or a count, where it says something.
std::string DetailName(uint32_t reason, uint32_t detail)
{
    char text[32];
    switch (GuideFor(reason).detail) {
    case DetailKind::None: return "";
    case DetailKind::Hresult: return detail ? HresultText(static_cast<HRESULT>(detail)) : "";
    case DetailKind::SystemError: return detail ? SystemErrorText(detail) : "";
    case DetailKind::ManagerResult: return ManagerResultText(detail);
    case DetailKind::Count: return std::to_string(static_cast<unsigned long>(detail));
    case DetailKind::VersionWord:
        // The high word is the major version and the low word the minor: 0x000A0002 becomes
        // "version 10.2".
        std::snprintf(text, sizeof text, "version %lu.%lu", static_cast<unsigned long>(detail >> 16),
                      static_cast<unsigned long>(detail & 0xFFFFu));
        return text;
    case DetailKind::Bits:
        std::snprintf(text, sizeof text, "flags 0x%08lx", static_cast<unsigned long>(detail));
        return text;
    case DetailKind::Character:
        std::snprintf(text, sizeof text, "U+%04lX", static_cast<unsigned long>(detail));
        return text;
    }
    return "";
}

// Fills each line greedily, word by word. Both `first` and `indent` must be shorter than
// kReportWidth, because the room left for a cut word is an unsigned difference and each cut has to
// take at least one character. Empty text still gives one line holding `first`.
std::string WrapLines(const std::string &first, const std::string &indent, const std::string &text)
{
    std::string out;
    std::string line = first;
    size_t at = 0;
    bool lineHasWord = false;
    while (at < text.size()) {
        size_t end = text.find(' ', at);
        if (end == std::string::npos)
            end = text.size();
        std::string word = text.substr(at, end - at);
        at = end < text.size() ? end + 1 : end;
        // The 1 is the joining space: a line of 94 columns takes a word of 5 and ends at exactly
        // 100, while a word of 6 starts the next line.
        if (lineHasWord && line.size() + 1 + word.size() <= kReportWidth) {
            line += " " + word;
            continue;
        }
        // Only a line that already holds a word is closed here; otherwise a long first word would
        // leave its label alone on a line.
        if (lineHasWord) {
            out += line + "\n";
            line = indent;
        }
        // A word longer than a whole line (a device path) is cut where the
        // line ends and goes on in the next.
        while (line.size() + word.size() > kReportWidth) {
            const size_t room = kReportWidth - line.size();
            out += line + word.substr(0, room) + "\n";
            word = word.substr(room);
            line = indent;
        }
        line += word;
        lineHasWord = true;
    }
    return out + line + "\n";
}

namespace {

const size_t kSubjectWidth = 15;
const size_t kLabelWidth = 15;
const std::string kTextIndent = "    ";
// Continuation lines start under the value, at column 19 (4 of indent and 15 of label), which
// leaves 81 columns for text.
const std::string kValueIndent = kTextIndent + std::string(kLabelWidth, ' ');

// Text that fills or exceeds its column still gets one space, so it never runs into the next
// column.
std::string Padded(const std::string &text, size_t width)
{
    return text.size() >= width ? text + " " : text + std::string(width - text.size(), ' ');
}

// What the first column calls the decision's subject.
std::string Subject(const DecisionRecord &d)
{
    // The order of the tests matters: a device number wins over paths, and paths win over
    // descriptive texts. A record with none of them speaks of the route as a whole.
    if (d.deviceNumber != 0)
        return "device " + std::to_string(static_cast<unsigned long>(d.deviceNumber));
    if (!d.interfacePath.empty() || !d.instanceId.empty())
        return "interface";
    if (!d.manufacturer.empty() || !d.name.empty() || !d.serial.empty())
        return "device";
    return "route";
}

// Uses the same tests as Subject's "interface" answer, so the closing counts agree with the first
// column.
bool IsInterfaceOnly(const DecisionRecord &d)
{
    return d.deviceNumber == 0 && (!d.interfacePath.empty() || !d.instanceId.empty());
}

// Printable is applied to the value before wrapping, so the widths are measured on the text that
// is really shown.
void Line(std::string &out, const char *label, const std::string &text)
{
    out += WrapLines(kTextIndent + Padded(label, kLabelWidth), kValueIndent, Printable(text));
}

// The labels make a list read as a sentence: three search folders show as "searched", "then",
// "then", and driver folder candidates as "driver folder", "or", "or".
const char *FolderLabel(Concerns concerns, size_t index)
{
    if (concerns == Concerns::DeviceManagerFile)
        return "file";
    if (concerns == Concerns::DriverFolder)
        return index == 0 ? "driver folder" : "or";
    return index == 0 ? "searched" : "then";
}

// Empty fields get no line, so a record shows just what is known about it. The head line is not
// wrapped; the lines under it are.
void Decision(std::string &out, const DecisionRecord &d)
{
    std::string head = "  " + Padded(Subject(d), kSubjectWidth) + Padded(OutcomeText(d.outcome), kSubjectWidth) +
                       "reason " + std::to_string(static_cast<unsigned long>(d.reason));
    const std::string detail = DetailName(d.reason, d.detail);
    out += head + (detail.empty() ? "" : ", " + detail) + "\n";
    out += WrapLines(kTextIndent, kTextIndent, Printable(d.reasonText));
    const ReasonGuide &guide = GuideFor(d.reason);
    if (*guide.remedy)
        Line(out, "remedy", guide.remedy);
    for (size_t i = 0; i < d.folders.size(); ++i)
        Line(out, FolderLabel(guide.concerns, i), d.folders[i]);
    if (d.hasPlayer)
        Line(out, "player", d.player.model + ", serial " + (d.player.serial.empty() ? "(none)" : d.player.serial));
    if (!d.devicePath.empty())
        Line(out, "device path", d.devicePath);
    // The path is shown once when both fields hold the same text; the JSON writes both fields
    // regardless.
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

std::string Counted(size_t n, const char *one, const char *many)
{
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Ends with a comma and a newline, so it cannot write an object's last member; the callers write
// that one by hand. The name goes in unescaped and must be plain text, while the value is
// converted to UTF-16 first, as JsonString expects.
std::string Field(const char *name, const std::string &ansi)
{
    return std::string("      \"") + name + "\": " + JsonString(FromAnsi(ansi)) + ",\n";
}

std::string Number(const char *name, uint32_t value)
{
    return std::string("      \"") + name + "\": " + std::to_string(static_cast<unsigned long>(value)) + ",\n";
}

// Two texts give ["a", "b"] and an empty list gives [], so the member is present in either case.
std::string Texts(const char *name, const std::vector<std::string> &ansi)
{
    std::string out = std::string("      \"") + name + "\": [";
    for (size_t i = 0; i < ansi.size(); ++i)
        out += (i ? ", " : "") + JsonString(FromAnsi(ansi[i]));
    return out + "],\n";
}

}  // namespace

std::string PluginHeading(const PluginIdentity &plugin)
{
    std::string out = "Plug-in " + plugin.classId + " (" + Printable(plugin.name) + ")\n";
    if (!plugin.file.empty())
        out += WrapLines("  file ", "    ",
                         Printable(plugin.file) + ", version " + (plugin.version.empty() ? "(none)" : plugin.version));
    return out;
}

std::string DecisionTable(const PluginIdentity &plugin, const std::vector<DecisionRecord> &decisions)
{
    std::string out = PluginHeading(plugin);
    // The two known routes are listed first, so each gets a block even when it decided nothing.
    // Other route values follow in the order they first appear, so no decision is dropped.
    std::vector<uint32_t> routes = {PRODUCT_CONNECTION_DRIVER, PRODUCT_CONNECTION_MTP};
    for (const DecisionRecord &d : decisions) {
        bool known = false;
        for (uint32_t r : routes)
            known = known || r == d.route;
        if (!known)
            routes.push_back(d.route);
    }
    size_t reported = 0, passedOver = 0, interfaces = 0;
    for (uint32_t route : routes) {
        out += RouteName(route) + " route\n";
        // Devices in their route's order (a route may decide a device it
        // keeps after later ones), then what has no number: interfaces no
        // manager device named and the route itself, as they came.
        std::vector<const DecisionRecord *> shown;
        for (const DecisionRecord &d : decisions)
            if (d.route == route)
                shown.push_back(&d);
        // Zero means no number and sorts last; the stable sort keeps equal records as they came.
        // Numbers 3, 0, 1, 0 become 1, 3, 0, 0.
        std::stable_sort(shown.begin(), shown.end(), [](const DecisionRecord *a, const DecisionRecord *b) {
            return a->deviceNumber != 0 && (b->deviceNumber == 0 || a->deviceNumber < b->deviceNumber);
        });
        for (const DecisionRecord *d : shown) {
            Decision(out, *d);
            // An interface no manager device was joined to may be the other
            // side of a manager device already counted: it is counted apart.
            reported += d->outcome == PRODUCT_OUTCOME_REPORTED;
            passedOver += d->outcome == PRODUCT_OUTCOME_PASSED_OVER && !IsInterfaceOnly(*d);
            interfaces += d->outcome == PRODUCT_OUTCOME_PASSED_OVER && IsInterfaceOnly(*d);
        }
        if (shown.empty())
            out += "  no device\n";
    }
    out += Counted(reported, "player reported", "players reported") + ", " +
           Counted(passedOver, "device passed over", "devices passed over");
    if (interfaces)
        out += ", " + Counted(interfaces, "interface without a manager device", "interfaces without a manager device");
    return out + "\n";
}

std::string DecisionJson(const std::vector<PluginIdentity> &plugins, const std::vector<DecisionRecord> &decisions)
{
    std::string out = "{\n  \"plugins\": [";
    for (size_t n = 0; n < plugins.size(); ++n) {
        const PluginIdentity &p = plugins[n];
        // The separator is written before each element except the first, so no comma trails the
        // last one, which JSON forbids.
        out += n == 0 ? "\n" : ",\n";
        out += "    {\n";
        out += Field("plugin", p.classId);
        out += Field("name", p.name);
        out += Field("file", p.file);
        out += "      \"version\": " + JsonString(FromAnsi(p.version)) + "\n    }";
    }
    out += plugins.empty() ? "],\n" : "\n  ],\n";
    out += "  \"decisions\": [";
    for (size_t n = 0; n < decisions.size(); ++n) {
        const DecisionRecord &d = decisions[n];
        out += n == 0 ? "\n" : ",\n";
        out += "    {\n";
        out += Field("plugin", d.plugin);
        out += Field("route", RouteName(d.route));
        out += Field("outcome", OutcomeName(d.outcome));
        out += Number("reason", d.reason);
        out += Field("reason_text", d.reasonText);
        out += Field("remedy", GuideFor(d.reason).remedy);
        out += Number("detail", d.detail);
        out += Field("detail_name", DetailName(d.reason, d.detail));
        out += Number("device_number", d.deviceNumber);
        out += Field("device_path", d.devicePath);
        out += Field("interface_path", d.interfacePath);
        out += Field("instance_id", d.instanceId);
        out += Field("manufacturer", d.manufacturer);
        out += Field("name", d.name);
        out += Field("serial", d.serial);
        out += Texts("folders", d.folders);
        // The last member, so it has no comma; a decision without a player says null instead of
        // leaving the member out.
        out += "      \"player\": " + (d.hasPlayer ? PlayerJsonObject(d.player, "      ") : std::string("null")) +
               "\n";
        out += "    }";
    }
    out += decisions.empty() ? "]\n}\n" : "\n  ]\n}\n";
    return out;
}

}  // namespace host
