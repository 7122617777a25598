/*
 * Parses scenario text into sections of key and value pairs, kept in file order with duplicates,
 * and answers typed lookups on them. Parsing checks only the line structure; a bad number or
 * yes/no value throws later, when a caller asks for that key. Section order matters to callers
 * that number players by it.
 */
#include "sim/rig/scenario.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace sim {
namespace {

std::string trim(const std::string &s)
{
    const char *ws = " \t\r\n";
    size_t b = s.find_first_not_of(ws);
    if (b == std::string::npos)
        return "";
    size_t e = s.find_last_not_of(ws);
    return s.substr(b, e - b + 1);
}

}  // namespace

// Searches from the back, so the last duplicate wins: after a = 1 and a = 2, the result is "2".
std::string ScenarioSection::get(const std::string &key, const std::string &fallback) const
{
    for (auto it = entries.rbegin(); it != entries.rend(); ++it)
        if (it->first == key)
            return it->second;
    return fallback;
}

bool ScenarioSection::has(const std::string &key) const
{
    for (const auto &e : entries)
        if (e.first == key)
            return true;
    return false;
}

// Base 0 lets the prefix choose: 0x10 is 16 and 010 is 8. Trailing text such as 12k throws, and so
// does a key with an empty value; the fallback serves only an absent key.
unsigned long ScenarioSection::getNumber(const std::string &key, unsigned long fallback) const
{
    if (!has(key))
        return fallback;
    std::string v = get(key);
    char *end = nullptr;
    unsigned long n = std::strtoul(v.c_str(), &end, 0);
    if (v.empty() || *end != '\0')
        throw std::runtime_error("[" + name + "] " + key + ": not a number: " + v);
    return n;
}

// Spelling is exact and case-sensitive, so "Yes" throws.
bool ScenarioSection::getBool(const std::string &key, bool fallback) const
{
    if (!has(key))
        return fallback;
    std::string v = get(key);
    if (v == "1" || v == "yes" || v == "true")
        return true;
    if (v == "0" || v == "no" || v == "false")
        return false;
    throw std::runtime_error("[" + name + "] " + key + ": not yes or no: " + v);
}

// Drops every duplicate first, then appends, so the key moves to the end of the section.
void ScenarioSection::set(const std::string &key, const std::string &value)
{
    erase(key);
    entries.emplace_back(key, value);
}

void ScenarioSection::erase(const std::string &key)
{
    for (auto it = entries.begin(); it != entries.end();)
        it = it->first == key ? entries.erase(it) : it + 1;
}

// The pointers refer into sections and dangle once that vector grows or the scenario is destroyed.
std::vector<const ScenarioSection *> Scenario::all(const std::string &name) const
{
    std::vector<const ScenarioSection *> out;
    for (const auto &s : sections)
        if (s.name == name)
            out.push_back(&s);
    return out;
}

const ScenarioSection *Scenario::first(const std::string &name) const
{
    for (const auto &s : sections)
        if (s.name == name)
            return &s;
    return nullptr;
}

Scenario ParseScenario(const std::string &text)
{
    Scenario sc;
    std::istringstream in(text);
    std::string raw;
    int lineNo = 0;
    while (std::getline(in, raw)) {
        ++lineNo;
        std::string line = trim(raw);
        if (line.empty() || line[0] == '#')
            continue;
        if (line.front() == '[') {
            if (line.back() != ']')
                throw std::runtime_error("scenario line " + std::to_string(lineNo) + ": unclosed section");
            sc.sections.push_back({trim(line.substr(1, line.size() - 2)), {}});
            continue;
        }
        size_t eq = line.find('=');
        if (eq == std::string::npos || sc.sections.empty())
            throw std::runtime_error("scenario line " + std::to_string(lineNo) + ": expected key = value");
        // Splits at the first '=', so a value may contain more of them. A '#' after the value is
        // kept as part of it.
        sc.sections.back().entries.emplace_back(trim(line.substr(0, eq)), trim(line.substr(eq + 1)));
    }
    return sc;
}

Scenario LoadScenario(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    if (!f)
        throw std::runtime_error("cannot open scenario " + path);
    std::ostringstream s;
    s << f.rdbuf();
    return ParseScenario(s.str());
}

}  // namespace sim
