#pragma once

// A scenario is a small text file describing simulated players and the state
// of the doubles around them:
//
//   # comment
//   [section]
//   key = value
//
// Sections may repeat (one [player] per player, say) and keep file order.
// Each part of the rig reads the sections it knows and ignores the others.

#include <string>
#include <vector>

namespace sim {

struct ScenarioSection {
    std::string name;
    std::vector<std::pair<std::string, std::string>> entries;

    // The last value of key, or fallback when the key is absent.
    std::string get(const std::string &key, const std::string &fallback = "") const;
    bool has(const std::string &key) const;
    // Numbers accept decimal and 0x-prefixed hexadecimal.
    unsigned long getNumber(const std::string &key, unsigned long fallback = 0) const;
    bool getBool(const std::string &key, bool fallback = false) const;

    // Key holds value alone afterwards; erase leaves no value of key.
    void set(const std::string &key, const std::string &value);
    void erase(const std::string &key);
};

struct Scenario {
    std::vector<ScenarioSection> sections;

    std::vector<const ScenarioSection *> all(const std::string &name) const;
    const ScenarioSection *first(const std::string &name) const;
};

// Throws std::runtime_error with the line number on a malformed line.
Scenario ParseScenario(const std::string &text);
Scenario LoadScenario(const std::string &path);

}  // namespace sim
