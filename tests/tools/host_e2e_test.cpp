// The reference host end to end, as separate processes against the prefix's
// real registry: register MOSKA.pid, provision the credentials, scan, and
// every failure the host must name. Each test leaves the prefix as it found
// it (no registration, no credentials, no scenario).
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "enumeration/product_decision.h"
#include "tests/support/json_reader.h"
#include "tests/support/restricted_key.h"
#include "tests/support/scenario_file.h"
#include "sim/rig/live_scenario.h"
#include "sim/rig/rig.h"
#include "tests/tools/host_process.h"

namespace {

using hosttest::HostRun;
using hosttest::ModulePath;
using hosttest::RunHost;
using moskatest::JsonSyntax;
using moskatest::JsonValue;
using moskatest::ParseJson;

// The tests that read the single JSON document of scan or explain pass this syntax to ParseJson.
// The watch test, which reads one object per line, calls ParseJson without it and so uses the
// parser's default.
const JsonSyntax kHostJson = JsonSyntax::AsciiIntegersOnly();

// Relative to HKEY_LOCAL_MACHINE, where the RestrictedKey tests open it. The class ID is the one
// spelled out in the expected texts of list, explain and --version, so a change here has to be
// made in those strings too.
const char kComponentKey[] =
    "SOFTWARE\\Vantrel Tech\\Component Installed\\{6A3F2C10-4B7E-4D21-9C85-1E0F7A2B3C4D}";

using moskatest::RestrictedKey;
using moskatest::ScenarioFile;

using hosttest::kCertificateFile;
using hosttest::kKeyFile;
using hosttest::RemoveVendorKey;
using hosttest::VendorKeyPresent;

// Every test starts from and returns to a prefix without the plug-in's
// registration; the host's own unregister (and the rig) take things down.
class Host : public ::testing::Test {
protected:
    // The assertion returns before clean_ is set. Googletest then skips the test body but still
    // runs TearDown, which finds clean_ false and leaves the vendor key that was there before the
    // test alone.
    void SetUp() override
    {
        ASSERT_FALSE(VendorKeyPresent()) << "the prefix already holds a Vantrel Tech key";
        clean_ = true;
    }
    // Runs after a test that stopped at a failed ASSERT as well, so it assumes nothing about how
    // far the test got. The results of the commands are ignored because many tests never provision
    // or register. Unregistering goes through the build's own module even where a test registered
    // a copy, since the copy may be deleted by then.
    void TearDown() override
    {
        RunHost({"credentials", "remove"});
        RunHost({"unregister", ModulePath()});
        sim::RemoveScenario();
        // A registration refused half-way leaves keys that unregistering does
        // not take (it stops at the missing category entry). The vendor key
        // was not there before the test, so all of it goes.
        if (clean_ && VendorKeyPresent())
            RemoveVendorKey();
    }
    // True once SetUp has seen a prefix without the vendor key. It is the permission to delete
    // that whole key in TearDown, so it must not be set anywhere before that check.
    bool clean_ = false;

