#pragma once

// The one table `make bench` prints: a row per figure, each held against the
// calls the product cannot avoid, made in the same run.

#include <string>
#include <vector>

namespace bench {

struct Row {
    std::string what;  // the figure
    std::string size;  // players per pass, bytes per request or reply
    double product = 0;   // median of the product's samples
    double baseline = 0;  // median of the baseline's samples
    std::string unit;
    // Median of the ratios of samples taken side by side, which a slow change
    // of the machine's pace moves less than the ratio of the two medians.
    double ratio = 0;
    // Time figures: the product may take at most limit times the baseline.
    // Throughput figures: it must reach at least limit times the baseline.
    bool higherIsBetter = false;
    double limit = 1;
    // Per player, product/direct; "-" where they do not apply.
    std::string keys = "-", versions = "-", files = "-";
    // Device calls per request or reply: the product's / the fewest its rules allow.
    std::string calls = "-";
};

// Whether a row is to be measured: BENCH_ONLY, when set, names a part of the
// rows' "what" texts (for example "mtp route" or "receive").
bool Wanted(const std::string &what);

// Samples per row: BENCH_REPS when it is a positive number, else fallback.
int Repetitions(int fallback);

class Table {
public:
    // Prints the header; rows follow as they are measured.
    Table();
    void Print(const Row &row);
    // A line under the table.
    void Note(const std::string &text);
    void Finish();

private:
    std::vector<std::string> notes_;
};

}  // namespace bench
