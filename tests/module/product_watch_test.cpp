// IProductWatch while the rig's running scenario plugs and pulls players:
// the host hears of the players present, then of each change, in order, with
// the player the pass identifies, and of nothing once it ended the watch.
// Nothing is timed: each step waits for what it expects (a safety limit
// fails a watch that never tells).
#include <windows.h>
#include <objbase.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "device_access/pdc.h"
#include "sim/mdm/mdm_double_config.h"
#include "sim/player_driver/player_device_path.h"
#include "sim/rig/live_scenario.h"
#include "sim/rig/rig.h"
#include "tests/module/module_host.h"
#include "tests/mtp_route/mdm_scenario.h"
#include "tests/support/import_patch.h"
#include "tests/support/program_run.h"
#include "tests/support/scenario_file.h"
#include "tests/support/watch_log.h"

extern "C" HRESULT moska_c_host_watch(IProductIdentification *plugin, ProductWatchCallback callback,
                                      uint32_t context, HRESULT (*whileWatching)(void));

namespace moska_test {
namespace {

using moskatest::WatchEvent;
using moskatest::WatchLog;

// soak_race.txt: six driver-route players, each with a device of the player
// driver double whose plug and pull enable and disable its interface, and
// four behind the device manager. These come and go and are players the
// plug-in knows: their route, their section's place among the route's
// sections, their serial.
const size_t kDriverPlayers = 6, kMtpPlayers = 4;
struct Member {
    uint32_t route;
    size_t index;
    const char *serial;
};
const Member kMembers[] = {
    {PRODUCT_CONNECTION_DRIVER, 0, "0102030405060708090a0b0c0d0e0f10"},
    {PRODUCT_CONNECTION_DRIVER, 2, "00a0b1c2d3e4f5061728394a5b6c7d8f"},
    {PRODUCT_CONNECTION_DRIVER, 5, "33333333444444445555555566666666"},
    {PRODUCT_CONNECTION_MTP, 0, "RACEMTP0001"},
    {PRODUCT_CONNECTION_MTP, 1, "RACEMTP0002"},
    {PRODUCT_CONNECTION_MTP, 3, "RACEMTP0004"},
};
const size_t kMemberCount = sizeof kMembers / sizeof kMembers[0];
// A player of each route that stays plugged while members come and go.
const Member kMarkers[] = {
    {PRODUCT_CONNECTION_DRIVER, 1, "a1a2a3a4a5a6a7a8a9aaabacadaeafb0"},
    {PRODUCT_CONNECTION_MTP, 2, "RACEMTP0003"},
};
// Devices the pass passes over (an unknown hardware ID, another maker's
// device): the watch says nothing of them.
const size_t kUnknownPlayer = 6, kOtherMakersDevice = 4;

class ProductWatchTest : public ModuleTest {
protected:
    void SetUp() override
    {
        ModuleTest::SetUp();
        scenario_ = sim::LoadScenario(moskatest::ScenarioFile("soak_race.txt"));
        sim::InstallScenario(scenario_);
        live_.reset(new sim::LiveScenario(scenario_));
    }
    void TearDown() override
    {
        live_.reset();
        sim::RemoveScenario();
        ModuleTest::TearDown();
    }

    ComRef<IProductWatch> CreateWatch()
    {
        ComRef<IProductIdentification> plugin = host_.CreatePlugin();
        ComRef<IProductWatch> watch;
        if (plugin) {
            EXPECT_EQ(S_OK, plugin->QueryInterface(IID_IProductWatch, watch.out()));
        }
        return watch;
    }

    // Starts a watch and waits until it told of every player present.
    void StartAndSettle(IProductWatch *watch, WatchLog &log, size_t present = kDriverPlayers + kMtpPlayers)
    {
        ASSERT_EQ(S_OK, watch->StartWatch(&WatchLog::Callback, log.Context()));
        ASSERT_TRUE(log.WaitForCount(present)) << log.size() << " arrival(s) of " << present;
        for (const WatchEvent &e : log.events())
            EXPECT_EQ(PRODUCT_WATCH_ARRIVAL, e.change);
    }

    void Plug(const Member &m, bool plugged)
    {
        if (m.route == PRODUCT_CONNECTION_DRIVER)
            live_->PlugPlayer(m.index, plugged);
        else
            live_->PlugMtpDevice(m.index, plugged);
    }