    // A failed ASSERT in here returns from this helper only, not from the test that called it. The
    // test goes on and stops at its own next ASSERT, usually the status of the command it runs
    // afterwards.
    void RegisterAndProvision()
    {
        HostRun reg = RunHost({"register", ModulePath()});
        ASSERT_EQ(0u, reg.status) << reg.err;
        HostRun cred = RunHost({"credentials", "provision", kCertificateFile, kKeyFile});
        ASSERT_EQ(0u, cred.status) << cred.err;
    }
};

// The member count makes a version object with a fourth field fail, so a field added to the host's
// JSON has to be added here as well. The checks are EXPECTs, which lets one run show every part
// that differs.
void ExpectVersion(const JsonValue &v, int64_t major, int64_t minor, int64_t build)
{
    EXPECT_EQ(major, v["major"].number);
    EXPECT_EQ(minor, v["minor"].number);
    EXPECT_EQ(build, v["build"].number);
    EXPECT_EQ(3u, v.members.size());
}

// Kind and length are asserted before the loop, so an index never runs past a shorter array. As in
// any helper, the ASSERTs end this function and not the calling test.
void ExpectCode(const JsonValue &code, const std::vector<int64_t> &bytes)
{
    ASSERT_EQ(JsonValue::Array, code.kind);
    ASSERT_EQ(bytes.size(), code.items.size());
    for (size_t i = 0; i < bytes.size(); ++i)
        EXPECT_EQ(bytes[i], code[i].number) << "byte " << i;
}

// The players are taken by position, so the order is part of what is checked: the driver route's
// player comes first, the MTP route's second. The member counts (one in the root, eight in each
// player) make an added or dropped field fail even when the named ones are right. The references
// point into root, which has to outlive them.
TEST_F(Host, ScanJsonReportsThePlayersOfBothRoutesFieldByField)
{
    sim::InstallScenarioFile(ScenarioFile("host_e2e.txt"));
    RegisterAndProvision();

    HostRun scan = RunHost({"scan", "--json"});
    ASSERT_EQ(0u, scan.status) << scan.err;
    EXPECT_EQ("", scan.err);
    JsonValue root;
    ASSERT_TRUE(ParseJson(scan.out, &root, kHostJson)) << scan.out;
    ASSERT_EQ(1u, root.members.size());
    const JsonValue &players = root["players"];
    ASSERT_EQ(JsonValue::Array, players.kind) << scan.out;
    ASSERT_EQ(2u, players.items.size()) << scan.out;

    const JsonValue &driver = players[0];
    EXPECT_EQ(8u, driver.members.size());
    EXPECT_EQ("driver", driver["route"].utf8());
    EXPECT_EQ(1, driver["connection"].number);
    EXPECT_EQ("Vantrel Lumo Corso", driver["model"].utf8());
    // JSON gives the code as decimal bytes and the table of scan gives it in hex: 2, 50, 0, 2, 0,
    // 0, 0, 254 here is 02 32 00 02 00 00 00 fe in the table test below. Both have to change
    // together when the scenario's player does.
    ExpectCode(driver["product_code"], {2, 50, 0, 2, 0, 0, 0, 254});
    EXPECT_EQ("00112233445566778899aabbccddeeff", driver["serial"].utf8());
    ExpectVersion(driver["firmware"], 3, 2, 260);
    ExpectVersion(driver["driver_version"], 5, 12, 3);
    // The number 64 in JSON; the table prints the same value as 0x00040.
    EXPECT_EQ(0x40, driver["language"].number);

    const JsonValue &mtp = players[1];
    EXPECT_EQ(8u, mtp.members.size());
    EXPECT_EQ("mtp", mtp["route"].utf8());
    EXPECT_EQ(7, mtp["connection"].number);
    EXPECT_EQ("LUMO Tessel R", mtp["model"].utf8());
    ExpectCode(mtp["product_code"], {2, 65, 0, 2, 0, 0, 0, 145});
    // The text itself is VL"TR\0042, ten characters with a quote and a backslash. JSON has to
    // escape both, so this serial shows that the host's writer and the reader agree on escaping.
    EXPECT_EQ("VL\"TR\\0042", mtp["serial"].utf8());
    ExpectVersion(mtp["firmware"], 2, 4, 0);
    ExpectVersion(mtp["driver_version"], 0, 0, 0);
    EXPECT_EQ(0, mtp["language"].number);
}

// Runs three commands against one registration and one scenario, so that list, scan and devices
// are checked on the same data as the JSON test. The texts are searched for rather than compared
// whole, which leaves headers and neighbouring rows free to change.
TEST_F(Host, ScanTableAndListShowTheSamePlugInAndPlayers)
{
    sim::InstallScenarioFile(ScenarioFile("host_e2e.txt"));
    RegisterAndProvision();

    HostRun list = RunHost({"list"});
    ASSERT_EQ(0u, list.status) << list.err;
    EXPECT_NE(std::string::npos, list.out.find("{6A3F2C10-4B7E-4D21-9C85-1E0F7A2B3C4D}  "
                                               "MOSKA Product Identification Plugin  " +
                                               ModulePath()))
        << list.out;

    HostRun scan = RunHost({"scan"});
    ASSERT_EQ(0u, scan.status) << scan.err;
    // The row is matched with its padding: 3.2.260 is followed by three spaces and 5.12.3 by two.
    // A change of a column's width breaks this even when the values are right.
    EXPECT_NE(std::string::npos,
              scan.out.find("driver  Vantrel Lumo Corso  02 32 00 02 00 00 00 fe  00112233445566778899aabbccddeeff  "
                            "3.2.260   5.12.3  0x00040"))
        << scan.out;
    EXPECT_NE(std::string::npos, scan.out.find("2 players found")) << scan.out;

    HostRun devices = RunHost({"devices"});
    ASSERT_EQ(0u, devices.status) << devices.err;
    EXPECT_NE(std::string::npos, devices.out.find("instance ID USB\\VID_0F3A&PID_4136\\CORSO0042")) << devices.out;
    EXPECT_NE(std::string::npos, devices.out.find("2 device(s)")) << devices.out;
    EXPECT_NE(std::string::npos, devices.out.find("unique ID 00112233445566778899aabbccddeeff")) << devices.out;
}

// Registers without provisioning, which is why it does not use RegisterAndProvision. The status
// command answers 1 but still writes its answer to standard output, while scan stays at status 0
// with the driver player alone: a route that cannot run does not fail the scan.
TEST_F(Host, WithoutCredentialsTheMtpPlayerIsNotReported)
{
    sim::InstallScenarioFile(ScenarioFile("host_e2e.txt"));
    ASSERT_EQ(0u, RunHost({"register", ModulePath()}).status);
    HostRun status = RunHost({"credentials", "status"});
    EXPECT_EQ(1u, status.status);
    EXPECT_NE(std::string::npos, status.out.find("credentials: not provisioned")) << status.out;

    HostRun scan = RunHost({"scan", "--json"});
    ASSERT_EQ(0u, scan.status) << scan.err;
    JsonValue root;
    ASSERT_TRUE(ParseJson(scan.out, &root, kHostJson)) << scan.out;
    ASSERT_EQ(1u, root["players"].items.size()) << scan.out;
    EXPECT_EQ("driver", root["players"][0]["route"].utf8());
}

TEST_F(Host, NothingRegisteredIsAFailureNamingTheLibrarysResult)
{
    // The first element spells out its type because the type of the outer list is deduced from it.
    // The plain braced lists after it have no type of their own and are converted to that one.
    for (auto args : {std::initializer_list<std::string>{"scan"}, {"scan", "--json"}, {"list"}, {"explain"},
                      {"explain", "--json"}}) {
        HostRun run = RunHost(args);
        EXPECT_EQ(1u, run.status);
        // Standard output stays empty on failure, also with --json, so a program reading it never
        // gets part of a document. The reason goes to standard error.
        EXPECT_EQ("", run.out);
        EXPECT_NE(std::string::npos, run.err.find("VLINTRFC_NOT_REGISTERED (5)")) << run.err;
    }
    // The optional argument of list chooses the category, and the message has to repeat the name
    // that was given.
    HostRun other = RunHost({"list", "CATEGORY_NoSuchThing"});
    EXPECT_EQ(1u, other.status);
    EXPECT_NE(std::string::npos, other.err.find("category CATEGORY_NoSuchThing")) << other.err;
}

TEST_F(Host, RegisterFailsClearlyForAMissingFileOrOneWithoutTheEntryPoint)
{
    HostRun missing = RunHost({"register", hosttest::ProgramFolder() + "\\NoSuch.pid"});
    EXPECT_EQ(1u, missing.status);
    EXPECT_NE(std::string::npos, missing.err.find("NoSuch.pid: no such file")) << missing.err;

    HostRun gone = RunHost({"unregister", hosttest::ProgramFolder() + "\\NoSuch.pid"});
    EXPECT_EQ(1u, gone.status);
    EXPECT_NE(std::string::npos, gone.err.find("no such file")) << gone.err;

    // A library that exists and loads but exports no DllRegisterServer, which sets this case apart
    // from the missing file above. The check after it makes sure that none of the three failed
    // commands left a registration behind.
    HostRun entry = RunHost({"register", "C:\\windows\\system32\\kernel32.dll"});
    EXPECT_EQ(1u, entry.status);
    EXPECT_NE(std::string::npos, entry.err.find("has no DllRegisterServer entry point")) << entry.err;
    EXPECT_FALSE(VendorKeyPresent());
}

// A copy of the build's MOSKA.pid in a temporary folder of its own, named
// from prefix and this process; made is false when either could not be had.
struct ModuleCopy {
    // Nothing deletes these by itself. A test that made the copy removes the file first and then
    // the folder, because RemoveDirectoryA takes only an empty folder.
    std::string folder, path;
    bool made = false;
};

// GetTempPathA returns a path that ends in a backslash, so the prefix is appended directly: with
// prefix moska_host_e2e_ and process 1234 the file is moska_host_e2e_1234\MOSKA.pid in the
// temporary folder. CreateDirectoryA fails when the folder already exists, and the copy is then
// not tried, so made also turns false for a folder left behind by an earlier process with the same
// ID.
ModuleCopy CopyModule(const char *prefix)
{
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    ModuleCopy c;
    c.folder = std::string(temp) + prefix + std::to_string(GetCurrentProcessId());
    c.path = c.folder + "\\MOSKA.pid";
    c.made = CreateDirectoryA(c.folder.c_str(), nullptr) && CopyFileA(ModulePath().c_str(), c.path.c_str(), FALSE);
    return c;
}

// A registered file that has gone since: the scan names the file and the
// library's result.
TEST_F(Host, ScanOfARegisteredFileThatIsGoneNamesTheFailedLoad)
{
    const ModuleCopy made = CopyModule("moska_host_e2e_");
    ASSERT_TRUE(made.made);
    const std::string &folder = made.folder, &copy = made.path;
    HostRun reg = RunHost({"register", copy});
    EXPECT_EQ(0u, reg.status) << reg.err;
    // The registration must be in place before the file goes, since register itself refuses a
    // missing file. Windows would not delete a module that is still loaded; here the registering
    // ran in a separate host process that has already given its exit status.
    EXPECT_TRUE(DeleteFileA(copy.c_str()));
    EXPECT_TRUE(RemoveDirectoryA(folder.c_str()));

    HostRun scan = RunHost({"scan"});
    EXPECT_EQ(1u, scan.status);
    EXPECT_EQ("", scan.out);
    EXPECT_NE(std::string::npos, scan.err.find("(MOSKA Product Identification Plugin) from " + copy +
                                                ": VLCreateInstance gave VLINTRFC_LOADLIBRARY_FAILED (1)"))
        << scan.err;
    // TearDown unregisters through the build's copy: same class, same category.
}

// Registering over a registration of another file says which it replaced;
// registering the same file again replaces nothing.
TEST_F(Host, RegisterSaysWhatItReplaced)
{
    const ModuleCopy made = CopyModule("moska_host_replace_");
    ASSERT_TRUE(made.made);
    const std::string &folder = made.folder, &copy = made.path;
    HostRun first = RunHost({"register", copy});
    EXPECT_EQ(0u, first.status) << first.err;
    EXPECT_EQ("registered: " + copy + "\r\n", first.out);

    // The copy and the build's module hold the same bytes, so the path alone makes this a
    // replacement. The outputs are compared whole, with \r\n, so an extra line fails too: the
    // first register prints one line, this one two, and the repeat below one again.
    HostRun over = RunHost({"register", ModulePath()});
    EXPECT_EQ(0u, over.status) << over.err;
    EXPECT_EQ("registered: " + ModulePath() +
                  "\r\n  replacing {6A3F2C10-4B7E-4D21-9C85-1E0F7A2B3C4D} (MOSKA Product Identification Plugin) "
                  "from " + copy + "\r\n",
              over.out);
    HostRun again = RunHost({"register", ModulePath()});
    EXPECT_EQ("registered: " + ModulePath() + "\r\n", again.out);
    EXPECT_TRUE(DeleteFileA(copy.c_str()));
    EXPECT_TRUE(RemoveDirectoryA(folder.c_str()));
}

// RestrictedKey creates the component key where none was, then leaves it read-only, so
// DllRegisterServer meets a key it may not write. The inner block ends the restriction before the
// scan and before TearDown, which could not delete the key otherwise. The empty key is still there
// for the scan, yet the answer is that nothing is registered, because an entry in the category is
// what counts.
TEST_F(Host, RegisterRefusedBySystemNamesAccessDenied)
{
    {
        RestrictedKey readOnly(HKEY_LOCAL_MACHINE, kComponentKey, "D:(A;;KR;;;WD)");
        HostRun reg = RunHost({"register", ModulePath()});
        EXPECT_EQ(1u, reg.status);
        EXPECT_NE(std::string::npos, reg.err.find("DllRegisterServer")) << reg.err;
        EXPECT_NE(std::string::npos, reg.err.find("E_ACCESSDENIED (0x80070005)")) << reg.err;
    }
    HostRun scan = RunHost({"scan"});
    EXPECT_EQ(1u, scan.status);
    EXPECT_NE(std::string::npos, scan.err.find("VLINTRFC_NOT_REGISTERED (5)")) << scan.err;
}

// Registration comes first here, unlike in the test above: RestrictedKey then opens the existing
// key instead of making an empty one, and the scan finds the plug-in in its category but is
// refused when it reads the class. Full access has to be back before unregister runs, hence the
// inner block.
TEST_F(Host, ScanOfARegistrationItCannotReadNamesAccessDenied)
{
    ASSERT_EQ(0u, RunHost({"register", ModulePath()}).status);
    {
        RestrictedKey closed(HKEY_LOCAL_MACHINE, kComponentKey, "D:");
        HostRun scan = RunHost({"scan", "--json"});
        EXPECT_EQ(1u, scan.status);
        EXPECT_EQ("", scan.out);
        EXPECT_NE(std::string::npos, scan.err.find("VLCreateInstance gave VLINTRFC_ACCESS_DENIED (14)"))
            << scan.err;
    }
    HostRun unreg = RunHost({"unregister", ModulePath()});
    EXPECT_EQ(0u, unreg.status) << unreg.err;
    EXPECT_FALSE(VendorKeyPresent());
}

// Status 2 is kept for a command line the host cannot understand, against 1 for a command that was
// understood and failed. The first, empty list is the host started with no arguments at all. The
// last row has valid words with one too many after them.
TEST_F(Host, MisuseIsStatusTwo)
{
    for (auto args : {std::initializer_list<std::string>{}, {"scan", "--xml"}, {"register"}, {"frobnicate"},
                      {"credentials"}, {"explain", "--xml"}, {"explain", "--json", "more"}}) {
        HostRun run = RunHost(args);
        EXPECT_EQ(2u, run.status);
        EXPECT_NE(std::string::npos, run.err.find("usage:")) << run.err;
    }
}

// The host writes text lines the Windows way.
std::string Unix(const std::string &text)
{
    std::string out;
    for (char c : text)
        if (c != '\r')
            out += c;
    return out;
}

// What explain shows of the end-to-end scenario: on each route one player
// reported and one device passed over, with the reason of its rule.
TEST_F(Host, ExplainTableShowsEveryDeviceWithItsOutcomeAndReason)
{
    sim::InstallScenarioFile(ScenarioFile("host_e2e.txt"));
    RegisterAndProvision();

    HostRun explain = RunHost({"explain"});
    ASSERT_EQ(0u, explain.status) << explain.err;
    EXPECT_EQ("", explain.err);
    const std::string t = Unix(explain.out);
    // Comparing the position with 0 requires the report to begin with this text, where the npos
    // checks below accept theirs anywhere.
    EXPECT_EQ(0u, t.find("Plug-in {6A3F2C10-4B7E-4D21-9C85-1E0F7A2B3C4D} (MOSKA Product Identification Plugin)\n"
                         "  file " + ModulePath() + ", version "))
        << t;
    EXPECT_NE(std::string::npos, t.find("driver route\n"
                                        "  device 1       passed over    reason 17\n"
                                        "    the hardware ID is not one of the players the plug-in knows\n"
                                        "    remedy         a model newer than this plug-in"))
        << t;
    EXPECT_NE(std::string::npos, t.find("    instance ID    USB\\VID_0F3A&PID_4999\\UNKNOWN01\n")) << t;
    EXPECT_NE(std::string::npos, t.find("  device 2       reported       reason 0\n"
                                        "    reported to the host\n"
                                        "    player         Vantrel Lumo Corso, serial "
                                        "00112233445566778899aabbccddeeff\n"))
        << t;
    EXPECT_NE(std::string::npos, t.find("mtp route\n  device 1       reported")) << t;
    EXPECT_NE(std::string::npos, t.find("  device 2       passed over    reason 66\n"
                                        "    someone else's device")) << t;
    // Two devices on each route: one reported and one passed over on the driver route, and the
    // same on the MTP route, which gives 2 and 2.
    EXPECT_NE(std::string::npos, t.find("2 players reported, 2 devices passed over\n")) << t;
}

// The JSON of explain carries the same players as scan's, each with the
// decision that reported it, and every text read back as it was.
TEST_F(Host, ExplainJsonReportsTheScansPlayersAndADecisionForEveryDevice)
{
    sim::InstallScenarioFile(ScenarioFile("host_e2e.txt"));
    RegisterAndProvision();

    HostRun scan = RunHost({"scan", "--json"});
    ASSERT_EQ(0u, scan.status) << scan.err;
    HostRun explain = RunHost({"explain", "--json"});
    ASSERT_EQ(0u, explain.status) << explain.err;
    EXPECT_EQ("", explain.err);
    JsonValue scanned, explained;
    ASSERT_TRUE(ParseJson(scan.out, &scanned, kHostJson)) << scan.out;
    ASSERT_TRUE(ParseJson(explain.out, &explained, kHostJson)) << explain.out;
    const JsonValue &decisions = explained["decisions"];
    ASSERT_EQ(4u, decisions.items.size()) << explain.out;

    // Holds pointers into explained, which therefore must not be parsed into again while they are
    // used. A device that was passed over has a null player, so just the reported decisions are
    // collected.
    std::vector<const JsonValue *> players;
    for (const JsonValue &d : decisions.items) {
        EXPECT_EQ("{6A3F2C10-4B7E-4D21-9C85-1E0F7A2B3C4D}", d["plugin"].utf8());
        if (d["outcome"].utf8() == "reported") {
            players.push_back(&d["player"]);
        } else {
            EXPECT_EQ(JsonValue::Null, d["player"].kind);
        }
    }
    const JsonValue &scanPlayers = scanned["players"];
    ASSERT_EQ(scanPlayers.items.size(), players.size());
    // Walks both lists side by side, which works because the decisions name the players in the
    // order scan does. The equal sizes asserted above keep the index within both.
    for (size_t i = 0; i < players.size(); ++i) {
        for (const char *field : {"route", "model", "serial"})
            EXPECT_EQ(scanPlayers[i][field].text, (*players[i])[field].text) << field;
        EXPECT_EQ(scanPlayers[i]["connection"].number, (*players[i])["connection"].number);
        EXPECT_EQ(scanPlayers[i]["firmware"]["build"].number, (*players[i])["firmware"]["build"].number);
    }

    // The device that the table test shows as driver device 1 with reason 17. The JSON test uses
    // the named constant, so the table's numbers and the constants have to stay in step.
    const JsonValue &unknown = decisions[0];
    EXPECT_EQ("driver", unknown["route"].utf8());
    EXPECT_EQ("passed_over", unknown["outcome"].utf8());
    EXPECT_EQ(PRODUCT_REASON_DRIVER_HARDWARE_ID_UNKNOWN, unknown["reason"].number);
    EXPECT_EQ(1, unknown["device_number"].number);
    EXPECT_EQ("USB\\VID_0F3A&PID_4999\\UNKNOWN01", unknown["instance_id"].utf8());
    const JsonValue &tessel = decisions[3];
    EXPECT_EQ("mtp", tessel["route"].utf8());
    EXPECT_EQ("reported", tessel["outcome"].utf8());
    EXPECT_EQ("VL\"TR\\0042", tessel["serial"].utf8());
    const JsonValue &other = decisions[2];
    EXPECT_EQ(PRODUCT_REASON_MTP_NOT_MAKER, other["reason"].number);
    EXPECT_EQ("Other Audio Inc", other["manufacturer"].utf8());
    EXPECT_EQ("OA3000-1", other["serial"].utf8());
}

// An MTP route that did not run is shown as one entry for the whole route, not as a device. The
// totals therefore count the driver route alone, one player and one device passed over, and the
// words become singular. The status is still 0, since the missing credentials are explained and
// not treated as a failure of explain.
TEST_F(Host, ExplainWithoutCredentialsSaysWhyTheMtpRouteDidNotRun)
{
    sim::InstallScenarioFile(ScenarioFile("host_e2e.txt"));
    ASSERT_EQ(0u, RunHost({"register", ModulePath()}).status);
    HostRun explain = RunHost({"explain"});
    ASSERT_EQ(0u, explain.status) << explain.err;
    explain.out = Unix(explain.out);
    EXPECT_NE(std::string::npos,
              explain.out.find("mtp route\n  route          not run        reason 48\n"
                               "    the application credentials are not provisioned (moska_host credentials "
                               "provision)\n"
                               "    remedy         run moska_host credentials provision (docs/credentials.md)\n"))
        << explain.out;
    EXPECT_NE(std::string::npos, explain.out.find("1 player reported, 1 device passed over\n")) << explain.out;
}

// A plug-in of the category that has no IProductExplanation: named, passed
// by, and the others still explained.
TEST_F(Host, ExplainNamesAndSkipsAPlugInWithoutTheExplanation)
{
    const std::string root = "SOFTWARE\\Vantrel Tech\\Component Installed";
    const std::string clsid = "{7B1D3E20-0A4C-4F5E-9D61-2C3B4A5D6E10}";
    const std::string file = sim::SimDirectory() + "\\identification_only.dll";
    // An ASSERT may stand in this lambda because it returns nothing; a failure leaves the lambda
    // and not the test. A null name writes the key's default value. A null name with an empty
    // value creates the key and writes no value, which is how the category entry is made.
    auto set = [](const std::string &key, const char *name, const std::string &value) {
        HKEY k;
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE,
                                                 nullptr, &k, nullptr));
        if (name || !value.empty())
            RegSetValueExA(k, name, 0, REG_SZ, reinterpret_cast<const BYTE *>(value.c_str()),
                           DWORD(value.size() + 1));
        RegCloseKey(k);
    };
    set(root + "\\" + clsid, nullptr, "Identification Only");
    set(root + "\\" + clsid, "File", file);
    set(root + "\\Category\\CATEGORY_ProductIdentification\\" + clsid, nullptr, "");

    // With no other plug-in registered there is nothing to explain, so the skipped one makes the
    // command fail with empty output. Once MOSKA.pid is registered as well, the same message still
    // goes to standard error, but the status is 0 and the four decisions are those of the
    // scenario. The keys written by hand are taken away by TearDown together with the vendor key.
    HostRun alone = RunHost({"explain"});
    EXPECT_EQ(1u, alone.status);
    EXPECT_EQ("", alone.out);
    const std::string named = "explain: " + clsid + " (Identification Only) has no IProductExplanation";
    EXPECT_NE(std::string::npos, alone.err.find(named)) << alone.err;
    EXPECT_NE(std::string::npos, alone.err.find("skipped")) << alone.err;

    sim::InstallScenarioFile(ScenarioFile("host_e2e.txt"));
    RegisterAndProvision();
    HostRun both = RunHost({"explain", "--json"});
    EXPECT_EQ(0u, both.status) << both.err;
    EXPECT_NE(std::string::npos, both.err.find(named)) << both.err;
    JsonValue root2;
    ASSERT_TRUE(ParseJson(both.out, &root2, kHostJson)) << both.out;
    EXPECT_EQ(4u, root2["decisions"].items.size());
}

