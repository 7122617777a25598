/*
 * Prints benchmark figures as aligned text on standard output. The header and the rows share one
 * format string, so a change to a column must suit both. Rows appear as soon as they are handed
 * over, while notes are stored until Finish prints them; without that call they are lost. Two
 * environment variables choose which rows run and how many samples they take.
 */
#include "tests/bench/bench_table.h"

#include <cstdio>
#include <cstdlib>

namespace bench {

namespace {

const char kRowFormat[] = "%-42s %-11s %10s %10s %-10s %6s %-7s %-4s %-11s %-11s %-11s %s\n";

std::string Figure(double v)
{
    char text[32];
    // Larger values get fewer decimals: 123.4 prints as 123, 12.34 as 12.3 and 1.234 as 1.23.
    std::snprintf(text, sizeof text, v >= 100 ? "%.0f" : v >= 10 ? "%.1f" : "%.2f", v);
    return text;
}

}  // namespace

bool Wanted(const std::string &what)
{
    const char *only = std::getenv("BENCH_ONLY");
    return !only || !*only || what.find(only) != std::string::npos;
}

int Repetitions(int fallback)
{
    if (const char *text = std::getenv("BENCH_REPS"))
        if (int n = std::atoi(text); n > 0)
            return n;
    return fallback;
}

Table::Table()
{
    std::printf(kRowFormat, "what", "size", "product", "baseline", "unit", "ratio", "goal", "met", "keys p/d",
                "versions p/d", "files p/d", "calls p/min");
}

void Table::Print(const Row &row)
{
    double ratio = row.ratio;
    char ratioText[16], goal[16];
    std::snprintf(ratioText, sizeof ratioText, "%.2f", ratio);
    std::snprintf(goal, sizeof goal, "%s%.2f", row.higherIsBetter ? ">=" : "<=", row.limit);
    // The unrounded ratio is compared: 1.004 against a limit of 1 prints as 1.00 yet is not met.
    bool met = row.higherIsBetter ? ratio >= row.limit : ratio <= row.limit;
    std::printf(kRowFormat, row.what.c_str(), row.size.c_str(), Figure(row.product).c_str(),
                Figure(row.baseline).c_str(), row.unit.c_str(), ratioText, goal, met ? "yes" : "no",
                row.keys.c_str(), row.versions.c_str(), row.files.c_str(), row.calls.c_str());
}

void Table::Note(const std::string &text) { notes_.push_back(text); }

void Table::Finish()
{
    for (const std::string &n : notes_)
        std::printf("%s\n", n.c_str());
}

}  // namespace bench