    sim::Scenario scenario_;
    std::unique_ptr<sim::LiveScenario> live_;
};

bool Told(const std::vector<WatchEvent> &events, size_t from, uint32_t change, const char *serial)
{
    for (size_t i = from; i < events.size(); ++i)
        if (events[i].change == change && events[i].serial == serial)
            return true;
    return false;
}

// Whether the last change told of the player was its arrival.
bool LastTold(const std::vector<WatchEvent> &events, const char *serial)
{
    for (size_t i = events.size(); i-- > 0;)
        if (events[i].serial == serial)
            return events[i].change == PRODUCT_WATCH_ARRIVAL;
    return false;
}

TEST_F(ProductWatchTest, PlayersOfBothRoutesArriveAndLeaveInOrderAndNothingComesAfterTheEnd)
{
    ComRef<IProductWatch> watch = CreateWatch();
    ASSERT_TRUE(watch);
    WatchLog log;
    StartAndSettle(watch.get(), log);
    EXPECT_EQ(kDriverPlayers, log.present(PRODUCT_CONNECTION_DRIVER));
    EXPECT_EQ(kMtpPlayers, log.present(PRODUCT_CONNECTION_MTP));
    EXPECT_EQ(S_FALSE, host_.CanUnloadNow()) << "a running watch keeps the module";

    // Each known player pulled and plugged back; a device the pass passes
    // over in between, of which the host hears nothing.
    std::vector<std::pair<uint32_t, std::string>> expected;
    for (const Member &m : kMembers) {
        for (bool plugged : {false, true}) {
            const size_t before = log.size();
            if (m.route == PRODUCT_CONNECTION_DRIVER)
                live_->PlugPlayer(kUnknownPlayer, plugged);
            else
                live_->PlugMtpDevice(kOtherMakersDevice, plugged);
            Plug(m, plugged);
            const uint32_t change = plugged ? PRODUCT_WATCH_ARRIVAL : PRODUCT_WATCH_REMOVAL;
            ASSERT_TRUE(log.WaitFor([&](const std::vector<WatchEvent> &e) { return Told(e, before, change, m.serial); }))
                << m.serial;
            expected.emplace_back(change, m.serial);
        }
    }
    std::vector<WatchEvent> events = log.events();
    ASSERT_EQ(kDriverPlayers + kMtpPlayers + expected.size(), events.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        const WatchEvent &e = events[kDriverPlayers + kMtpPlayers + i];
        EXPECT_EQ(expected[i].first, e.change) << i;
        EXPECT_EQ(expected[i].second, e.serial) << i;
        EXPECT_EQ(kMembers[i / 2].route, e.route) << i;
    }
    // A removal carries the record its arrival gave.
    for (const Member &m : kMembers) {
        const WatchEvent *arrival = nullptr, *removal = nullptr;
        for (const WatchEvent &e : events)
            if (e.serial == m.serial) {
                if (!arrival && e.change == PRODUCT_WATCH_ARRIVAL)
                    arrival = &e;
                if (!removal && e.change == PRODUCT_WATCH_REMOVAL)
                    removal = &e;
            }
        ASSERT_TRUE(arrival && removal) << m.serial;
        EXPECT_TRUE(arrival->SamePlayer(*removal)) << m.serial;
        EXPECT_NE("", arrival->name);
    }
    EXPECT_EQ("", log.fault());

    EXPECT_EQ(S_OK, watch->EndWatch());
    const size_t atEnd = log.size();
    Plug(kMembers[0], false);
    Plug(kMembers[kMemberCount - 1], false);
    // A second watch sees the changes; the ended one must not have.
    ComRef<IProductWatch> second = CreateWatch();
    WatchLog secondLog;
    StartAndSettle(second.get(), secondLog, kDriverPlayers + kMtpPlayers - 2);
    EXPECT_FALSE(secondLog.holds(kMembers[0].route, kMembers[0].serial));
    EXPECT_FALSE(secondLog.holds(kMembers[kMemberCount - 1].route, kMembers[kMemberCount - 1].serial));
    EXPECT_EQ(S_OK, second->EndWatch());
    EXPECT_EQ(atEnd, log.size()) << "a callback came after EndWatch returned";
    EXPECT_EQ(S_FALSE, watch->EndWatch());
}

// A few hundred changes, each waited for: none lost, none false, the
// host's view the scenario's after every one.
TEST_F(ProductWatchTest, AShortChurnOnBothRoutesLosesNothing)
{
    ComRef<IProductWatch> watch = CreateWatch();
    ASSERT_TRUE(watch);
    WatchLog log;
    StartAndSettle(watch.get(), log);
    std::mt19937 random(26);
    bool plugged[kMemberCount];
    std::fill(plugged, plugged + kMemberCount, true);
    const int kChanges = 300;
    for (int i = 0; i < kChanges; ++i) {
        const size_t which = random() % kMemberCount;
        const Member &m = kMembers[which];
        plugged[which] = !plugged[which];
        const size_t before = log.size();
        Plug(m, plugged[which]);
        const uint32_t change = plugged[which] ? PRODUCT_WATCH_ARRIVAL : PRODUCT_WATCH_REMOVAL;
        ASSERT_TRUE(log.WaitFor([&](const std::vector<WatchEvent> &e) { return Told(e, before, change, m.serial); }))
            << "change " << i << " of " << m.serial << " never told";
    }
    EXPECT_EQ(S_OK, watch->EndWatch());
    EXPECT_EQ(kDriverPlayers + kMtpPlayers + kChanges, log.size()) << "a change told twice, or one not made";
    EXPECT_EQ("", log.fault());
}

// What the host was told of the players that are not members, in order: a
// failure of a test that changes only members shows these.
std::string EventsOfOthers(const WatchLog &log)
{
    std::string text;
    for (const WatchEvent &e : log.events()) {
        bool member = false;
        for (const Member &m : kMembers)
            member = member || m.serial == e.serial;
        if (!member)
            text += (e.change == PRODUCT_WATCH_ARRIVAL ? "arrived " : "removed ") + e.serial + "\n";
    }
    return text;
}

// Changes faster than the watch looks: bursts are coalesced, yet the host's
// view ends as the scenario's, and every step of it was consistent.
TEST_F(ProductWatchTest, ABurstOfChangesEndsInTheScenariosState)
{
    ComRef<IProductWatch> watch = CreateWatch();
    ASSERT_TRUE(watch);
    WatchLog log;
    StartAndSettle(watch.get(), log);
    std::mt19937 random(2026);
    bool plugged[kMemberCount];
    std::fill(plugged, plugged + kMemberCount, true);
    for (int i = 0; i < 80; ++i) {
        const size_t which = random() % kMemberCount;
        plugged[which] = !plugged[which];
        Plug(kMembers[which], plugged[which]);
    }
    // Besides the members: three driver players and one device that stay.
    size_t present = 3 + 1;
    for (bool p : plugged)
        present += p ? 1 : 0;
    // Every removal is told, a pull and plug within a burst too, so the
    // host's view may match the scenario's while the notices of the burst's
    // last changes are still queued. A player of each route that is not a
    // member is pulled and plugged back after the burst: the watch takes each
    // route's notices in order, so once that player's arrival is told,
    // everything the burst said has been told.
    for (const Member &marker : kMarkers) {
        for (bool plug : {false, true}) {
            const size_t before = log.size();
            Plug(marker, plug);
            const uint32_t change = plug ? PRODUCT_WATCH_ARRIVAL : PRODUCT_WATCH_REMOVAL;
            ASSERT_TRUE(log.WaitFor(
                [&](const std::vector<WatchEvent> &e) { return Told(e, before, change, marker.serial); }))
                << marker.serial;
        }
    }
    const std::vector<WatchEvent> events = log.events();
    for (size_t i = 0; i < kMemberCount; ++i)
        EXPECT_EQ(plugged[i], LastTold(events, kMembers[i].serial)) << kMembers[i].serial;
    EXPECT_EQ(S_OK, watch->EndWatch());
    EXPECT_EQ(present, log.present(PRODUCT_CONNECTION_MTP) + log.present(PRODUCT_CONNECTION_DRIVER))
        << EventsOfOthers(log);
    EXPECT_EQ("", log.fault());
}

// A host that keeps the watch's callback for longer than the platform waits
// to hand over a device interface message: the receiving window is not the
// callback's thread, so the message is taken, and the player pulled
// meanwhile is told.
TEST_F(ProductWatchTest, APlayerPulledWhileTheCallbackStallsIsStillTold)
{
    ComRef<IProductWatch> watch = CreateWatch();
    ASSERT_TRUE(watch);
    WatchLog log;
    StartAndSettle(watch.get(), log);
    HANDLE stalled = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(nullptr, stalled);
    log.onEvent = [&](const WatchEvent &e) {
        if (e.serial == kMembers[0].serial) {
            SetEvent(stalled);
            Sleep(3000);  // the unkind host: longer than the platform's 2 s
        }
    };
    Plug(kMembers[0], false);
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(stalled, 60000));
    Plug(kMembers[1], false);
    EXPECT_TRUE(log.WaitFor([&](const std::vector<WatchEvent> &e) {
        return Told(e, 0, PRODUCT_WATCH_REMOVAL, kMembers[1].serial);
    }));
    EXPECT_EQ(S_OK, watch->EndWatch());
    CloseHandle(stalled);
    EXPECT_EQ("", log.fault());
}

TEST_F(ProductWatchTest, EndingTheWatchFromItsOwnCallbackMakesThatCallbackTheLast)
{
    ComRef<IProductWatch> watch = CreateWatch();
    ASSERT_TRUE(watch);
    WatchLog log;
    HRESULT ended = E_FAIL;
    log.onEvent = [&](const WatchEvent &) {
        if (log.size() == 1)
            ended = watch->EndWatch();
    };
    ASSERT_EQ(S_OK, watch->StartWatch(&WatchLog::Callback, log.Context()));
    ASSERT_TRUE(log.WaitForCount(1));
    // Another watch tells of every player; the ended one has told of one.
    ComRef<IProductWatch> second = CreateWatch();
    WatchLog secondLog;
    StartAndSettle(second.get(), secondLog);
    EXPECT_EQ(S_OK, second->EndWatch());
    EXPECT_EQ(S_OK, ended);
    EXPECT_EQ(1u, log.size());
    EXPECT_EQ(S_FALSE, watch->EndWatch());
}

TEST_F(ProductWatchTest, MisuseIsRefusedAndAReleasedObjectEndsItsWatch)
{
    ComRef<IProductWatch> watch = CreateWatch();
    ASSERT_TRUE(watch);
    EXPECT_EQ(E_POINTER, watch->StartWatch(nullptr, 0));
    EXPECT_EQ(S_FALSE, watch->EndWatch());
    WatchLog log;
    ASSERT_EQ(S_OK, watch->StartWatch(&WatchLog::Callback, log.Context()));
    EXPECT_EQ(E_UNEXPECTED, watch->StartWatch(&WatchLog::Callback, log.Context()));
    // The last reference goes while the watch runs: it ends with the object,
    // and the module can be unloaded (the fixture checks).
    watch.reset();
    const size_t atEnd = log.size();
    Plug(kMembers[1], false);
    ComRef<IProductWatch> second = CreateWatch();
    WatchLog secondLog;
    StartAndSettle(second.get(), secondLog, kDriverPlayers + kMtpPlayers - 1);
    EXPECT_EQ(S_OK, second->EndWatch());
    EXPECT_EQ(atEnd, log.size());
}

// The C host's watch waits here until every player present was told.
WatchLog *g_cHostLog = nullptr;

TEST_F(ProductWatchTest, CHostWatchesThroughTheMethodTable)
{
    ComRef<IProductIdentification> plugin = host_.CreatePlugin();
    ASSERT_TRUE(plugin);
    WatchLog log;
    g_cHostLog = &log;
    EXPECT_EQ(S_OK, moska_c_host_watch(plugin.get(), &WatchLog::Callback, log.Context(), [] {
                  return g_cHostLog->WaitForCount(kDriverPlayers + kMtpPlayers) ? S_OK : E_FAIL;
              }));
    g_cHostLog = nullptr;
    EXPECT_EQ(kDriverPlayers + kMtpPlayers, log.size());
    EXPECT_EQ("", log.fault());
}

// A pull and a plug with no gap (the rig's replug, one process) is a new
// device: the host is told of its removal and then of its arrival, on both
// routes, never of nothing. A host that opened a channel to the player
// before the pull learns from the removal that the channel is dead and a
// new one works.
TEST_F(ProductWatchTest, AReplugWithNoGapIsToldAsARemovalThenAnArrival)
{
    ComRef<IProductWatch> watch = CreateWatch();
    ASSERT_TRUE(watch);
    WatchLog log;
    StartAndSettle(watch.get(), log);
    using Open = int(PDC_API *)(pdc_channel *, const char *);
    using Probe = int(PDC_API *)(pdc_channel *);
    auto open = reinterpret_cast<Open>(GetProcAddress(host_.handle(), "pdc_open"));
    auto probe = reinterpret_cast<Probe>(GetProcAddress(host_.handle(), "pdc_probe"));
    auto close = reinterpret_cast<Probe>(GetProcAddress(host_.handle(), "pdc_close"));
    ASSERT_TRUE(open && probe && close);
    const std::string driverPath = sim::PlayerDevicePath("USB\\VID_0f3a&PID_411E\\RACEARDEN1");

    const struct {
        const Member &member;
        const char *kind, *number;
    } rows[] = {{kMembers[0], "player", "1"}, {kMembers[3], "mtp", "1"}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.kind);
        const bool driver = row.member.route == PRODUCT_CONNECTION_DRIVER;
        pdc_channel old{};
        if (driver) {
            ASSERT_EQ(PDC_OK, open(&old, driverPath.c_str())) << driverPath;
            ASSERT_EQ(PDC_OK, probe(&old));
        }
        const size_t before = log.size();
        int probedAtRemoval = 0;
        DWORD errorAtRemoval = 0;
        log.onEvent = [&](const WatchEvent &e) {
            if (driver && e.change == PRODUCT_WATCH_REMOVAL && e.serial == row.member.serial) {
                probedAtRemoval = probe(&old);
                errorAtRemoval = GetLastError();
            }
        };
        const moskatest::ProgramRun run = moskatest::RunProgram(
            "rig.exe", {"replug", moskatest::ScenarioFile("soak_race.txt"), row.kind, row.number});
        ASSERT_EQ(0u, run.status) << run.out << run.err;
        ASSERT_TRUE(log.WaitFor([&](const std::vector<WatchEvent> &e) {
            return Told(e, before, PRODUCT_WATCH_ARRIVAL, row.member.serial);
        })) << "the replug was never told";
        log.onEvent = nullptr;
        const std::vector<WatchEvent> events = log.events();
        ASSERT_EQ(before + 2, events.size());
        EXPECT_EQ(PRODUCT_WATCH_REMOVAL, events[before].change);
        EXPECT_EQ(PRODUCT_WATCH_ARRIVAL, events[before + 1].change);
        EXPECT_EQ(row.member.serial, events[before].serial);
        EXPECT_TRUE(events[before].SamePlayer(events[before + 1]));
        if (driver) {
            EXPECT_EQ(PDC_SYSTEM_ERROR, probedAtRemoval) << "the channel opened before the pull still worked";
            EXPECT_EQ(DWORD(ERROR_DEVICE_NOT_CONNECTED), errorAtRemoval);
            close(&old);
            pdc_channel fresh{};
            ASSERT_EQ(PDC_OK, open(&fresh, driverPath.c_str()));
            EXPECT_EQ(PDC_OK, probe(&fresh));
            close(&fresh);
        }
    }
    EXPECT_EQ(S_OK, watch->EndWatch());
    EXPECT_EQ("", log.fault());
}