// What a support engineer needs from a short look: the versions, usage on
// standard output, every line within 100 columns, each device counted once.
TEST_F(Host, HelpVersionAndTheExplainReportsShape)
{
    HostRun help = RunHost({"--help"});
    EXPECT_EQ(0u, help.status);
    EXPECT_EQ(0u, help.out.find("usage: moska_host COMMAND")) << help.out;
    EXPECT_EQ("", help.err);

    sim::InstallScenarioFile(ScenarioFile("soak.txt"));
    ASSERT_EQ(0u, RunHost({"register", ModulePath()}).status);
    HostRun version = RunHost({"--version"});
    EXPECT_EQ(0u, version.status) << version.err;
    EXPECT_EQ(0u, version.out.find("moska_host ")) << version.out;
    EXPECT_NE(std::string::npos, Unix(version.out).find("plug-in {6A3F2C10-4B7E-4D21-9C85-1E0F7A2B3C4D} " +
                                                        ModulePath() + " ")) << version.out;
    EXPECT_EQ(std::string::npos, version.out.find("plug-in {6A3F2C10-4B7E-4D21-9C85-1E0F7A2B3C4D} " +
                                                   ModulePath() + " (no version information)"))
        << "MOSKA.pid has its version resource\n" << version.out;
    // Takes the last word of the output as the module's version: a text ending in "MOSKA.pid
    // 1.2.3" and a line end leaves 1.2.3. This needs the plug-in's line to be the last one and to
    // end in a newline, because erase throws when find returns npos. The check above rules out the
    // text for a file without a version, whose last word would be "information)".
    std::string moskaVersion = Unix(version.out).substr(Unix(version.out).rfind(' ') + 1);
    moskaVersion.erase(moskaVersion.find('\n'));

    HostRun list = RunHost({"list"});
    EXPECT_NE(std::string::npos, list.out.find("Version")) << list.out;
    EXPECT_NE(std::string::npos, Unix(list.out).find("  " + moskaVersion)) << list.out;

    HostRun explain = RunHost({"explain"});
    ASSERT_EQ(0u, explain.status) << explain.err;
    const std::string t = Unix(explain.out);
    EXPECT_NE(std::string::npos, t.find("  file " + ModulePath() + ", version " + moskaVersion)) << t;
    // Each pass measures one line without its newline, so a line of exactly 100 characters passes
    // and one of 101 fails. Text after the last newline would not be measured.
    for (size_t start = 0, end; (end = t.find('\n', start)) != std::string::npos; start = end + 1)
        EXPECT_LE(end - start, 100u) << t.substr(start, end - start);
    // Every passed-over device of the soak scenario once: device 4 of the
    // manager, whose path cannot be read, and the interface no manager
    // device was joined to are not two devices.
    EXPECT_NE(std::string::npos, t.find("7 players reported, 8 devices passed over, 2 interfaces without a manager "
                                        "device\n"))
        << t;
    // Details named as the host names results elsewhere.
    EXPECT_NE(std::string::npos, t.find("reason 18, result 0x57\n")) << t;

    HostRun json = RunHost({"explain", "--json"});
    JsonValue root;
    ASSERT_TRUE(ParseJson(json.out, &root, kHostJson)) << json.out;
    EXPECT_EQ(moskaVersion, root["plugins"][0]["version"].utf8());
}

