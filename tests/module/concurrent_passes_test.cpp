// Passes on several host threads at once, in both COM apartments, through
// both interfaces, while players come and go on both routes and the managers
// fail calls now and then (some passes ended early by their host): every
// record a host is handed is well formed and is a player the scenario held,
// named once in its pass, every decision is well formed and each record has its "reported" one,
// every pass answers S_OK, and once the churn is over a pass finds the whole
// scenario again.
// A few seconds; nothing is timed: the passes go on until the churn has made
// its changes, however fast either runs.
#include <windows.h>
#include <objbase.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "sim/rig/live_scenario.h"
#include "sim/rig/rig.h"
#include "tests/module/module_host.h"
#include "tests/support/pass_tally.h"
#include "tests/support/player_churn.h"
#include "tests/support/scenario_file.h"

namespace moska_test {
namespace {

using moskatest::HeldPlayers;
using moskatest::PassTally;

const int kThreads = 4;
const unsigned long kLeastPassesPerThread = 8;
const unsigned long kLeastChanges = 60;

class ConcurrentPasses : public ModuleTest {
protected:
    void SetUp() override
    {
        ModuleTest::SetUp();
        com_ = CoInitialize(nullptr);
        scenario_ = sim::LoadScenario(moskatest::ScenarioFile("soak_race.txt"));
        sim::InstallScenario(scenario_);
    }
    void TearDown() override
    {
        sim::RemoveScenario();
        if (SUCCEEDED(com_))
            CoUninitialize();
        ModuleTest::TearDown();
    }

    // One pass on this thread over the scenario as it stands.
    PassTally CalmPass(IProductIdentification *plugin, HeldPlayers *learn, const HeldPlayers *held)
    {
        PassTally tally;
        tally.learn = learn;
        tally.held = held;
        tally.Pass(plugin, nullptr);
        EXPECT_EQ(0ul, tally.failedPasses);
        return tally;
    }

    HRESULT com_ = E_FAIL;
    sim::Scenario scenario_;
};

TEST_F(ConcurrentPasses, RecordsStayTrueWhilePlayersComeAndGo)
{
    // Every object before any thread runs, as a host that creates its
    // plug-ins up front would.
    std::vector<ComRef<IProductIdentification>> plugins;
    std::vector<ComRef<IProductExplanation>> explanations(kThreads);
    for (int t = 0; t < kThreads; ++t) {
        plugins.push_back(host_.CreatePlugin());
        ASSERT_TRUE(plugins.back());
        ASSERT_EQ(S_OK, plugins.back()->QueryInterface(IID_IProductExplanation, explanations[t].out()));
    }

    // The whole scenario, before anything comes or goes: six players on the
    // driver route, four behind the device manager.
    HeldPlayers held;
    PassTally learnt = CalmPass(plugins[0].get(), &held, nullptr);
    ASSERT_EQ(0ul, learnt.rejected) << learnt.firstRejection;
    ASSERT_EQ(6u, held.Count(PRODUCT_CONNECTION_DRIVER));
    ASSERT_EQ(4u, held.Count(PRODUCT_CONNECTION_MTP));

    sim::LiveScenario live(scenario_);
    std::vector<PassTally> tallies(kThreads);
    {
        moskatest::PlayerChurn churn(live, scenario_, 18);
        std::vector<std::thread> hosts;
        for (int t = 0; t < kThreads; ++t)
            hosts.emplace_back([&, t] {
                // Window threads and a service's workers: both apartments.
                HRESULT com = CoInitializeEx(nullptr, t % 2 ? COINIT_MULTITHREADED : COINIT_APARTMENTTHREADED);
                PassTally &tally = tallies[t];
                tally.held = &held;
                // A churn that stopped on an error makes no more changes:
                // waiting for them would last until the test's timeout.
                while (tally.passes < kLeastPassesPerThread ||
                       (churn.events() < kLeastChanges && !churn.finished())) {
                    // Now and then a host that has seen enough ends the pass early.
                    tally.stopping = tally.passes % 5 == 4;
                    tally.Pass(plugins[t].get(), tally.passes % 2 == 1 ? explanations[t].get() : nullptr);
                }
                if (SUCCEEDED(com))
                    CoUninitialize();
            });
        for (std::thread &h : hosts)
            h.join();
        churn.Stop();
        ASSERT_EQ("", churn.error());
        EXPECT_GT(churn.counts().plugEvents(), 0ul);
    }

    PassTally all;
    for (const PassTally &t : tallies) {
        EXPECT_GE(t.passes, kLeastPassesPerThread);
        EXPECT_GT(t.decisions, 0ul);
        all.Add(t);
    }
    EXPECT_EQ(0ul, all.rejected) << all.firstRejection;
    EXPECT_EQ(0ul, all.badDecisions) << all.firstRejection;
    EXPECT_EQ(0ul, all.unexplainedPasses);
    EXPECT_EQ(0ul, all.failedPasses);
    EXPECT_GT(all.records(), 0ul);

    // Everything back: nothing of the churn stays in the plug-in or the doubles.
    PassTally after = CalmPass(plugins[1].get(), nullptr, &held);
    EXPECT_EQ(0ul, after.rejected) << after.firstRejection;
    EXPECT_EQ(10ul, after.records());
}

}  // namespace
}  // namespace moska_test