// A device manager arrival is identified by the name its notice gives,
// without walking the other devices; where the device manager cannot find a
// device by name, the whole route is looked at and the arrival still told.
TEST_F(ProductWatchTest, ADeviceManagerArrivalIsIdentifiedByItsName)
{
    const struct {
        const char *fail;
        int named, walks;
    } rows[] = {{"", 1, 0}, {"getdevicefromcanonicalname", 1, 1}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.fail);
        live_->FailDeviceManager(row.fail);
        ComRef<IProductWatch> watch = CreateWatch();
        ASSERT_TRUE(watch);
        WatchLog log;
        StartAndSettle(watch.get(), log);
        const Member &m = kMembers[3];
        size_t before = log.size();
        Plug(m, false);
        ASSERT_TRUE(log.WaitFor(
            [&](const std::vector<WatchEvent> &e) { return Told(e, before, PRODUCT_WATCH_REMOVAL, m.serial); }));
        // The watch's link to the device manager keeps the double's log open:
        // what comes after this mark is the arrival's.
        const size_t mark = mdmtest::CallLog().size();
        before = log.size();
        Plug(m, true);
        ASSERT_TRUE(log.WaitFor(
            [&](const std::vector<WatchEvent> &e) { return Told(e, before, PRODUCT_WATCH_ARRIVAL, m.serial); }));
        EXPECT_EQ(S_OK, watch->EndWatch());
        EXPECT_EQ(before + 1, log.size());
        const std::string arrival = mdmtest::CallLog().substr(mark);
        EXPECT_EQ(row.named, mdmtest::Count(arrival, "GetDeviceFromCanonicalName")) << arrival;
        EXPECT_EQ(row.walks, mdmtest::Count(arrival, "EnumDevices2")) << arrival;
        EXPECT_EQ("", log.fault());
    }
}