// VLPmsMan.dll beside the media software rather than in the system folder:
// the plug-in in the media software finds it (its folder is searched first),
// moska_host explain elsewhere does not, and says where it looked; run as
// the media software in that folder, it sees the pass that host sees.
TEST_F(Host, ExplainNamesTheFoldersSearchedAndRunsAsTheMediaSoftwareInItsFolder)
{
    sim::InstallScenarioFile(ScenarioFile("host_e2e.txt"));
    RegisterAndProvision();
    // The manager and its settings move into a folder of their own for the
    // test, and back whatever the test finds.
    struct MovedManager {
        std::string system, media;
        // Just the files that really moved are noted, so the destructor never moves back something
        // that was not taken. The test asserts that there are two before it runs the host.
        std::vector<std::string> moved;
        MovedManager()
        {
            // One buffer serves both calls: the system folder is copied into system before
            // GetTempPathA overwrites it.
            char folder[MAX_PATH];
            GetSystemDirectoryA(folder, sizeof folder);
            system = folder;
            GetTempPathA(sizeof folder, folder);
            media = std::string(folder) + "moska-media-software-" + std::to_string(GetCurrentProcessId());
            CreateDirectoryA(media.c_str(), nullptr);
            for (const char *file : {"VLPmsMan.dll", "VLPmsMan.ini"})
                if (MoveFileA((system + "\\" + file).c_str(), (media + "\\" + file).c_str()))
                    moved.push_back(file);
        }
        // The order matters: the files go home first, then the log is deleted, and the folder,
        // which must be empty, goes last. As a destructor it also runs when the ASSERT on the
        // moved files leaves the test early, so later tests find the manager in the system folder
        // again.
        ~MovedManager()
        {
            for (const std::string &file : moved)
                MoveFileA((media + "\\" + file).c_str(), (system + "\\" + file).c_str());
            DeleteFileA((media + "\\VLPmsMan.log").c_str());
            RemoveDirectoryA(media.c_str());
        }
    };
    // Declared outside the block so that the results outlive the move. The host runs three times
    // while the manager is away, and everything is checked after it is back.
    HostRun plain, asMedia, json;
    std::string system, media;
    {
        MovedManager manager;
        ASSERT_EQ(2u, manager.moved.size());
        system = manager.system;
        media = manager.media;
        plain = RunHost({"explain"});
        asMedia = RunHost({"explain", "--host-folder", media});
        json = RunHost({"explain", "--json"});
    }

    ASSERT_EQ(0u, plain.status) << plain.err;
    const std::string t = Unix(plain.out);
    // The folder part of the module's path, without the last backslash: C:\build\MOSKA.pid gives
    // C:\build. It is expected as the first folder searched, followed by the system folder.
    const std::string hostFolder = ModulePath().substr(0, ModulePath().rfind('\\'));
    EXPECT_NE(std::string::npos, t.find("  route          not run        reason 5, PMS_E_NOT_LOADED (134)\n")) << t;
    EXPECT_NE(std::string::npos, t.find("    searched       " + hostFolder + "\n"
                                        "    then           " + std::string(system) + "\n"
                                        "    then           "))
        << t;
    JsonValue root;
    ASSERT_TRUE(ParseJson(json.out, &root, kHostJson)) << json.out;
    const JsonValue &notRun = root["decisions"][0];
    EXPECT_EQ(PRODUCT_REASON_DRIVER_MANAGER_NOT_FOUND, notRun["reason"].number);
    ASSERT_EQ(3u, notRun["folders"].items.size()) << json.out;
    EXPECT_EQ(hostFolder, notRun["folders"][0].utf8());

    ASSERT_EQ(0u, asMedia.status) << asMedia.err;
    EXPECT_NE(std::string::npos, Unix(asMedia.out).find("    player         Vantrel Lumo Corso, serial "
                                                        "00112233445566778899aabbccddeeff\n"))
        << asMedia.out;
    // The comma keeps the search to reason 5 with a result after it, as the plain run prints it; a
    // reason such as 50 would not match.
    EXPECT_EQ(std::string::npos, asMedia.out.find("reason 5,")) << asMedia.out;
}

