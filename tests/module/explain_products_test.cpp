// IProductExplanation as a host calls it: over the simulated players of a
// scenario, every device either route looks at gets exactly one decision
// with the reason of the rule that decided it, and the records are those
// EnumerateProducts hands over for the same players. The pass reads the
// prefix's devices, so this program holds the prefix lock.
#include <windows.h>
#include <objbase.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sim/rig/rig.h"
#include "tests/driver_route/pmsman_log.h"
#include "tests/module/decision_collector.h"
#include "tests/module/module_host.h"
#include "tests/module/outer_object.h"
#include "tests/module/product_collector.h"
#include "tests/mtp_route/mdm_scenario.h"
#include "tests/support/import_patch.h"
#include "tests/support/scenario_file.h"

// Runs ExplainProducts over scenario texts and compares the decisions it delivers with tables of
// expected ones. Cases() pairs each scenario with its full list of decisions, Matches finds the
// decision a row means, and the first test then compares outcome, reason and detail. Explained
// plays the host: its two static callbacks share one context, store records and decisions and note
// the order in which they arrive. A scenario has to be installed before the pass, and the fixture
// removes it after each test. The later tests cover a host that stops, absent callbacks, a manager
// library without its entry point and the C caller.
extern "C" HRESULT moska_c_host_explain(IClassFactory *factory, ProductCallback callback,
                                        ProductDecisionCallback decisionCallback, uint32_t context);