// An arrival whose look failed is not forgotten when a later look at another
// device succeeds: the route is tried whole again until it can be seen.
TEST_F(ProductWatchTest, AnArrivalWhoseLookFailedIsToldOnceTheRouteCanBeSeenAgain)
{
    ComRef<IProductWatch> watch = CreateWatch();
    ASSERT_TRUE(watch);
    WatchLog log;
    const Member &first = kMembers[3], &second = kMembers[4];
    Plug(first, false);
    Plug(second, false);
    StartAndSettle(watch.get(), log, kDriverPlayers + kMtpPlayers - 2);
    live_->FailDeviceManager("auth");
    const size_t mark = mdmtest::CallLog().size();
    Plug(first, true);
    // Its look was refused: the double logs each handshake it refuses.
    bool refused = false;
    for (int i = 0; i < 600 && !refused; ++i) {
        refused = mdmtest::CallLog().find("SACAuth", mark) != std::string::npos;
        if (!refused)
            Sleep(50);
    }
    ASSERT_TRUE(refused) << "the first arrival was never looked at";
    live_->FailDeviceManager("");
    Plug(second, true);
    EXPECT_TRUE(log.WaitFor([&](const std::vector<WatchEvent> &e) {
        return Told(e, 0, PRODUCT_WATCH_ARRIVAL, second.serial) && Told(e, 0, PRODUCT_WATCH_ARRIVAL, first.serial);
    }, 20)) << "told: " << EventsOfOthers(log) << log.size() << " events";
    EXPECT_EQ(S_OK, watch->EndWatch());
    EXPECT_EQ(kDriverPlayers + kMtpPlayers, log.size());
    EXPECT_EQ("", log.fault());
}