// A driver file that is there without version information: its own reason,
// and the driver folder the plug-in looked in.
TEST_F(Host, ExplainNamesTheDriverFolderOfAnUnversionedDriverFile)
{
    // The player is reported all the same, with reason 76 in place of 0 and a driver version of
    // 0.0.0. The scenario gives one driver folder, but the report is expected to name the folders
    // under both Program Files and Program Files (x86).
    sim::ScopedScenario scenario(sim::ParseScenario(
        "[pmsman]\n[player]\ninstance = USB\\VID_0f3a&PID_4136\\CORSO0042\n"
        "[drivers]\nprogram_files_dir = C:\\Program Files\nusb = C:\\Program Files\nusb_file = unversioned\n"));
    ASSERT_EQ(0u, RunHost({"register", ModulePath()}).status);
    HostRun explain = RunHost({"explain"});
    ASSERT_EQ(0u, explain.status) << explain.err;
    const std::string t = Unix(explain.out);
    EXPECT_NE(std::string::npos, t.find("reported       reason 76\n"
                                        "    reported with driver version 0.0.0: a driver file is in the driver "
                                        "folder but has no version\n"
                                        "    information\n"))
        << t;
    EXPECT_NE(std::string::npos, t.find("    driver folder  C:\\Program Files\\Vantrel\\Cantor 3 Drivers\\\n"
                                        "    or             C:\\Program Files (x86)\\Vantrel\\Cantor 3 Drivers\\\n"))
        << t;
    // No device manager in this scenario: the file looked at is named.
    char system[MAX_PATH];
    GetSystemDirectoryA(system, sizeof system);
    // No credentials are provisioned here either, yet the reason is 43 and not 48: a missing
    // device manager is named ahead of missing credentials.
    EXPECT_NE(std::string::npos, t.find("  route          not run        reason 43\n")) << t;
    EXPECT_NE(std::string::npos, t.find("    file           " + std::string(system) + "\\mswmdm.dll\n")) << t;
}

