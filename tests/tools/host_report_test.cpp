/*
 * Checks the texts the host writes about players and plug-in decisions, both as JSON and as
 * console tables. TwoPlayers, Moska and Decisions build fixed records, which the tests pass to the
 * report functions. JSON output is parsed again and compared field by field, so its spacing does
 * not matter; table output is cut into lines and compared by prefix, column or whole text. The
 * same records serve both forms, which shows where they differ: JSON keeps list order and control
 * characters, while the table sorts the decisions and replaces the characters. The fixtures are
 * built anew on each call, so the tests share no changing state.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "enumeration/product_decision.h"
#include "tests/support/json_reader.h"
#include "tools/explanation_report.h"
#include "tools/json_text.h"
#include "tools/player_report.h"
#include "tools/reason_guide.h"

namespace {

using moskatest::JsonSyntax;
using moskatest::JsonValue;
using moskatest::ParseJson;

// The syntax given to each ParseJson call here, so all the host's JSON is held to the same rules.
const JsonSyntax kHostJson = JsonSyntax::AsciiIntegersOnly();

using host::PlayerRecord;

// A UTF-16 text and the exact JSON literal expected for it, including the surrounding quotes.
struct EscapeCase {
    std::u16string text;
    std::string json;
};

TEST(JsonString, EscapesWhatJsonRequiresAndKeepsTheRestAscii)
{
    // The control characters and the NUL are built with an explicit length, because a string made
    // from a bare literal would end at an embedded NUL. U+007F is expected as an escape although
    // JSON would allow it raw, and the slash stays as it is. The last case lies above U+FFFF and
    // must become a surrogate pair: 0x1F3B5 - 0x10000 = 0xF3B5, whose upper bits 0x3C give d83c
    // and whose low ten bits 0x3B5 give dfb5.
    const EscapeCase cases[] = {
        {u"", "\"\""},
        {u"Vantrel Lumo Corso", "\"Vantrel Lumo Corso\""},
        {u"a\"b\\c/d", "\"a\\\"b\\\\c/d\""},
        {u"\b\f\n\r\t", "\"\\b\\f\\n\\r\\t\""},
        {std::u16string(u"\x01\x1f\x7f", 3), "\"\\u0001\\u001f\\u007f\""},
        {std::u16string(1, u'\0'), "\"\\u0000\""},
        {u"caf\u00e9 \u20ac", "\"caf\\u00e9 \\u20ac\""},
        {u"\U0001F3B5", "\"\\ud83c\\udfb5\""},
    };
    for (const EscapeCase &c : cases) {
        EXPECT_EQ(c.json, host::JsonString(c.text));
        JsonValue back;
        // The exact text is compared first, then read back, so an escape must also mean the
        // original character to a parser. The assertion ends the test on a parse failure, before
        // back.text is used.
        ASSERT_TRUE(ParseJson(host::JsonString(c.text), &back, kHostJson)) << c.json;
        EXPECT_EQ(c.text, back.text) << c.json;
    }
}

// One ordinary player and one with awkward values. No route is set in either: the reports derive
// it from the connection, 1 giving "driver" and 7 giving "mtp". Several tests expect these exact
// values, so a change here must be carried through to them.
std::vector<PlayerRecord> TwoPlayers()
{
    PlayerRecord a;
    a.connection = 1;
    a.model = "Vantrel Lumo Arden";
    const uint8_t codeA[8] = {2, 46, 0, 2, 0, 0, 0, 30};
    std::copy(codeA, codeA + 8, a.productCode);
    a.serial = "0102030405060708090a0b0c0d0e0f10";
    // The build number 261 does not fit in a byte; cut to eight bits it would read back as 5.
    a.firmware = {2, 3, 261};
    a.driver = {5, 12, 3};
    a.language = 0x40;
    PlayerRecord b;
    b.connection = 7;
    b.model = "Odd \"one\"";
    b.productCode[7] = 255;
    // A tab and an escape sequence that clears a terminal. JSON has to return both unchanged,
    // while the table has to defuse them.
    b.serial = "tab\there\x1b[2J";
    // The largest 32-bit unsigned value, which would come out as -1 if it were written as a signed
    // number.
    b.firmware = {4294967295u, 0, 1};
    return {a, b};
}

TEST(PlayerJson, EveryFieldSurvivesAReadBack)
{
    JsonValue root;
    std::string text = host::PlayerJson(TwoPlayers());
    ASSERT_TRUE(ParseJson(text, &root, kHostJson)) << text;
    const JsonValue &players = root["players"];
    ASSERT_EQ(2u, players.items.size());
    EXPECT_EQ("driver", players[0]["route"].utf8());
    EXPECT_EQ(1, players[0]["connection"].number);
    EXPECT_EQ("Vantrel Lumo Arden", players[0]["model"].utf8());
    EXPECT_EQ(30, players[0]["product_code"][7].number);
    EXPECT_EQ(261, players[0]["firmware"]["build"].number);
    EXPECT_EQ(12, players[0]["driver_version"]["minor"].number);
    EXPECT_EQ(64, players[0]["language"].number);
    EXPECT_EQ("mtp", players[1]["route"].utf8());
    EXPECT_EQ("Odd \"one\"", players[1]["model"].utf8());
    EXPECT_EQ("tab\there\x1b[2J", players[1]["serial"].utf8());
    EXPECT_EQ(255, players[1]["product_code"][7].number);
    EXPECT_EQ(4294967295, players[1]["firmware"]["major"].number);
}

TEST(PlayerJson, NoPlayersIsAnEmptyList)
{
    JsonValue root;
    ASSERT_TRUE(ParseJson(host::PlayerJson({}), &root, kHostJson));
    // The kind is checked as well as the emptiness, since other kinds of value can also have no
    // items.
    EXPECT_EQ(JsonValue::Array, root["players"].kind);
    EXPECT_TRUE(root["players"].items.empty());
}

TEST(PlayerTable, ColumnsLineUpAndPlayersTextsCannotSteerTheTerminal)
{
    std::string table = host::PlayerTable(TwoPlayers());
    std::vector<std::string> lines;
    // Collects only text that ends in a newline, so an unterminated last line would be missing
    // from the count below. Four lines are expected: the heading, two players and the total.
    for (size_t start = 0, end; (end = table.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(table.substr(start, end - start));
    ASSERT_EQ(4u, lines.size()) << table;
    EXPECT_EQ("2 players found", lines[3]);
    // The heading's offsets are the reference for the rows: a cell must start exactly under its
    // title, whatever the length of the cells before it.
    const size_t model = lines[0].find("Model"), serial = lines[0].find("Serial");
    EXPECT_EQ(model, lines[1].find("Vantrel Lumo Arden"));
    EXPECT_EQ(model, lines[2].find("Odd \"one\""));
    EXPECT_EQ(serial, lines[1].find("0102030405060708090a0b0c0d0e0f10"));
    // The tab and the escape character each become one question mark, so the text keeps its length
    // and the columns stay aligned. The harmless "[2J" remains.
    EXPECT_EQ(serial, lines[2].find("tab?here?[2J"));
    EXPECT_EQ(0u, lines[2].find("mtp "));
    // Product code bytes are printed as two hex digits each, so 46 appears as 2e and 30 as 1e.
    EXPECT_NE(std::string::npos, lines[1].find("02 2e 00 02 00 00 00 1e"));
    // The language 0x40 is padded to five hex digits.
    EXPECT_NE(std::string::npos, lines[1].find("  0x00040"));
    EXPECT_EQ(std::string::npos, table.find('\x1b'));
    // Without rows the columns shrink to their titles, two spaces apart, and the total line is
    // still printed.
    EXPECT_EQ("Route  Model  Product code  Serial  Firmware  Driver  Language\n0 players found\n",
              host::PlayerTable({}));
}

host::PluginIdentity Moska()
{
    host::PluginIdentity p;
    p.classId = "{6A3F2C10-4B7E-4D21-9C85-1E0F7A2B3C4D}";
    p.name = "MOSKA Product Identification Plugin";
    p.file = "C:\\Program Files\\Host\\MOSKA.pid";
    p.version = "1.2.3.4";
    return p;
}

// A pass as the explain command collects it: the media-device-manager route
// decides its kept devices after the others, and one text of a device tries
// to steer the terminal.
std::vector<host::DecisionRecord> Decisions()
{
    std::vector<host::DecisionRecord> out;
    // Returns a pointer into the vector so that the caller can fill in further fields. The next
    // add may reallocate the vector and leave that pointer dangling, so a record must be completed
    // before another is added.
    auto add = [&](uint32_t route, uint32_t number, uint32_t outcome, uint32_t reason, const char *text) {
        host::DecisionRecord d;
        d.plugin = "{6A3F2C10-4B7E-4D21-9C85-1E0F7A2B3C4D}";
        d.route = route;
        d.deviceNumber = number;
        d.outcome = outcome;
        d.reason = reason;
        d.reasonText = text;
        out.push_back(d);
        return &out.back();
    };
    host::DecisionRecord *d = add(1, 1, PRODUCT_OUTCOME_PASSED_OVER, 17, "unknown hardware ID");
    d->devicePath = "\\\\?\\usb#vid_0f3a&pid_4999#u1#{x}";
    // Equal paths on purpose: the table is expected to print the path once, not once for each
    // field.
    d->interfacePath = d->devicePath;
    d->instanceId = "USB\\VID_0F3A&PID_4999\\U1";
    // Number 0 together with an interface path: the table labels this record "interface" instead
    // of "device" and counts it separately in the total.
    d = add(1, 0, PRODUCT_OUTCOME_PASSED_OVER, 21, "no manager device");
    d->interfacePath = "\\\\?\\usb#vid_0f3a&pid_4136#c1#{x}";
    d->instanceId = "USB\\VID_0F3A&PID_4136\\C1";
    // Device 2 is added before device 1, so that the table's sorting can be told from the list
    // order the JSON keeps.
    d = add(7, 2, PRODUCT_OUTCOME_PASSED_OVER, 66, "someone else's");
    d->manufacturer = "Other \"Audio\"\x1b[2J";
    d->serial = "OA1";
    d = add(7, 1, PRODUCT_OUTCOME_REPORTED, 0, "reported to the host");
    d->manufacturer = "Vantrel Technology Ltd";
    d->name = "Vantrel Lumo Mira";
    d->serial = "M1";
    d->hasPlayer = true;
    // This player has connection 1 while the decision has route 7, so the decision's "mtp" can
    // only come from its own route field.
    d->player = TwoPlayers()[0];
    // Number 0 without any path stands for the route as a whole; the table shows it as a "route"
    // row after the numbered devices.
    d = add(7, 0, PRODUCT_OUTCOME_ENDED_BY_HOST, 74, "the host answered 0");
    return out;
}

// Splits a report at its newlines and drops them; text after the last newline is not returned.
std::vector<std::string> Lines(const std::string &text)
{
    std::vector<std::string> lines;
    for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

TEST(DecisionJson, OneObjectPerDecisionInTheOrderTheyCameWithStableFieldNames)
{
    JsonValue root;
    std::string text = host::DecisionJson({Moska()}, Decisions());
    ASSERT_TRUE(ParseJson(text, &root, kHostJson)) << text;
    ASSERT_EQ(2u, root.members.size());
    EXPECT_EQ("plugins", root.members[0].first);
    const JsonValue &plugins = root["plugins"];
    ASSERT_EQ(1u, plugins.items.size()) << text;
    EXPECT_EQ("{6A3F2C10-4B7E-4D21-9C85-1E0F7A2B3C4D}", plugins[0]["plugin"].utf8());
    EXPECT_EQ("C:\\Program Files\\Host\\MOSKA.pid", plugins[0]["file"].utf8());
    EXPECT_EQ("1.2.3.4", plugins[0]["version"].utf8());
    const JsonValue &decisions = root["decisions"];
    ASSERT_EQ(5u, decisions.items.size()) << text;
    // In this order, as the README documents it.
    const std::vector<std::string> names = {
        "plugin",        "route",          "outcome",     "reason",       "reason_text", "remedy",
        "detail",        "detail_name",    "device_number", "device_path", "interface_path", "instance_id",
        "manufacturer",  "name",           "serial",      "folders",      "player"};
    for (const JsonValue &d : decisions.items) {
        // Must stop the test on a mismatch, because the loop below indexes d.members by the
        // positions in names.
        ASSERT_EQ(names.size(), d.members.size());
        for (size_t i = 0; i < names.size(); ++i)
            EXPECT_EQ(names[i], d.members[i].first);
    }
    // The remedy is not part of the decision record; the report looks it up by reason number, so
    // the expectation uses the same lookup.
    EXPECT_EQ(host::GuideFor(17).remedy, decisions[0]["remedy"].utf8());
    EXPECT_EQ("", decisions[0]["detail_name"].utf8());
    EXPECT_EQ(JsonValue::Array, decisions[0]["folders"].kind);
    const JsonValue &first = decisions[0];
    EXPECT_EQ("{6A3F2C10-4B7E-4D21-9C85-1E0F7A2B3C4D}", first["plugin"].utf8());
    EXPECT_EQ("driver", first["route"].utf8());
    EXPECT_EQ("passed_over", first["outcome"].utf8());
    EXPECT_EQ(17, first["reason"].number);
    EXPECT_EQ("unknown hardware ID", first["reason_text"].utf8());
    EXPECT_EQ(1, first["device_number"].number);
    EXPECT_EQ("\\\\?\\usb#vid_0f3a&pid_4999#u1#{x}", first["device_path"].utf8());
    EXPECT_EQ("USB\\VID_0F3A&PID_4999\\U1", first["instance_id"].utf8());
    // A decision without a player still has the member, as null, which keeps the set of names the
    // same for all decisions.
    EXPECT_EQ(JsonValue::Null, first["player"].kind);
    // JSON carries the escape character through unchanged; only the table replaces it.
    EXPECT_EQ("Other \"Audio\"\x1b[2J", decisions[2]["manufacturer"].utf8());
    EXPECT_EQ("mtp", decisions[3]["route"].utf8());
    EXPECT_EQ("reported", decisions[3]["outcome"].utf8());
    EXPECT_EQ("Vantrel Lumo Arden", decisions[3]["player"]["model"].utf8());
    EXPECT_EQ(261, decisions[3]["player"]["firmware"]["build"].number);
    EXPECT_EQ("ended_by_host", decisions[4]["outcome"].utf8());

    JsonValue empty;
    ASSERT_TRUE(ParseJson(host::DecisionJson({}, {}), &empty, kHostJson)) << host::DecisionJson({}, {});
    EXPECT_EQ(JsonValue::Array, empty["decisions"].kind);
    EXPECT_TRUE(empty["decisions"].items.empty());
}

TEST(DecisionTable, EachRouteShowsItsDevicesInOrderThenWhatHasNoNumber)
{
    host::PluginIdentity moska;
    // Shorter than the class ID in the records, which are expected in the table all the same:
    // DecisionTable does not select records by plug-in, so the caller has to pass the right ones.
    moska.classId = "{6A3F}";
    moska.name = "MOSKA";
    std::vector<std::string> lines = Lines(host::DecisionTable(moska, Decisions()));
    std::string all;
    for (const std::string &line : lines)
        all += line + "\n";
    ASSERT_GE(lines.size(), 3u) << all;
    EXPECT_EQ("Plug-in {6A3F} (MOSKA)", lines[0]);
    EXPECT_EQ("driver route", lines[1]);
    EXPECT_EQ("  device 1       passed over    reason 17", lines[2]) << all;
    EXPECT_EQ("    unknown hardware ID", lines[3]) << all;
    EXPECT_EQ(std::string("    remedy         ") + host::GuideFor(17).remedy, lines[4]) << all;
    // One path shown once when the interface has the manager's path.
    EXPECT_EQ(1u, std::count_if(lines.begin(), lines.end(),
                                [](const std::string &l) { return l.find("pid_4999") != std::string::npos; }));
    // Index of the first line with this beginning, or lines.size() if there is none. A missing
    // line on the left of EXPECT_LT therefore fails the comparison, as no index is greater.
    const auto at = [&](const std::string &start) {
        for (size_t i = 0; i < lines.size(); ++i)
            if (lines[i].compare(0, start.size(), start) == 0)
                return i;
        return lines.size();
    };
    // The interface was decided on the driver route, so its row has to come before the next
    // route's heading.
    EXPECT_LT(at("  interface      passed over    reason 21"), at("mtp route")) << all;
    EXPECT_LT(at("  device 1       reported"), at("  device 2       passed over")) << all;
    EXPECT_LT(at("  device 2       passed over"), at("  route          ended by host")) << all;
    EXPECT_NE(lines.size(), at("    player         Vantrel Lumo Arden, serial 0102")) << all;
    EXPECT_NE(std::string::npos, all.find("manufacturer   Other \"Audio\"?[2J")) << all;
    EXPECT_EQ(std::string::npos, all.find('\x1b'));
    // The interface no manager device was joined to is not a device more.
    EXPECT_EQ("1 player reported, 2 devices passed over, 1 interface without a manager device", lines.back());

    // With no decisions both routes are still listed, each with "no device", and the total leaves
    // out the part about interfaces.
    host::PluginIdentity x;
    x.classId = "{X}";
    x.name = "x";
    std::vector<std::string> none = Lines(host::DecisionTable(x, {}));
    EXPECT_EQ((std::vector<std::string>{"Plug-in {X} (x)", "driver route", "  no device", "mtp route", "  no device",
                                        "0 players reported, 0 devices passed over"}),
              none);
}

// What a support engineer reads: every reason with a remedy of one line,
// details named by what they are, nothing wider than the report, folders
// where the reason concerns them.
TEST(ReasonGuide, EveryReasonHasARemedyOfOneLine)
{
    EXPECT_TRUE(host::EveryReasonHasAGuide());
// Applied to each entry of the reason list. The 19 is the width of the label column, "    remedy
// ", so label and remedy together must fit on one report line. The second check wants an empty
// remedy for PRODUCT_REASON_REPORTED and a non-empty one for all other reasons.
#define PRODUCT_REASON_REMEDY(number, name, text)                                                        \
    EXPECT_LE(std::string(host::GuideFor(number).remedy).size() + 19, host::kReportWidth) << #name;      \
    EXPECT_EQ(number != PRODUCT_REASON_REPORTED, *host::GuideFor(number).remedy != 0) << #name;
    PRODUCT_REASON_LIST(PRODUCT_REASON_REMEDY)
#undef PRODUCT_REASON_REMEDY
}

TEST(DecisionTable, NamesDetailsShowsFoldersAndKeepsEveryLineWithinTheWidth)
{
    std::vector<host::DecisionRecord> decisions;
    host::DecisionRecord d;
    d.plugin = "{6A3F2C10-4B7E-4D21-9C85-1E0F7A2B3C4D}";
    d.route = 1;
    d.outcome = PRODUCT_OUTCOME_NOT_RUN;
    d.reason = PRODUCT_REASON_DRIVER_MANAGER_NOT_FOUND;
    d.reasonText = "the media service manager VLPmsMan.dll could not be loaded";
    d.detail = 134;
    d.folders = {"C:\\Program Files\\Host", "C:\\windows\\system32", "C:\\windows"};
    decisions.push_back(d);
    // Starts from a fresh record so that the detail and folders of the previous decision do not
    // carry over.
    d = host::DecisionRecord();
    d.route = 7;
    d.outcome = PRODUCT_OUTCOME_NOT_RUN;
    d.reason = PRODUCT_REASON_MTP_SESSION_NO_MEMORY;
    d.reasonText = "no memory for a device manager session";
    // A failure HRESULT, expected in hex beside its name, whereas the 134 above is expected in
    // decimal.
    d.detail = 0x8007000E;
    decisions.push_back(d);
    d = host::DecisionRecord();
    d.route = 1;
    d.deviceNumber = 3;
    d.outcome = PRODUCT_OUTCOME_REPORTED;
    d.reason = PRODUCT_REASON_DRIVER_REPORTED_DRIVER_FILE_UNVERSIONED;
    d.reasonText = "reported with driver version 0.0.0: a driver file is in the driver folder but has no version "
                   "information";
    d.devicePath = "\\\\?\\1394#vantrel_technology_ltd.&orven_cantor_3#00a0b1c2#{3c8d1e5a-92f4-4b67-a0d3-"
                   "5e6f7b8c9d01}";
    // The same field as in the first decision, but the reason decides the labels: here "driver
    // folder" and "or", there "searched" and "then".
    d.folders = {"C:\\Program Files\\Vantrel\\Cantor 3 Drivers\\",
                 "C:\\Program Files (x86)\\Vantrel\\Cantor 3 Drivers\\"};
    decisions.push_back(d);
    const std::string table = host::DecisionTable(Moska(), decisions);
    for (const std::string &line : Lines(table))
        EXPECT_LE(line.size(), host::kReportWidth) << line;
    EXPECT_NE(std::string::npos, table.find("  file C:\\Program Files\\Host\\MOSKA.pid, version 1.2.3.4\n")) << table;
    EXPECT_NE(std::string::npos, table.find("  route          not run        reason 5, PMS_E_NOT_LOADED (134)\n"
                                            "    the media service manager VLPmsMan.dll could not be loaded\n"))
        << table;
    EXPECT_NE(std::string::npos, table.find("    searched       C:\\Program Files\\Host\n"
                                            "    then           C:\\windows\\system32\n"
                                            "    then           C:\\windows\n"))
        << table;
    EXPECT_NE(std::string::npos, table.find("reason 46, E_OUTOFMEMORY (0x8007000E)\n")) << table;
    EXPECT_NE(std::string::npos,
              table.find("    driver folder  C:\\Program Files\\Vantrel\\Cantor 3 Drivers\\\n"
                         "    or             C:\\Program Files (x86)\\Vantrel\\Cantor 3 Drivers\\\n"))
        << table;
    // A path longer than a line goes on in the next, whole.
    std::string path;
    // Joins the wrapped path again. The first piece follows a 19-character label, and later pieces
    // are indented by 19 spaces. Appending stops once the full length is reached, so other
    // indented lines further down are not added.
    for (const std::string &line : Lines(table)) {
        if (line.compare(0, 19, "    device path    ") == 0)
            path = line.substr(19);
        else if (!path.empty() && path.size() < decisions[2].devicePath.size() &&
                 line.compare(0, 19, std::string(19, ' ')) == 0)
            path += line.substr(19);
    }
    EXPECT_EQ(decisions[2].devicePath, path) << table;

    JsonValue root;
    const std::string json = host::DecisionJson({Moska()}, decisions);
    ASSERT_TRUE(ParseJson(json, &root, kHostJson)) << json;
    // The JSON gives the detail the same wording as the table, name and number together.
    EXPECT_EQ("PMS_E_NOT_LOADED (134)", root["decisions"][0]["detail_name"].utf8());
    EXPECT_EQ(3u, root["decisions"][0]["folders"].items.size());
    EXPECT_EQ("C:\\windows\\system32", root["decisions"][0]["folders"][1].utf8());
    EXPECT_EQ("E_OUTOFMEMORY (0x8007000E)", root["decisions"][1]["detail_name"].utf8());
}

}  // namespace
