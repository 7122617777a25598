// What one host thread saw of its passes while players came and went: each
// record and decision is checked in the callback, while it is valid, and
// counted; the first thing rejected is kept to be told.
#pragma once

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "module/product_identification.h"
#include "tests/support/record_check.h"

namespace moskatest {

struct PassTally {
    const HeldPlayers *held = nullptr;  // what every record must be one of
    HeldPlayers *learn = nullptr;       // set instead for the pass that learns the scenario
    unsigned long passes = 0, failedPasses = 0, rejected = 0;
    unsigned long driverRecords = 0, mtpRecords = 0;
    // Passes through IProductExplanation: their decisions, and the passes
    // whose "reported" decisions were not one for each record.
    unsigned long explained = 0, decisions = 0, reported = 0, badDecisions = 0, unexplainedPasses = 0;
    bool stopping = false;  // the host answers "stop" to every record of this pass
    std::string firstRejection;
    std::vector<KeptRecord> thisPass;  // a pass names each player once

    unsigned long records() const { return driverRecords + mtpRecords; }
    uint32_t context() { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(this)); }

    // One pass, through IProductExplanation when one is given.
    void Pass(IProductIdentification *plugin, IProductExplanation *explanation)
    {
        const bool explain = explanation != nullptr;
        const unsigned long recordsBefore = records(), reportedBefore = reported;
        thisPass.clear();
        const HRESULT hr = explain ? explanation->ExplainProducts(&Check, &Decide, context())
                                   : plugin->EnumerateProducts(&Check, context());
        ++passes;
        failedPasses += hr != S_OK;
        if (explain) {
            ++explained;
            unexplainedPasses += records() - recordsBefore != reported - reportedBefore;
        }
    }

    // Every thread's counts in one.
    void Add(const PassTally &other)
    {
        passes += other.passes;
        failedPasses += other.failedPasses;
        rejected += other.rejected;
        driverRecords += other.driverRecords;
        mtpRecords += other.mtpRecords;
        explained += other.explained;
        decisions += other.decisions;
        reported += other.reported;
        badDecisions += other.badDecisions;
        unexplainedPasses += other.unexplainedPasses;
        if (firstRejection.empty())
            firstRejection = other.firstRejection;
    }

    bool clean() const { return rejected == 0 && badDecisions == 0 && failedPasses == 0 && unexplainedPasses == 0; }

    static int32_t __stdcall Check(const ProductInfo *info, uint32_t context)
    {
        PassTally *t = From(context);
        std::string why = Malformation(info);
        if (why.empty()) {
            ++(info->dwConnection == PRODUCT_CONNECTION_MTP ? t->mtpRecords : t->driverRecords);
            const KeptRecord kept(*info);
            if (t->learn)
                t->learn->Add(kept);
            else if (!t->held->Holds(kept))
                why = "a player the scenario never held: " + Named(kept);
            if (why.empty() && std::find(t->thisPass.begin(), t->thisPass.end(), kept) != t->thisPass.end())
                why = "a player named twice in one pass: " + Named(kept);
            t->thisPass.push_back(kept);
        }
        if (!why.empty() && t->rejected++ == 0)
            t->firstRejection = "record rejected: " + why;
        return t->stopping ? 0 : 1;
    }

    static void __stdcall Decide(const ProductDecision *decision, uint32_t context)
    {
        PassTally *t = From(context);
        ++t->decisions;
        const std::string why = DecisionMalformation(decision);
        if (!why.empty() && t->badDecisions++ == 0 && t->firstRejection.empty())
            t->firstRejection = "decision rejected: " + why;
        if (decision && decision->dwOutcome == PRODUCT_OUTCOME_REPORTED)
            ++t->reported;
    }

private:
    static std::string Named(const KeptRecord &r) { return r.name + ", serial " + r.serial; }
    static PassTally *From(uint32_t context) { return reinterpret_cast<PassTally *>(static_cast<uintptr_t>(context)); }
};

}  // namespace moskatest