// The host running in a process of its own while the test reads its output
// line by line, as a script or a log shipper reads it.
class RunningHost {
public:
    // Members are initialised in the order of their declaration, so the pipes and pi_ are ready
    // when StartProgram fills them, although started_ is the only one named here.
    explicit RunningHost(std::initializer_list<std::string> args)
        : started_(moskatest::StartProgram("moska_host.exe", args, out_, err_, &pi_))
    {
    }
    // A watch started for 600 seconds would outlive its test, so a host that is still running is
    // ended. TerminateProcess only begins the ending; the wait lets the process be gone before
    // TearDown unregisters the plug-in. The handles are valid, and closed, only if the start
    // succeeded.
    ~RunningHost()
    {
        if (started_) {
            if (WaitForSingleObject(pi_.hProcess, 0) != WAIT_OBJECT_0)
                TerminateProcess(pi_.hProcess, 1);
            WaitForSingleObject(pi_.hProcess, 30000);
            CloseHandle(pi_.hProcess);
            CloseHandle(pi_.hThread);
        }
    }
    bool started() const { return started_; }

    // Waits until the lines so far satisfy done (a hang guard of 60 s).
    bool WaitFor(const std::function<bool(const std::vector<std::string> &)> &done)
    {
        // 12000 rounds of at least 5 ms make the 60 seconds. The condition is tried again on all
        // lines so far in each round, so done must give the right answer when it is called
        // repeatedly.
        for (int i = 0; i < 12000; ++i) {
            Take();
            if (done(lines_))
                return true;
            // The host may have written more between the first Take and its end. One more Take
            // after the end picks that up, and the condition then decides at once instead of
            // waiting out the guard.
            if (WaitForSingleObject(pi_.hProcess, 0) == WAIT_OBJECT_0) {
                Take();
                return done(lines_);
            }
            Sleep(5);
        }
        return false;
    }
    // The exit status once the host ended by itself (a guard of 60 s).
    DWORD Exit()
    {
        // Stays as the answer when the host has not ended within the guard, so a test that
        // compares with a real status fails instead of hanging.
        DWORD status = 0xffffffff;
        if (WaitForSingleObject(pi_.hProcess, 60000) == WAIT_OBJECT_0)
            GetExitCodeProcess(pi_.hProcess, &status);
        Take();
        return status;
    }
    const std::vector<std::string> &lines() const { return lines_; }
    std::string err()
    {
        err_.takeAvailable(&errText_);
        return errText_;
    }

private:
    // Moves whole lines from the pipe into lines_ without their line ends. A tail with no newline
    // yet stays in pending_ for the next call: "a\r\nb" gives the line "a" and keeps "b". A reader
    // of lines_ therefore never sees half a line, which the JSON test relies on when it parses
    // each one.
    void Take()
    {
        out_.takeAvailable(&pending_);
        size_t end;
        while ((end = pending_.find('\n')) != std::string::npos) {
            std::string line = pending_.substr(0, end);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            lines_.push_back(line);
            pending_.erase(0, end + 1);
        }
    }