// The same for the players present at the start: a device manager that
// lists nothing (its walk fails) yet finds a device by name does not make the
// first whole look's retries end.
TEST_F(ProductWatchTest, PlayersPresentAtAFailedFirstLookAreToldOnceTheRouteCanBeSeen)
{
    live_->FailDeviceManager("enumdevices2");
    ComRef<IProductWatch> watch = CreateWatch();
    ASSERT_TRUE(watch);
    WatchLog log;
    const Member &m = kMembers[3];
    Plug(m, false);
    StartAndSettle(watch.get(), log, kDriverPlayers);
    Plug(m, true);
    ASSERT_TRUE(log.WaitFor(
        [&](const std::vector<WatchEvent> &e) { return Told(e, 0, PRODUCT_WATCH_ARRIVAL, m.serial); }));
    live_->FailDeviceManager("");
    EXPECT_TRUE(log.WaitFor([&](const std::vector<WatchEvent> &events) {
        size_t present = 0;
        for (const WatchEvent &e : events)
            if (e.route == PRODUCT_CONNECTION_MTP)
                present = e.change == PRODUCT_WATCH_ARRIVAL ? present + 1 : present - 1;
        return present == kMtpPlayers;
    }, 20)) << log.present(PRODUCT_CONNECTION_MTP) << " of " << kMtpPlayers << " device manager players told";
    EXPECT_EQ(S_OK, watch->EndWatch());
    EXPECT_EQ("", log.fault());
}

