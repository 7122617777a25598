// Passes on several host threads at once, in both COM apartments, through
// both interfaces, while players come and go on both routes and the managers
// fail calls now and then (some passes ended early by their host): every
// record a host is handed is well formed and is a player the scenario held,
// every decision is well formed and each record has its "reported" one,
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
#include "tests/support/player_churn.h"
#include "tests/support/record_check.h"
#include "tests/support/scenario_file.h"

namespace moska_test {
namespace {

using moskatest::HeldPlayers;
using moskatest::KeptRecord;

const int kThreads = 4;
const unsigned long kLeastPassesPerThread = 8;
const unsigned long kLeastChanges = 60;

// What one host thread saw.
struct HostTally {
    const HeldPlayers *held = nullptr;
    HeldPlayers *learn = nullptr;  // set for the pass that learns the scenario
    unsigned long passes = 0, failedPasses = 0, records = 0, rejected = 0;
    // Passes through IProductExplanation: their decisions, and the passes
    // whose "reported" decisions were not one for each record.
    unsigned long decisions = 0, reported = 0, badDecisions = 0, unexplainedPasses = 0;
    bool stopping = false;  // the host answers "stop" to every record of this pass
    std::string firstRejection;

    uint32_t context() { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(this)); }

    static int32_t __stdcall Check(const ProductInfo *info, uint32_t context)
    {
        HostTally *t = reinterpret_cast<HostTally *>(static_cast<uintptr_t>(context));
        ++t->records;
        std::string why = moskatest::Malformation(info);
        if (why.empty() && t->learn)
            t->learn->Add(KeptRecord(*info));
        else if (why.empty() && !t->held->Holds(*info))
            why = "a player the scenario never held: " + std::string(info->pszProductName) + " " +
                  (info->pszSerialNumber ? info->pszSerialNumber : "(no serial)");
        if (!why.empty() && t->rejected++ == 0)
            t->firstRejection = why;
        return t->stopping ? 0 : 1;
    }

    static void __stdcall Decide(const ProductDecision *decision, uint32_t context)
    {
        HostTally *t = reinterpret_cast<HostTally *>(static_cast<uintptr_t>(context));
        ++t->decisions;
        const std::string why = moskatest::DecisionMalformation(decision);
        if (!why.empty() && t->badDecisions++ == 0)
            t->firstRejection = why;
        if (decision && decision->dwOutcome == PRODUCT_OUTCOME_REPORTED)
            ++t->reported;
    }

    // One pass, every other one through IProductExplanation.
    void Pass(IProductIdentification *plugin, IProductExplanation *explanation)
    {
        const unsigned long recordsBefore = records, reportedBefore = reported;
        const HRESULT hr = passes % 2 ? explanation->ExplainProducts(&Check, &Decide, context())
                                      : plugin->EnumerateProducts(&Check, context());
        if (hr != S_OK)
            ++failedPasses;
        if (passes % 2 && records - recordsBefore != reported - reportedBefore)
            ++unexplainedPasses;
        ++passes;
    }
};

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
    HostTally CalmPass(IProductIdentification *plugin, HeldPlayers *learn, const HeldPlayers *held)
    {
        HostTally tally;
        tally.learn = learn;
        tally.held = held;
        EXPECT_EQ(S_OK, plugin->EnumerateProducts(&HostTally::Check, tally.context()));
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
    HostTally learnt = CalmPass(plugins[0].get(), &held, nullptr);
    ASSERT_EQ(0ul, learnt.rejected) << learnt.firstRejection;
    ASSERT_EQ(6u, held.Count(PRODUCT_CONNECTION_DRIVER));
    ASSERT_EQ(4u, held.Count(PRODUCT_CONNECTION_MTP));

    sim::LiveScenario live(scenario_);
    std::vector<HostTally> tallies(kThreads);
    {
        moskatest::PlayerChurn churn(live, scenario_, 18);
        std::vector<std::thread> hosts;
        for (int t = 0; t < kThreads; ++t)
            hosts.emplace_back([&, t] {
                // Window threads and a service's workers: both apartments.
                HRESULT com = CoInitializeEx(nullptr, t % 2 ? COINIT_MULTITHREADED : COINIT_APARTMENTTHREADED);
                HostTally &tally = tallies[t];
                tally.held = &held;
                while (tally.passes < kLeastPassesPerThread || churn.events() < kLeastChanges) {
                    // Now and then a host that has seen enough ends the pass early.
                    tally.stopping = tally.passes % 5 == 4;
                    tally.Pass(plugins[t].get(), explanations[t].get());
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

    unsigned long records = 0;
    for (const HostTally &t : tallies) {
        EXPECT_EQ(0ul, t.rejected) << t.firstRejection;
        EXPECT_EQ(0ul, t.badDecisions) << t.firstRejection;
        EXPECT_EQ(0ul, t.unexplainedPasses);
        EXPECT_GT(t.decisions, 0ul);
        EXPECT_EQ(0ul, t.failedPasses);
        EXPECT_GE(t.passes, kLeastPassesPerThread);
        records += t.records;
    }
    EXPECT_GT(records, 0ul);

    // Everything back: nothing of the churn stays in the plug-in or the doubles.
    HostTally after = CalmPass(plugins[1].get(), nullptr, &held);
    EXPECT_EQ(0ul, after.rejected) << after.firstRejection;
    EXPECT_EQ(10ul, after.records);
}

}  // namespace
}  // namespace moska_test