    // These and pi_ must stay declared above started_, whose initialiser starts the process. With
    // pi_ below it, the later zeroing would wipe the process handles just received.
    moskatest::Pipe out_, err_;
    PROCESS_INFORMATION pi_{};
    bool started_ = false;
    std::string pending_, errText_;
    std::vector<std::string> lines_;
};

std::string Joined(const std::vector<std::string> &lines)
{
    std::string out;
    for (const std::string &line : lines)
        out += line + "\n";
    return out;
}

// Each line of `watch --json` is one JSON object with the change, its time
// and the player; the players there at the start are present, a replug is a
// removal and then an arrival.
TEST_F(Host, WatchJsonIsOneObjectPerLineWithPresentThenEachChange)
{
    // The driver-route player's serial is its unique ID.
    const char kDriverSerial[] = "00112233445566778899aabbccddeeff";
    const sim::Scenario scenario = sim::LoadScenario(ScenarioFile("host_e2e.txt"));
    sim::InstallScenario(scenario);
    RegisterAndProvision();
    // Made from the same scenario that was installed, so that the indexes given to PlugPlayer and
    // PlugMtpDevice fit what the host sees. Declared before the host, it is also destroyed after
    // it.
    sim::LiveScenario live(scenario);
    RunningHost host({"watch", "--json", "600"});
    ASSERT_TRUE(host.started());
    std::vector<JsonValue> objects;
    // Rebuilds objects from all lines in every round of WaitFor, so nothing is counted twice. On a
    // line that does not parse it returns false, and the && in the conditions keeps count from
    // looking at the partial list.
    auto parsed = [&](const std::vector<std::string> &lines) {
        objects.clear();
        for (const std::string &line : lines) {
            JsonValue v;
            if (!moskatest::ParseJson(line, &v))
                return false;
            objects.push_back(v);
        }
        return true;
    };
    auto count = [&](const char *change, const char *serial) {
        size_t n = 0;
        for (const JsonValue &o : objects)
            if (o["change"].utf8() == change && o["player"]["serial"].utf8() == serial)
                ++n;
        return n;
    };
    ASSERT_TRUE(host.WaitFor([&](const std::vector<std::string> &lines) {
        return parsed(lines) && count("present", kDriverSerial) == 1 && count("present", "VL\"TR\\0042") == 1;
    })) << host.err() << Joined(host.lines());
    // Unplugging starts only after both players were seen as present; sooner, a change could fall
    // before the host's first look. Waiting for the two arrivals is enough, because each player's
    // removal precedes its arrival. Two present, two removed and two arrived make the six objects.
    live.PlugPlayer(1, false);
    live.PlugPlayer(1, true);
    live.PlugMtpDevice(0, false);
    live.PlugMtpDevice(0, true);
    ASSERT_TRUE(host.WaitFor([&](const std::vector<std::string> &lines) {
        return parsed(lines) && count("arrived", kDriverSerial) == 1 && count("arrived", "VL\"TR\\0042") == 1;
    })) << host.err() << Joined(host.lines());
    ASSERT_EQ(6u, objects.size());
    for (const JsonValue &o : objects) {
        EXPECT_EQ(3u, o.members.size());
        EXPECT_EQ(JsonValue::String, o["time"].kind);
        // Ten characters of date, the T, twelve of time with milliseconds and six of offset make
        // 29.
        EXPECT_EQ(29u, o["time"].utf8().size()) << o["time"].utf8();  // 2027-01-04T06:02:39.123+00:00
    }
    for (const char *serial : {kDriverSerial, "VL\"TR\\0042"}) {
        // Positions are stored one higher than the index, so 0 can mean that the change never
        // came. With a player's objects at indexes 0, 2 and 3 they become 1, 3 and 4, which
        // passes. The order is checked for each player apart, since the changes of the two routes
        // may mix.
        size_t present = 0, removed = 0, arrived = 0;
        for (size_t i = 0; i < objects.size(); ++i) {
            if (objects[i]["player"]["serial"].utf8() != serial)
                continue;
            const std::string change = objects[i]["change"].utf8();
            if (change == "present")
                present = i + 1;
            else if (change == "removed")
                removed = i + 1;
            else if (change == "arrived")
                arrived = i + 1;
        }
        EXPECT_TRUE(present && removed && arrived && present < removed && removed < arrived) << serial;
    }
    EXPECT_EQ(2u, count("present", kDriverSerial) + count("present", "VL\"TR\\0042"));
}