namespace moska_test {
namespace {

const uint32_t kDriver = PRODUCT_CONNECTION_DRIVER;
const uint32_t kMtp = PRODUCT_CONNECTION_MTP;
// A detail is an unsigned 32-bit number kept here in 64 bits, so -1 cannot be mistaken for a real
// one: 0xFFFFFFFF, which a case below expects, stays 4294967295.
const int64_t kAnyDetail = -1;

// The header's own list, to check every decision's text against.
const std::map<uint32_t, std::string> &HeaderTexts()
{
    // The header's list macro applies PRODUCT_REASON_PAIR to its entries, which keeps number and
    // text and drops the name. A reason added to that list is therefore known here without a
    // change to this function. The map is built at the first call and stays valid for the
    // references handed out.
    static const std::map<uint32_t, std::string> texts = {
#define PRODUCT_REASON_PAIR(number, name, text) {number, text},
        PRODUCT_REASON_LIST(PRODUCT_REASON_PAIR)
#undef PRODUCT_REASON_PAIR
    };
    return texts;
}

// One expected decision. `device` is a text the decision names (instance ID,
// path, serial number, ...), "#n" for the device numbered n on its route,
// or "" for the route itself.
struct Expected {
    uint32_t route;
    std::string device;
    uint32_t outcome;
    uint32_t reason;
    // A row that leaves this out has its detail unchecked; a row that gives 0 demands 0.
    int64_t detail = kAnyDetail;
};

struct Case {
    // A bare pointer, so it has to be given a string literal: Cases() returns the table after its
    // own local strings are gone.
    const char *name;
    std::string scenario;
    std::vector<Expected> decisions;  // every decision of the pass, in no particular order
};

// Compares route and device only. Outcome and reason are left to the caller, so a device with the
// wrong reason is shown as a wrong reason and not as a missing decision.
bool Matches(const CollectedDecision &d, const Expected &e)
{
    // Device numbers start again on each route, so the route has to be settled first: the soak
    // case has a #4 on both.
    if (d.route != e.route)
        return false;
    // An empty device asks for the decision about the route itself, and has to be sorted out
    // before the text is looked at as a number or a name.
    if (e.device.empty())
        return d.IsRouteLevel();
    // "#4" loses its first character and is read as 4. A '#' without digits after it would make
    // std::stoul throw.
    if (e.device[0] == '#')
        return d.deviceNumber == std::stoul(e.device.substr(1));
    return d.Names(e.device);
}

// Gives the file as text and not as a parsed scenario, so that a case can append sections to it,
// as the demo case does with its credentials. A file that cannot be opened gives an empty text,
// and the case then fails for want of its decisions.
std::string ReadScenario(const char *file)
{
    std::ifstream in(moskatest::ScenarioFile(file), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The reported Windows version and the prefix's own folders stay as Wine has
// them; everything else a case needs, it installs.
const char kCorso[] = "[player]\ninstance = USB\\VID_0f3a&PID_4136\\CORSO1\nfirmware = 0x03000100\n"
                      "unique_id = 5a5a5a5a000000001111111122222222\n";
const char kNoMtp[] = "";  // no [mdm]: no device manager in the system folder
std::string DriverPlayer() { return std::string("[pmsman]\n") + kCorso; }
std::string Drivers(const std::string &programFiles)
{
    return "[drivers]\nprogram_files_dir = " + programFiles + "\nusb = C:\\Program Files\n";
}
// The working device manager with something more in its [mdm] section.
std::string Manager(const std::string &more)
{
    return "[mdm]\nversion = 10\nprotocols = 2\naccept_seed = 7\n" + more + "[credentials]\nseed = 7\n";
}
// A device of the device manager whose texts come from its MTP device
// information alone (no WMDM/DeviceModelName), written unit by unit, so that
// they may hold what the double's plain fields cannot: a character outside
// the Basic Multilingual Plane, as a surrogate pair.
std::string MtpString(const std::u16string &text)
{
    if (text.empty())
        return " 00";
    char hex[8];
    std::string out;
    std::snprintf(hex, sizeof hex, " %02x", static_cast<unsigned>(text.size() + 1));
    out += hex;
    for (char16_t unit : text) {
        std::snprintf(hex, sizeof hex, " %02x%02x", unit & 0xFF, unit >> 8);
        out += hex;
    }
    return out + " 0000";
}
std::string MtpOnlyDevice(const std::u16string &model, const std::u16string &serial)
{
    return "[mtp_device]\nmanufacturer = Vantrel Technology Ltd\nfirmware = 1.0\nmtp = raw\n"
           "mtp_raw = 6400 06000000 6400" + MtpString(u"") + " 0000 00000000 00000000 00000000 00000000 00000000" +
           MtpString(u"Vantrel Technology Ltd") + MtpString(model) + MtpString(u"1.0") + MtpString(serial) + "\n";
}
const char16_t kMusicalNote[] = u"\U0001F3B5";  // U+1F3B5, the units D83C DFB5

const Expected kNoDeviceManager = {kMtp, "", PRODUCT_OUTCOME_NOT_RUN, PRODUCT_REASON_MTP_DEVICE_MANAGER_MISSING};
const Expected kNoInterface = {kDriver, "", PRODUCT_OUTCOME_NOT_RUN, PRODUCT_REASON_DRIVER_NO_INTERFACE};

std::vector<Case> Cases()
{
    std::vector<Case> cases;
    // The demo's players, with the credentials it leaves as files provisioned.
    cases.push_back({"demo",
                     ReadScenario("demo.txt") + "[credentials]\nseed = 42\n",
                     {
                         {kDriver, "UNKNOWN01", PRODUCT_OUTCOME_PASSED_OVER, PRODUCT_REASON_DRIVER_HARDWARE_ID_UNKNOWN},
                         {kDriver, "ARDEN0001", PRODUCT_OUTCOME_REPORTED, PRODUCT_REASON_REPORTED},
                         {kDriver, "00A0B1C2", PRODUCT_OUTCOME_REPORTED, PRODUCT_REASON_REPORTED},
                         {kDriver, "ARDEN0002", PRODUCT_OUTCOME_REPORTED, PRODUCT_REASON_REPORTED},
                         {kDriver, "CORSO0001", PRODUCT_OUTCOME_REPORTED, PRODUCT_REASON_REPORTED},
                         {kDriver, "brio0001", PRODUCT_OUTCOME_PASSED_OVER, PRODUCT_REASON_DRIVER_PATH_NO_INTERFACE},
                         {kMtp, "VLC7H0000123", PRODUCT_OUTCOME_REPORTED, PRODUCT_REASON_REPORTED},
                         {kMtp, "VLTR00000777", PRODUCT_OUTCOME_REPORTED, PRODUCT_REASON_REPORTED},
                         {kMtp, "OA3000-1", PRODUCT_OUTCOME_PASSED_OVER, PRODUCT_REASON_MTP_NOT_MAKER},
                         {kMtp, "#4", PRODUCT_OUTCOME_PASSED_OVER, PRODUCT_REASON_MTP_NOT_STORAGE, 0},
                     }});
    // The soak run's players, which fail on both routes in most ways a
    // device can; no driver file is installed.
    cases.push_back(
        {"soak",
         ReadScenario("soak.txt"),
         {
             {kDriver, "SOAKARDEN1", PRODUCT_OUTCOME_REPORTED, PRODUCT_REASON_DRIVER_REPORTED_NO_DRIVER_FILE},
             {kDriver, "00A0B1C2", PRODUCT_OUTCOME_REPORTED, PRODUCT_REASON_DRIVER_REPORTED_NO_DRIVER_FILE},
             {kDriver, "SOAKCORSO1", PRODUCT_OUTCOME_PASSED_OVER, PRODUCT_REASON_DRIVER_DEVICE_INFO_FAILED, 0x57},
             // No path, so nothing but its number names it; its interface
             // then had no manager device joined to it.
             {kDriver, "#4", PRODUCT_OUTCOME_PASSED_OVER, PRODUCT_REASON_DRIVER_PATH_LENGTH_FAILED, 0x1f},
             {kDriver, "SOAKMIRA01", PRODUCT_OUTCOME_PASSED_OVER, PRODUCT_REASON_DRIVER_INTERFACE_NOT_SERVED},
             {kDriver, "elsewhere", PRODUCT_OUTCOME_PASSED_OVER, PRODUCT_REASON_DRIVER_PATH_NO_INTERFACE},
             {kDriver, "SOAKLUMO01", PRODUCT_OUTCOME_PASSED_OVER, PRODUCT_REASON_DRIVER_INTERFACE_NOT_SERVED},
             {kDriver, "SOAKUNKNWN", PRODUCT_OUTCOME_PASSED_OVER, PRODUCT_REASON_DRIVER_HARDWARE_ID_UNKNOWN},
             {kDriver, "soakbrio01", PRODUCT_OUTCOME_PASSED_OVER, PRODUCT_REASON_DRIVER_PATH_NO_INTERFACE},
             {kMtp, "SOAKMTP0001", PRODUCT_OUTCOME_REPORTED, PRODUCT_REASON_REPORTED},
             {kMtp, "#2", PRODUCT_OUTCOME_REPORTED, PRODUCT_REASON_MTP_REPORTED_DEVICE_INFO_MALFORMED},
             {kMtp, "SOAKMTP0003", PRODUCT_OUTCOME_REPORTED, PRODUCT_REASON_REPORTED},
             {kMtp, "#4", PRODUCT_OUTCOME_REPORTED, PRODUCT_REASON_MTP_REPORTED_DEVICE_INFO_FAILED},
             {kMtp, "OTHER0001", PRODUCT_OUTCOME_PASSED_OVER, PRODUCT_REASON_MTP_NOT_MAKER},
             {kMtp, "#6", PRODUCT_OUTCOME_PASSED_OVER, PRODUCT_REASON_MTP_NOT_STORAGE},
             {kMtp, "SOAKMTP0007", PRODUCT_OUTCOME_PASSED_OVER, PRODUCT_REASON_MTP_NO_FIRMWARE_PROPERTY},
             {kMtp, "SOAKMTP0008", PRODUCT_OUTCOME_REPORTED, PRODUCT_REASON_REPORTED},
         }});
    // Device paths the manager gives that cannot be used, a hardware ID too
    // short to have a key, and a unique ID that cannot be read.
    cases.push_back(
        {"driver device rules",
         std::string("[pmsman]\n"
                     "[player]\ninstance = USB\\VID_0f3a&PID_411E\\WRAPS\npmsman_length = 0xFFFFFFFF\n"
                     "[player]\ninstance = USB\\VID_0f3a&PID_411E\\HUGE\npmsman_length = 0xFFFFFFF0\n"
                     "[player]\ninstance = USB\\VID_0f3a&PID_411E\\GROWS\npmsman_length = 10\n"
                     "[player]\ninstance = USB\\VID_0f3a&PID_4110\n"
                     "[player]\ninstance = USB\\VID_0f3a&PID_4109\\RZ\npmsman_fail_225 = 5\n") +
             kCorso + kNoMtp,
         {
             {kDriver, "#1", PRODUCT_OUTCOME_PASSED_OVER, PRODUCT_REASON_DRIVER_PATH_NOT_ALLOCATED, 0xFFFFFFFF},
             {kDriver, "WRAPS", PRODUCT_OUTCOME_PASSED_OVER, PRODUCT_REASON_DRIVER_INTERFACE_NOT_SERVED},
             {kDriver, "#2", PRODUCT_OUTCOME_PASSED_OVER, PRODUCT_REASON_DRIVER_PATH_NOT_ALLOCATED, 0xFFFFFFF0},
             {kDriver, "HUGE", PRODUCT_OUTCOME_PASSED_OVER, PRODUCT_REASON_DRIVER_INTERFACE_NOT_SERVED},
             {kDriver, "#3", PRODUCT_OUTCOME_PASSED_OVER, PRODUCT_REASON_DRIVER_PATH_LONGER},
             {kDriver, "GROWS", PRODUCT_OUTCOME_PASSED_OVER, PRODUCT_REASON_DRIVER_INTERFACE_NOT_SERVED},
             {kDriver, "PID_4110", PRODUCT_OUTCOME_PASSED_OVER, PRODUCT_REASON_DRIVER_HARDWARE_ID_EMPTY},
             {kDriver, "PID_4109", PRODUCT_OUTCOME_PASSED_OVER, PRODUCT_REASON_DRIVER_UNIQUE_ID_FAILED, 5},
             {kDriver, "CORSO1", PRODUCT_OUTCOME_REPORTED, PRODUCT_REASON_DRIVER_REPORTED_NO_DRIVER_FILE},
             kNoDeviceManager,
         }});
    // The route as a whole: no interface (the manager is not even loaded),
    // no manager, a manager that will not open or count.
    cases.push_back({"no interface present",
                     "[pmsman]\n[player]\ninstance = USB\\VID_0f3a&PID_4136\\GONE\npresent = no\n",
                     {kNoInterface, kNoDeviceManager}});
    cases.push_back({"manager not loadable",
                     kCorso,
                     {{kDriver, "", PRODUCT_OUTCOME_NOT_RUN, PRODUCT_REASON_DRIVER_MANAGER_NOT_FOUND, 134},
                      kNoDeviceManager}});
    cases.push_back({"manager does not open",
                     std::string("[pmsman]\nfail_1 = 0x98\n") + kCorso,
                     {{kDriver, "", PRODUCT_OUTCOME_NOT_RUN, PRODUCT_REASON_DRIVER_MANAGER_OPEN_FAILED, 0x98},
                      kNoDeviceManager}});
    cases.push_back({"manager cannot count",
                     std::string("[pmsman]\nfail_3 = 0x99\n") + kCorso,
                     {{kDriver, "", PRODUCT_OUTCOME_NOT_RUN, PRODUCT_REASON_DRIVER_DEVICE_COUNT_FAILED, 0x99},
                      kNoDeviceManager}});
    cases.push_back({"manager serves nothing",
                     std::string("[pmsman]\ncount = 0\n") + kCorso,
                     {{kDriver, "CORSO1", PRODUCT_OUTCOME_PASSED_OVER, PRODUCT_REASON_DRIVER_INTERFACE_NOT_SERVED},
                      kNoDeviceManager}});
    // What a reported record lacks, and why.
    cases.push_back({"program files folder without its name",
                     DriverPlayer() + Drivers("C:\\Apps"),
                     {{kDriver, "CORSO1", PRODUCT_OUTCOME_REPORTED,
                       PRODUCT_REASON_DRIVER_REPORTED_PROGRAM_FILES_UNNAMED},
                      kNoDeviceManager}});
    cases.push_back({"program files folder too long to read",
                     DriverPlayer() + Drivers("C:\\" + std::string(290, 'x') + "\\Program Files"),
                     {{kDriver, "CORSO1", PRODUCT_OUTCOME_REPORTED, PRODUCT_REASON_DRIVER_REPORTED_NO_PROGRAM_FILES},
                      kNoDeviceManager}});
    // A driver file that is there but carries no version is not a missing
    // one: the engineer would look for a file that is plainly present.
    cases.push_back({"driver file without version information",
                     DriverPlayer() + Drivers("C:\\Program Files") + "usb_file = unversioned\n",
                     {{kDriver, "CORSO1", PRODUCT_OUTCOME_REPORTED,
                       PRODUCT_REASON_DRIVER_REPORTED_DRIVER_FILE_UNVERSIONED},
                      kNoDeviceManager}});
    cases.push_back({"driver file path too long",
                     DriverPlayer() + Drivers("C:\\" + std::string(240, 'x') + "\\Program Files"),
                     {{kDriver, "CORSO1", PRODUCT_OUTCOME_REPORTED,
                       PRODUCT_REASON_DRIVER_REPORTED_DRIVER_PATH_TOO_LONG},
                      kNoDeviceManager}});

    // The media-device-manager route as a whole.
    const std::string device = mdmtest::Device("Vantrel Lumo Arden", "ARDEN1");
    struct MtpRouteCase {
        const char *name;
        std::string scenario;
        uint32_t outcome;
        uint32_t reason;
        int64_t detail;
    };
    const MtpRouteCase routeCases[] = {
        {"device manager 9", "[mdm]\nversion = 9\nprotocols = 2\naccept_seed = 7\n[credentials]\nseed = 7\n",
         PRODUCT_OUTCOME_NOT_RUN, PRODUCT_REASON_MTP_DEVICE_MANAGER_TOO_OLD, kAnyDetail},
        {"device manager without version", "[mdm]\nversion = none\naccept_seed = 7\n[credentials]\nseed = 7\n",
         PRODUCT_OUTCOME_NOT_RUN, PRODUCT_REASON_MTP_DEVICE_MANAGER_MISSING, kAnyDetail},
        {"protocol 1 first", "[mdm]\nprotocols = 1, 2\naccept_seed = 7\n[credentials]\nseed = 7\n",
         PRODUCT_OUTCOME_NOT_RUN, PRODUCT_REASON_MTP_PROTOCOL_1_FIRST, static_cast<int64_t>(E_NOTIMPL) & 0xFFFFFFFF},
        {"unknown protocol first", "[mdm]\nprotocols = 3\naccept_seed = 7\n[credentials]\nseed = 7\n",
         PRODUCT_OUTCOME_NOT_RUN, PRODUCT_REASON_MTP_PROTOCOL_UNKNOWN, 3},
        {"no protocol", "[mdm]\nprotocols =\naccept_seed = 7\n[credentials]\nseed = 7\n", PRODUCT_OUTCOME_NOT_RUN,
         PRODUCT_REASON_MTP_NO_PROTOCOL, kAnyDetail},
        {"credentials missing", "[mdm]\nprotocols = 2\naccept_seed = 7\n", PRODUCT_OUTCOME_NOT_RUN,
         PRODUCT_REASON_MTP_CREDENTIALS_MISSING, kAnyDetail},
        {"credentials unusable", "[mdm]\nprotocols = 2\naccept_seed = 7\n[credentials]\nseed = 7\ncorrupt = yes\n",
         PRODUCT_OUTCOME_NOT_RUN, PRODUCT_REASON_MTP_CREDENTIALS_UNUSABLE, kAnyDetail},
        {"someone else's credentials", "[mdm]\nprotocols = 2\naccept_seed = 7\n[credentials]\nseed = 9\n",
         PRODUCT_OUTCOME_NOT_RUN, PRODUCT_REASON_MTP_AUTHENTICATION_REFUSED, kAnyDetail},
        {"device manager's wrong proof",
         "[mdm]\nprotocols = 2\naccept_seed = 7\nanswer = bad_proof\n[credentials]\nseed = 7\n",
         PRODUCT_OUTCOME_NOT_RUN, PRODUCT_REASON_MTP_AUTHENTICATION_REFUSED, kAnyDetail},
        {"device manager not created", Manager("fail = create\n"),
         PRODUCT_OUTCOME_NOT_RUN, PRODUCT_REASON_MTP_DEVICE_MANAGER_NOT_CREATED, kAnyDetail},
        {"protocols unreadable", Manager("fail = getprotocols\n"),
         PRODUCT_OUTCOME_NOT_RUN, PRODUCT_REASON_MTP_PROTOCOLS_UNREADABLE, kAnyDetail},
        {"no IWMDeviceManager", Manager("fail = qi_manager\n"),
         PRODUCT_OUTCOME_NOT_RUN, PRODUCT_REASON_MTP_NO_DEVICE_MANAGER_INTERFACE, kAnyDetail},
        {"no IWMDeviceManager2", Manager("fail = qi_manager2\n"),
         PRODUCT_OUTCOME_NOT_RUN, PRODUCT_REASON_MTP_NO_DEVICE_MANAGER2, kAnyDetail},
        {"no device list", Manager("fail = enumdevices2\n"),
         PRODUCT_OUTCOME_NOT_RUN, PRODUCT_REASON_MTP_DEVICE_LIST_FAILED, kAnyDetail},
        {"device list ends in an error", Manager("fail = next\n"),
         PRODUCT_OUTCOME_CUT_SHORT, PRODUCT_REASON_MTP_DEVICE_LIST_ENDED_BY_ERROR,
         static_cast<int64_t>(E_FAIL) & 0xFFFFFFFF},
    };
    for (const MtpRouteCase &c : routeCases)
        cases.push_back({c.name, c.scenario + device, {kNoInterface, {kMtp, "", c.outcome, c.reason, c.detail}}});

    // Devices of the media-device-manager route.
    cases.push_back(
        {"media devices",
         std::string(mdmtest::kGoodManager) +
             "[mtp_device]\nfail = qi3\nmanufacturer = Vantrel Technology Ltd\nfirmware = 1.0\n"
             "model = Vantrel Lumo Arden\n"
             "[mtp_device]\nfail = gettype\nmanufacturer = Vantrel Technology Ltd\nfirmware = 1.0\n"
             "model = Vantrel Lumo Arden\n" +
             mdmtest::Device("Vantrel Lumo Nobody", "NOBODY1") +
             "[mtp_device]\nmanufacturer = Vantrel Technology Ltd\nfirmware = 1.0\nmtp_serial = NONAME1\n" +
             mdmtest::Device("Vantrel Lumo Mira", "") + mdmtest::Device("Vantrel Lumo Corso", "CORSO7"),
         {
             kNoInterface,
             {kMtp, "#1", PRODUCT_OUTCOME_PASSED_OVER, PRODUCT_REASON_MTP_NO_DEVICE3},
             {kMtp, "#2", PRODUCT_OUTCOME_PASSED_OVER, PRODUCT_REASON_MTP_TYPE_UNREADABLE},
             {kMtp, "NOBODY1", PRODUCT_OUTCOME_PASSED_OVER, PRODUCT_REASON_MTP_MODEL_UNKNOWN},
             {kMtp, "NONAME1", PRODUCT_OUTCOME_PASSED_OVER, PRODUCT_REASON_MTP_NO_MODEL_NAME},
             {kMtp, "#5", PRODUCT_OUTCOME_REPORTED, PRODUCT_REASON_MTP_REPORTED_NO_SERIAL},
             {kMtp, "CORSO7", PRODUCT_OUTCOME_REPORTED, PRODUCT_REASON_REPORTED},
         }});
    // Texts the device sent that the conversion to 8-bit text cannot take
    // are told as that, with the first character it could not take; the
    // texts themselves stay empty, as any text the conversion refuses.
    cases.push_back(
        {"texts the conversion cannot take",
         std::string(mdmtest::kGoodManager) +
             MtpOnlyDevice(u"Vantrel Lumo Arden" + std::u16string(kMusicalNote), u"NOTEMODEL1") +
             MtpOnlyDevice(u"Vantrel Lumo Arden", u"SER" + std::u16string(kMusicalNote)) +
             MtpOnlyDevice(u"Vantrel Lumo Corso", u"CORSO8"),
         {
             kNoInterface,
             {kMtp, "NOTEMODEL1", PRODUCT_OUTCOME_PASSED_OVER, PRODUCT_REASON_MTP_MODEL_NOT_CONVERTIBLE, 0x1F3B5},
             {kMtp, "#2", PRODUCT_OUTCOME_REPORTED, PRODUCT_REASON_MTP_REPORTED_SERIAL_NOT_CONVERTIBLE, 0x1F3B5},
             {kMtp, "CORSO8", PRODUCT_OUTCOME_REPORTED, PRODUCT_REASON_REPORTED},
         }});
    return cases;
}

// A host of both callbacks with one context, as ExplainProducts hands it:
// records and decisions, and the order they came in ('r', 'd').
struct Explained {
    // The default 0 means the host does not stop, because the record count is at least 1 whenever
    // it is compared with stopAt.
    explicit Explained(int stopAt = 0) : stopAt(stopAt) {}

    int stopAt;  // answer 0 to this record (1 for the first) and to no other
    ProductCollector products;
    DecisionCollector decisions;
    std::string order;

    // The address goes through the 32 bits the interface offers and comes back whole only where
    // pointers have that width. The callbacks write through it, so the object has to stay in place
    // until the pass has returned.
    uint32_t context() { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(this)); }
    // The plug-in takes a plain __stdcall function pointer, so this is static and finds its object
    // through the context.
    static int32_t __stdcall Record(const ProductInfo *info, uint32_t context)
    {
        auto *self = reinterpret_cast<Explained *>(static_cast<uintptr_t>(context));
        self->order += 'r';
        ProductCollector::Callback(info, self->products.context());
        // The collector has already counted this record, so the first one is compared as 1. Its
        // own answer is dropped above; this line alone decides. With stopAt 1 a record of the
        // second route is number 2 and gets a 1 again, unlike with ProductCollector(1), which goes
        // on refusing.
        return self->products.calls() == self->stopAt ? 0 : 1;
    }
    static void __stdcall Decision(const ProductDecision *decision, uint32_t context)
    {
        auto *self = reinterpret_cast<Explained *>(static_cast<uintptr_t>(context));
        self->order += 'd';
        DecisionCollector::Callback(decision, self->decisions.context());
    }
    HRESULT Run(IProductExplanation *explanation)
    {
        return explanation->ExplainProducts(&Record, &Decision, context());
    }
};

class ExplainProductsTest : public ModuleTest {
protected:
    void TearDown() override
    {
        // Google Test calls this after a failed ASSERT as well, so no scenario is left behind for
        // the next test. The base class comes last, once the players are gone.
        sim::RemoveScenario();
        ModuleTest::TearDown();
    }

    static void Install(const std::string &text)
    {
        // The first test calls this for case after case without a removal in between and relies on
        // the new scenario taking the place of the old one.
        sim::InstallScenario(sim::ParseScenario(text));
        // Emptied with each scenario, so that an empty log after a call means the manager was not
        // used during that call.
        ClearPmsManLog();
    }

    // The reference to the first interface is dropped on return, and the one handed back keeps the
    // object alive. The result is empty if creation or the query failed, so callers have to test
    // it.
    ComRef<IProductExplanation> CreateExplanation()
    {
        ComRef<IProductIdentification> plugin = host_.CreatePlugin();
        ComRef<IProductExplanation> explanation;
        if (plugin) {
            EXPECT_EQ(S_OK, plugin->QueryInterface(IID_IProductExplanation, explanation.out()));
        }
        return explanation;
    }

    // What every decision of every pass holds, whatever the devices.
    static void ExpectWellFormed(const DecisionCollector &decisions)
    {
        EXPECT_EQ(decisions.calls(), static_cast<int>(decisions.decisions().size())) << "a null decision";
        for (const CollectedDecision &d : decisions.decisions()) {
            SCOPED_TRACE(d.Describe());
            EXPECT_EQ(52u, d.cbSize);
            EXPECT_EQ(0, d.nullTexts);
            EXPECT_TRUE(d.route == kDriver || d.route == kMtp);
            // The bounds must take in PASSED_OVER and NOT_RUN, which the cases also expect, so
            // this check rests on the order in which the header numbers its outcomes.
            EXPECT_GE(d.outcome, PRODUCT_OUTCOME_REPORTED);
            EXPECT_LE(d.outcome, PRODUCT_OUTCOME_CUT_SHORT);
            auto text = HeaderTexts().find(d.reason);
            // Ends this function before the end iterator is used below. The calling test goes on,
            // but the decisions after this one stay unchecked.
            ASSERT_NE(HeaderTexts().end(), text) << "a reason the header does not list";
            EXPECT_EQ(text->second, d.reasonText);
            // Each route names its devices its own way, and only that way.
            if (d.route == kDriver)
                EXPECT_EQ("", d.manufacturer + d.name + d.serial);
            else
                EXPECT_EQ("", d.devicePath + d.interfacePath + d.instanceId);
        }
    }
};

void ExpectSameRecords(const ProductCollector &expected, const ProductCollector &actual)
{
    // Stops here on different lengths, because the loop indexes both lists by the length of the
    // first.
    ASSERT_EQ(expected.products().size(), actual.products().size());
    for (size_t i = 0; i < expected.products().size(); ++i) {
        const CollectedProduct &e = expected.products()[i];
        const CollectedProduct &a = actual.products()[i];
        SCOPED_TRACE("record " + std::to_string(i) + " " + e.productName);
        // Compares the whole record byte by byte, so fields that no other check names are covered
        // too. The texts are collected apart from it and compared one by one below.
        EXPECT_EQ(0, std::memcmp(&e.record, &a.record, sizeof e.record));
        EXPECT_EQ(e.productName, a.productName);
        EXPECT_EQ(e.friendlyName, a.friendlyName);
        EXPECT_EQ(e.hasSerialNumber, a.hasSerialNumber);
        EXPECT_EQ(e.serialNumber, a.serialNumber);
    }
}

TEST_F(ExplainProductsTest, EveryDeviceGetsTheReasonOfItsRuleOnceAndTheRecordsAreEnumerateProducts)
{
    ComRef<IProductIdentification> plugin = host_.CreatePlugin();
    ASSERT_TRUE(plugin);
    ComRef<IProductExplanation> explanation;
    ASSERT_EQ(S_OK, plugin->QueryInterface(IID_IProductExplanation, explanation.out()));
    // One object serves all the cases, and each case runs it twice. Anything it remembered from an
    // earlier scenario would turn up as a wrong record or decision in a later one.
    for (const Case &c : Cases()) {
        SCOPED_TRACE(c.name);
        Install(c.scenario);
        ProductCollector enumerated;
        EXPECT_EQ(S_OK, plugin->EnumerateProducts(&ProductCollector::Callback, enumerated.context()));
        Explained explained;
        EXPECT_EQ(S_OK, explained.Run(explanation.get()));
        ExpectSameRecords(enumerated, explained.products);
        const DecisionCollector &decisions = explained.decisions;
        ExpectWellFormed(decisions);
        for (const Expected &e : c.decisions) {
            SCOPED_TRACE("expected route " + std::to_string(e.route) + " device '" + e.device + "' reason " +
                         std::to_string(e.reason));
            // All the matches are gathered, not just the first, so a device that was decided twice
            // fails in the same way as one that was left out.
            std::vector<const CollectedDecision *> found;
            for (const CollectedDecision &d : decisions.decisions())
                if (Matches(d, e))
                    found.push_back(&d);
            ASSERT_EQ(1u, found.size()) << decisions.Describe();
            EXPECT_EQ(e.outcome, found[0]->outcome) << found[0]->Describe();
            EXPECT_EQ(e.reason, found[0]->reason) << found[0]->Describe();
            if (e.detail != kAnyDetail) {
                EXPECT_EQ(static_cast<uint32_t>(e.detail), found[0]->detail) << found[0]->Describe();
            }
        }
        // The rows can only find what they name. The total catches a decision that no row expects.
        EXPECT_EQ(c.decisions.size(), decisions.decisions().size()) << decisions.Describe();
        // Each record is followed by its device's decision, reported.
        size_t record = 0;
        // `decision` counts the decisions seen so far, which makes it the index of the next one to
        // come. For the order "drd" it is 1 when the record at position 1 is reached, and
        // decisions()[1] is the one that follows that record.
        for (size_t at = 0, decision = 0; at < explained.order.size(); ++at) {
            if (explained.order[at] == 'd') {
                ++decision;
                continue;
            }
            ++record;
            // A record may not be the last thing to arrive, and the next line reads the position
            // after it.
            ASSERT_LT(at + 1, explained.order.size());
            EXPECT_EQ('d', explained.order[at + 1]);
            EXPECT_EQ(PRODUCT_OUTCOME_REPORTED, decisions.decisions()[decision].outcome);
        }
        EXPECT_EQ(explained.products.products().size(), record);
    }
}


// Two players on each route; the host answers 0 to the record `stopAt`.
std::string TwoOnEachRoute()
{
    // The order of the sections fixes the record numbers that stopAt refers to: ARDEN1 is 1,
    // CORSO1 2, MIRA1 3 and TESSEL1 4. UNKNOWN1 gives a decision but no record.
    return std::string("[pmsman]\n"
                       "[player]\ninstance = USB\\VID_0f3a&PID_411E\\ARDEN1\n"
                       "[player]\ninstance = USB\\VID_0f3a&PID_4136\\CORSO1\n"
                       "[player]\ninstance = USB\\VID_0f3a&PID_4999\\UNKNOWN1\n") +
           Drivers("C:\\Program Files") + mdmtest::kGoodManager + mdmtest::Device("Vantrel Lumo Mira", "MIRA1") +
           mdmtest::Device("Vantrel Lumo Tessel", "TESSEL1");
}

std::vector<std::string> Brief(const DecisionCollector &decisions)
{
    // Each decision becomes "route device outcome reason". "1 2 1 0" is the driver route's second
    // device, reported; a device number of 0 stands for the route itself, and route 7 is the
    // media-device-manager one.
    std::vector<std::string> out;
    for (const CollectedDecision &d : decisions.decisions())
        out.push_back(std::to_string(d.route) + " " + std::to_string(d.deviceNumber) + " " +
                      std::to_string(d.outcome) + " " + std::to_string(d.reason));
    return out;
}

TEST_F(ExplainProductsTest, HostStopEndsTheDriverRoutesDecisionsAndTheMtpRouteStillExplainsItsDevices)
{
    Install(TwoOnEachRoute());
    ComRef<IProductExplanation> explanation = CreateExplanation();
    ASSERT_TRUE(explanation);
    // Refuses ARDEN1 alone; the two records of the other route are answered with 1.
    Explained explained(1);
    EXPECT_EQ(S_OK, explained.Run(explanation.get()));
    ExpectWellFormed(explained.decisions);
    // The stopped route says so right after the device it stopped at, and
    // nothing more: neither its other devices nor its unjoined interfaces.
    EXPECT_EQ((std::vector<std::string>{"1 1 1 0", "1 0 3 31", "7 1 1 0", "7 2 1 0"}), Brief(explained.decisions))
        << explained.decisions.Describe();
    // Read in pairs: "rd" for ARDEN1, a lone "d" for the stopped route, then "rd" each for MIRA1
    // and TESSEL1.
    EXPECT_EQ("rddrdrd", explained.order);
    EXPECT_EQ(3u, explained.products.products().size());
    // Looked up while `explanation` still holds the object, so it is the end of the route that has
    // to unload the manager, not the end of the plug-in.
    EXPECT_EQ(nullptr, GetModuleHandleA("VLPmsMan.dll")) << "the stopped route left the manager loaded";
}

TEST_F(ExplainProductsTest, HostStopOnTheMtpRouteIsTheLastDecision)
{
    Install(TwoOnEachRoute());
    ComRef<IProductExplanation> explanation = CreateExplanation();
    ASSERT_TRUE(explanation);
    Explained explained(3);
    EXPECT_EQ(S_OK, explained.Run(explanation.get()));
    ExpectWellFormed(explained.decisions);
    // The Tessel the route had kept is decided too: looked at, not reported.
    EXPECT_EQ((std::vector<std::string>{"1 1 1 0", "1 2 1 0", "1 3 2 17", "7 1 1 0", "7 2 2 77", "7 0 3 74"}),
              Brief(explained.decisions))
        << explained.decisions.Describe();
}

TEST_F(ExplainProductsTest, NothingOfOneDeviceReachesTheNextDecision)
{
    Install(ReadScenario("demo.txt") + "[credentials]\nseed = 42\n");
    ComRef<IProductExplanation> explanation = CreateExplanation();
    ASSERT_TRUE(explanation);
    Explained explained;
    EXPECT_EQ(S_OK, explained.Run(explanation.get()));
    // The checks below act only on decisions with those two reasons. That the demo players produce
    // them is established by the "demo" case of the first test.
    for (const CollectedDecision &d : explained.decisions.decisions()) {
        SCOPED_TRACE(d.Describe());
        // The unplugged player comes after four reported ones, the camera
        // after someone else's player with every text: each is named only
        // by what the route learnt of it.
        if (d.reason == PRODUCT_REASON_DRIVER_PATH_NO_INTERFACE) {
            // The joined text is empty only if each part is, so one comparison covers them both.
            EXPECT_EQ("", d.interfacePath + d.instanceId);
            EXPECT_NE(std::string::npos, d.devicePath.find("brio0001"));
        }
        if (d.reason == PRODUCT_REASON_MTP_NOT_STORAGE) {
            EXPECT_EQ("", d.manufacturer + d.name + d.serial);
        }
    }
}

TEST_F(ExplainProductsTest, WithoutADecisionCallbackItIsEnumerateProducts)
{
    Install(TwoOnEachRoute());
    ComRef<IProductIdentification> plugin = host_.CreatePlugin();
    ASSERT_TRUE(plugin);
    ComRef<IProductExplanation> explanation;
    ASSERT_EQ(S_OK, plugin->QueryInterface(IID_IProductExplanation, explanation.out()));
    ProductCollector enumerated, explained;
    EXPECT_EQ(S_OK, plugin->EnumerateProducts(&ProductCollector::Callback, enumerated.context()));
    EXPECT_EQ(S_OK, explanation->ExplainProducts(&ProductCollector::Callback, nullptr, explained.context()));
    // Without this number two empty lists would count as the same records.
    EXPECT_EQ(4u, explained.products().size());
    ExpectSameRecords(enumerated, explained);
    EXPECT_EQ(S_OK, explanation->ExplainProducts(nullptr, nullptr, 0));
}

TEST_F(ExplainProductsTest, DecisionsWithoutARecordCallbackAreRefused)
{
    Install(TwoOnEachRoute());
    ComRef<IProductExplanation> explanation = CreateExplanation();
    ASSERT_TRUE(explanation);
    DecisionCollector decisions;
    // Decisions need a record callback beside them, so this is an error, whereas leaving out both
    // callbacks is answered with S_OK. The refusal has to come before either route starts.
    EXPECT_EQ(E_POINTER, explanation->ExplainProducts(nullptr, &DecisionCollector::Callback, decisions.context()));
    EXPECT_EQ(0, decisions.calls());
    EXPECT_TRUE(PmsManLog().empty()) << "the pass ran";
}

TEST_F(ExplainProductsTest, ManagerWithoutItsEntryPoint)
{
    // No [pmsman] section, so the library copied in below is the only manager this test provides.
    Install(kCorso);
    const std::string target = SystemFolder() + "\\VLPmsMan.dll";
    ASSERT_TRUE(CopyFileA((sim::SimDirectory() + "\\no_entry\\VLPmsMan.dll").c_str(), target.c_str(), FALSE));
    ComRef<IProductExplanation> explanation = CreateExplanation();
    Explained explained;
    // From the copy to the DeleteFileA no ASSERT may be used: leaving early would keep the library
    // in the system folder for later tests.
    if (explanation) {
        EXPECT_EQ(S_OK, explained.Run(explanation.get()));
    }
    // Gives up the plug-in first, because Windows does not delete a library that is still loaded.
    explanation.reset();
    DeleteFileA(target.c_str());
    // One decision for each route. The driver route runs first, so index 0 is its own.
    ASSERT_EQ(2u, explained.decisions.decisions().size()) << explained.decisions.Describe();
    const CollectedDecision &d = explained.decisions.decisions()[0];
    EXPECT_EQ(PRODUCT_OUTCOME_NOT_RUN, d.outcome);
    EXPECT_EQ(PRODUCT_REASON_DRIVER_MANAGER_NO_ENTRY, d.reason);
    EXPECT_EQ(151u, d.detail);
}

// MOSKA.pid's heap refuses allocations of one size, from the `skip`+1-th on,
// while a pass runs.
using MallocFunction = void *(__cdecl *)(size_t);
MallocFunction g_malloc;
size_t g_refusedSize;
int g_skip;

void *__cdecl RefuseOneSize(size_t size)
{
    if (size == g_refusedSize && g_skip-- <= 0)
        return nullptr;
    return g_malloc(size);
}

class ModuleHeapRefuses {
public:
    ModuleHeapRefuses(HMODULE module, size_t size, int skip)
        : patch_(module, "msvcrt.dll", "malloc", reinterpret_cast<const void *>(&RefuseOneSize))
    {
        g_malloc = patch_.original<MallocFunction>();
        g_refusedSize = size;
        g_skip = skip;
    }
    ~ModuleHeapRefuses() { g_refusedSize = 0; }
    bool active() const { return patch_.active(); }

private:
    moskatest::ImportPatch patch_;
};

// Two driver players behind more interfaces than a word of join bits needs:
// the explanation's own bookkeeping is the only allocation of its size. The
// spare interfaces need no device of the player driver double (driver = no):
// the manager does not serve them, so the pass never opens one.
TEST_F(ExplainProductsTest, NoMemoryForTheJoinBookkeepingCostsOnlyItsExplanation)
{
    std::string scenario = "[pmsman]\n" + std::string(kCorso) +
                           "[player]\ninstance = USB\\VID_0f3a&PID_411E\\ARDEN1\n";
    for (int i = 0; i < 40; ++i)
        scenario += "[player]\ninstance = USB\\VID_0f3a&PID_4999\\SPARE" + std::to_string(i) +
                    "\npmsman = no\ndriver = no\n";
    Install(scenario);
    ComRef<IProductIdentification> plugin = host_.CreatePlugin();
    ASSERT_TRUE(plugin);
    ComRef<IProductExplanation> explanation;
    ASSERT_EQ(S_OK, plugin->QueryInterface(IID_IProductExplanation, explanation.out()));
    ProductCollector enumerated;
    Explained explained;
    {
        // 42 interfaces: two 32-bit words of bits.
        ModuleHeapRefuses refuse(host_.handle(), 8, 0);
        ASSERT_TRUE(refuse.active());
        EXPECT_EQ(S_OK, plugin->EnumerateProducts(&ProductCollector::Callback, enumerated.context()));
        EXPECT_EQ(S_OK, explained.Run(explanation.get()));
    }
    EXPECT_EQ(2u, enumerated.products().size());
    ExpectSameRecords(enumerated, explained.products);
    for (const CollectedDecision &d : explained.decisions.decisions())
        EXPECT_NE(PRODUCT_OUTCOME_CUT_SHORT, d.outcome) << d.Describe();
}

// Out of memory while the media-device-manager route checks the device
// manager or opens its session is told as out of memory, never as a peer
// refusing the credentials or the proof, and never as a route cut short
// before it had listed anything.
TEST_F(ExplainProductsTest, NoMemoryOnTheWayToASessionIsToldAsNoMemory)
{
    Install(std::string(mdmtest::kGoodManager) + mdmtest::Device("Vantrel Lumo Mira", "MIRA1"));
    ComRef<IProductExplanation> explanation = CreateExplanation();
    ASSERT_TRUE(explanation);
    struct Refusal {
        size_t size;
        const char *what;
    };
    // The version information of mswmdm.dll (and the key's size), the
    // certificate and the first handshake message.
    const Refusal refusals[] = {{4096, "4096"}, {100, "certificate"}, {128, "hello"}};
    std::set<uint32_t> seen;
    for (const Refusal &r : refusals) {
        for (int skip = 0; skip < 4; ++skip) {
            SCOPED_TRACE(std::string(r.what) + " skip " + std::to_string(skip));
            Explained explained;
            {
                ModuleHeapRefuses refuse(host_.handle(), r.size, skip);
                ASSERT_TRUE(refuse.active());
                EXPECT_EQ(S_OK, explained.Run(explanation.get()));
            }
            for (const CollectedDecision &d : explained.decisions.decisions()) {
                if (d.route != kMtp || !d.IsRouteLevel())
                    continue;
                seen.insert(d.reason);
                EXPECT_NE(PRODUCT_REASON_MTP_CERTIFICATE_REFUSED, d.reason) << d.Describe();
                EXPECT_NE(PRODUCT_REASON_MTP_AUTHENTICATOR_REFUSED, d.reason) << d.Describe();
                EXPECT_NE(PRODUCT_REASON_MTP_AUTHENTICATION_REFUSED, d.reason) << d.Describe();
                EXPECT_NE(PRODUCT_OUTCOME_CUT_SHORT, d.outcome) << d.Describe();
            }
        }
    }
    // The refusals did reach the check and the session.
    EXPECT_EQ(1u, seen.count(PRODUCT_REASON_MTP_VERSION_CHECK_NO_MEMORY));
    EXPECT_EQ(1u, seen.count(PRODUCT_REASON_MTP_SESSION_NO_MEMORY));
}

TEST_F(ExplainProductsTest, CHostExplainsThroughTheMethodTables)
{
    Install(TwoOnEachRoute());
    ComRef<IClassFactory> factory = host_.Factory();
    ASSERT_TRUE(factory);
    Explained explained;
    EXPECT_EQ(S_OK, moska_c_host_explain(factory.get(), &Explained::Record, &Explained::Decision,
                                         explained.context()));
    EXPECT_EQ(4u, explained.products.products().size());
    // The four players reported and UNKNOWN1, which is passed over.
    EXPECT_EQ(5u, explained.decisions.decisions().size()) << explained.decisions.Describe();
}

}  // namespace
}  // namespace moska_test