// A route that cannot be seen whole is tried again 0.25 s after the first
// failure, then 0.5, 1, 2 s...: over three seconds at most five looks, each
// with one try of the notifications, however fast the machine (a slow one
// makes fewer).
TEST_F(ProductWatchTest, ARouteThatFailsIsRetriedWithADoublingDelay)
{
    live_->FailDeviceManager("auth");
    DeleteFileA(sim::MdmDoubleCallLogPath().c_str());
    ComRef<IProductWatch> watch = CreateWatch();
    ASSERT_TRUE(watch);
    WatchLog log;
    ASSERT_EQ(S_OK, watch->StartWatch(&WatchLog::Callback, log.Context()));
    ASSERT_TRUE(log.WaitForCount(kDriverPlayers));
    Sleep(3000);
    const int sessions = mdmtest::Count(mdmtest::CallLog(), "SACGetProtocols");
    EXPECT_EQ(S_OK, watch->EndWatch());
    EXPECT_GE(sessions, 2) << "the route was never tried again";
    EXPECT_LE(sessions, 12) << "sessions tried over 3 s of a failing device manager";
    EXPECT_EQ(0u, log.present(PRODUCT_CONNECTION_MTP));
}

HDEVNOTIFY WINAPI RegisterWithoutError(HANDLE, LPVOID, DWORD)
{
    SetLastError(0);
    return nullptr;
}