// The table form: a header and the columns of scan, aligned under it; the
// players present marked so, with the time.
TEST_F(Host, WatchTableHasAHeaderAndAlignedColumns)
{
    sim::InstallScenarioFile(ScenarioFile("host_e2e.txt"));
    RegisterAndProvision();
    RunningHost host({"watch", "600"});
    ASSERT_TRUE(host.started());
    // Three lines are the header and one row for each of the two players.
    ASSERT_TRUE(host.WaitFor([](const std::vector<std::string> &lines) { return lines.size() >= 3; })) << host.err();
    const std::vector<std::string> &lines = host.lines();
    ASSERT_EQ(0u, lines[0].find("Time")) << lines[0];
    // The columns are found from the header, so their widths may change without touching the test
    // as long as the rows stay aligned. The two routes may come in either order, hence the choice
    // between driver and mtp below.
    const size_t route = lines[0].find("Route"), serial = lines[0].find("Serial"), language = lines[0].find("Language");
    ASSERT_NE(std::string::npos, language);
    for (size_t i = 1; i < 3; ++i) {
        EXPECT_EQ(12u, lines[i].find("  present  ")) << lines[i];
        EXPECT_TRUE(lines[i].compare(route, 6, "driver") == 0 || lines[i].compare(route, 3, "mtp") == 0) << lines[i];
        EXPECT_NE(' ', lines[i][serial]) << lines[i];
        // A blank just before the column and none at its start show that the value begins exactly
        // under its heading.
        EXPECT_EQ(' ', lines[i][serial - 1]) << lines[i];
        EXPECT_EQ("0x", lines[i].substr(language, 2)) << lines[i];
    }
}

// Misuse names what was wrong and gives a one-line hint, with status 2.
TEST_F(Host, WatchMisuseNamesTheArgument)
{
    // A value the host rejects is expected in quotes. The last row has none, because --json is
    // valid by itself and the fault is its repetition.
    const struct {
        std::vector<std::string> args;
        const char *named;
    } rows[] = {{{"watch", "abc"}, "'abc'"},   {{"watch", "0"}, "'0'"},         {{"watch", "1.5"}, "'1.5'"},
                {{"watch", "--jsn"}, "'--jsn'"}, {{"watch", "5", "6"}, "'6'"}, {{"watch", "--json", "--json"}, "--json"}};
    for (const auto &row : rows) {
        // The arguments are spelled out for rows of two or three words; a row of another length
        // needs a branch of its own here.
        moskatest::ProgramRun run = row.args.size() == 2 ? RunHost({row.args[0], row.args[1]})
                                                         : RunHost({row.args[0], row.args[1], row.args[2]});
        EXPECT_EQ(2u, run.status) << row.named;
        EXPECT_NE(std::string::npos, run.err.find(row.named)) << run.err;
        EXPECT_EQ(0u, run.err.find("moska_host watch: ")) << run.err;
        // Two newlines mean two lines: the one that names the argument, which has to start with
        // the command's name, and the usage line.
        size_t newlines = 0;
        for (char c : run.err)
            newlines += c == '\n';
        EXPECT_EQ(2u, newlines) << run.err;
        EXPECT_NE(std::string::npos, run.err.find("usage: moska_host watch [--json] [SECONDS]")) << run.err;
        EXPECT_EQ("", run.out);
    }
}

}  // namespace