HWND WINAPI CreateWindowWithoutError(DWORD, LPCWSTR, LPCWSTR, DWORD, int, int, int, int, HWND, HMENU, HINSTANCE,
                                     LPVOID)
{
    SetLastError(0);
    return nullptr;
}

// Runs f on a thread of its own: false when it did not return within the
// guard, which only a hang exceeds.
DWORD WINAPI RunTask(void *p)
{
    auto *task = static_cast<std::function<void()> *>(p);
    (*task)();
    delete task;
    return 0;
}

bool ReturnsWithin(DWORD ms, std::function<void()> f)
{
    auto *task = new std::function<void()>(std::move(f));
    HANDLE thread = CreateThread(nullptr, 0, &RunTask, task, 0, nullptr);
    if (!thread)
        return false;
    const bool returned = WaitForSingleObject(thread, ms) == WAIT_OBJECT_0;
    CloseHandle(thread);
    return returned;
}

// A platform call that fails without a last error still fails the start;
// and an end never needs the window.
TEST_F(ProductWatchTest, APlatformFailureWithoutALastErrorFailsTheStart)
{
    const struct {
        const char *function;
        const void *replacement;
    } rows[] = {{"RegisterDeviceNotificationW", reinterpret_cast<const void *>(&RegisterWithoutError)},
                {"CreateWindowExW", reinterpret_cast<const void *>(&CreateWindowWithoutError)}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.function);
        ComRef<IProductWatch> watch = CreateWatch();
        ASSERT_TRUE(watch);
        WatchLog log;
        HRESULT started = S_OK;
        {
            moskatest::ImportPatch patch(host_.handle(), "USER32.dll", row.function, row.replacement);
            ASSERT_TRUE(patch.active());
            started = watch->StartWatch(&WatchLog::Callback, log.Context());
        }
        EXPECT_EQ(E_FAIL, started);
        if (started == S_OK) {
            IProductWatch *raw = watch.get();
            EXPECT_TRUE(ReturnsWithin(20000, [raw] { raw->EndWatch(); })) << "EndWatch never returned";
        }
        EXPECT_EQ(S_FALSE, watch->EndWatch());
    }
}

// Two watches whose callbacks end each other's watch at the same time; and a
// host that ends its watch while it holds the loader lock (as in its
// DLL_PROCESS_DETACH): each end returns.
TEST_F(ProductWatchTest, EndsFromCallbacksOfEachOtherAndUnderTheLoaderLockReturn)
{
    ComRef<IProductWatch> a = CreateWatch(), b = CreateWatch();
    ASSERT_TRUE(a && b);
    WatchLog logA, logB;
    StartAndSettle(a.get(), logA);
    StartAndSettle(b.get(), logB);
    HANDLE inA = CreateEventW(nullptr, TRUE, FALSE, nullptr), inB = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE endedA = CreateEventW(nullptr, TRUE, FALSE, nullptr), endedB = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HRESULT byA = E_FAIL, byB = E_FAIL;
    // Each callback, once both are in one, ends the other watch.
    logA.onEvent = [&](const WatchEvent &) {
        SetEvent(inA);
        if (WaitForSingleObject(inB, 20000) == WAIT_OBJECT_0)
            byA = b->EndWatch();
        SetEvent(endedB);
    };
    logB.onEvent = [&](const WatchEvent &) {
        SetEvent(inB);
        if (WaitForSingleObject(inA, 20000) == WAIT_OBJECT_0)
            byB = a->EndWatch();
        SetEvent(endedA);
    };
    Plug(kMembers[0], false);
    HANDLE ended[2] = {endedA, endedB};
    EXPECT_EQ(WAIT_OBJECT_0, WaitForMultipleObjects(2, ended, TRUE, 30000)) << "the watches ended each other in a circle";
    EXPECT_EQ(S_OK, byA);
    EXPECT_EQ(S_OK, byB);

    using LockLoader = LONG(WINAPI *)(ULONG, ULONG *, ULONG_PTR *);
    using UnlockLoader = LONG(WINAPI *)(ULONG, ULONG_PTR);
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    auto lock = reinterpret_cast<LockLoader>(GetProcAddress(ntdll, "LdrLockLoaderLock"));
    auto unlock = reinterpret_cast<UnlockLoader>(GetProcAddress(ntdll, "LdrUnlockLoaderLock"));
    ASSERT_TRUE(lock && unlock);
    ComRef<IProductWatch> c = CreateWatch();
    WatchLog logC;
    StartAndSettle(c.get(), logC, kDriverPlayers + kMtpPlayers - 1);
    IProductWatch *raw = c.get();
    HRESULT underLock = E_FAIL;
    EXPECT_TRUE(ReturnsWithin(20000, [&] {
        ULONG_PTR cookie = 0;
        lock(0, nullptr, &cookie);
        underLock = raw->EndWatch();
        unlock(0, cookie);
    })) << "EndWatch under the loader lock never returned";
    EXPECT_EQ(S_OK, underLock);
    for (HANDLE h : {inA, inB, endedA, endedB})
        CloseHandle(h);
}

// The window that receives the platform's notifications keeps pumping while
// a host's callback takes its time: a message sent to it is answered.
TEST_F(ProductWatchTest, TheReceivingWindowAnswersWhileACallbackBlocks)
{
    ComRef<IProductWatch> watch = CreateWatch();
    ASSERT_TRUE(watch);
    WatchLog log;
    StartAndSettle(watch.get(), log);
    HWND window = FindWindowExW(HWND_MESSAGE, nullptr, L"MoskaProductWatch", nullptr);
    ASSERT_NE(nullptr, window);
    HANDLE inCallback = CreateEventW(nullptr, TRUE, FALSE, nullptr), release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    log.onEvent = [&](const WatchEvent &) {
        SetEvent(inCallback);
        WaitForSingleObject(release, 30000);
    };
    Plug(kMembers[0], false);
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(inCallback, 60000));
    DWORD_PTR answer = 0;
    const LRESULT sent = SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, 10000, &answer);
    SetEvent(release);
    EXPECT_NE(0, sent) << "the window did not pump while the callback ran";
    log.onEvent = nullptr;
    EXPECT_EQ(S_OK, watch->EndWatch());
    CloseHandle(inCallback);
    CloseHandle(release);
}

// A callback that releases the watch's last reference: the module is still
// in use while the watch's threads run, and free once they left.
TEST_F(ProductWatchTest, TheModuleIsInUseUntilTheThreadsOfAReleasedWatchLeft)
{
    ComRef<IProductWatch> watch = CreateWatch();
    ASSERT_TRUE(watch);
    WatchLog log;
    HRESULT inCallback = E_FAIL;
    IProductWatch *raw = watch.get();
    log.onEvent = [&](const WatchEvent &) {
        if (raw) {
            IProductWatch *last = raw;
            raw = nullptr;
            last->Release();
            inCallback = host_.CanUnloadNow();
        }
    };
    ASSERT_EQ(S_OK, raw->StartWatch(&WatchLog::Callback, log.Context()));
    watch.detach();
    ASSERT_TRUE(log.WaitForCount(1));
    EXPECT_EQ(S_FALSE, inCallback) << "the module was free while its thread ran its code";
    bool free = false;
    for (int i = 0; i < 200 && !free; ++i) {
        free = host_.CanUnloadNow() == S_OK;
        if (!free)
            Sleep(50);
    }
    EXPECT_TRUE(free) << "the watch's threads never left";
}

}  // namespace
}  // namespace moska_test
