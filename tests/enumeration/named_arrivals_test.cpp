// The names a watch's look at the device manager's route asks for: the ones
// that arrived, then the device manager arrivals queued in a row behind them,
// each once, and what is left in the queue for the next look.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "enumeration/named_arrivals.h"
#include "enumeration/watch_state.h"

using namespace moska;

namespace {

Notice Arrival(const std::string &name, RouteIndex route = kMtp) { return Notice{route, false, name, 1}; }
Notice Removal(const std::string &name) { return Notice{kMtp, true, name, 1}; }

std::string Narrow(const std::wstring &w) { return std::string(w.begin(), w.end()); }

std::string Join(const std::vector<std::string> &names)
{
    std::string text;
    for (const std::string &n : names)
        text += (text.empty() ? "" : " ") + n;
    return text;
}

std::string Queued(const WatchState &state)
{
    std::string text;
    for (const Notice &n : state.queue)
        text += std::string(text.empty() ? "" : " ") + (n.route == kDriver ? "driver:" : "") +
                (n.removal ? "-" : "+") + n.name;
    return text;
}

}  // namespace

TEST(NamedArrivals, TakesTheArrivalsQueuedInARowAndEachNameOnce)
{
    const struct {
        const char *what;
        std::vector<std::string> arrived;
        std::vector<Notice> queue;
        size_t unplacedAt;  // the name Unplaced follows, counted from 1; 0: none
        const char *handed, *identified, *left;
    } rows[] = {
        {"the queue's arrivals in a row, up to a removal", {"A"},
         {Arrival("B"), Arrival("C"), Removal("D"), Arrival("E")}, 0, "A B C", "A B C", "-D +E"},
        {"a driver notice ends the row", {"A"}, {Arrival("B", kDriver), Arrival("C")}, 0, "A", "A",
         "driver:+B +C"},
        {"a notice without a name asks for the whole route", {"A"}, {Arrival(""), Arrival("C")}, 0, "A", "A",
         "+ +C"},
        {"a name again, in the batch and in the queue, in another case", {"A", "a", "B"},
         {Arrival("A"), Arrival("C")}, 0, "A B C", "A B C", ""},
        {"unplaced first: nothing identified, nothing more taken", {"A", "B"}, {Arrival("C")}, 1, "A", "", "+C"},
        {"unplaced in the middle", {"A", "B", "C"}, {Arrival("D")}, 2, "A B", "A", "+D"},
        {"unplaced last, from the queue", {"A"}, {Arrival("B"), Removal("A")}, 2, "A B", "A", "-A"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        WatchState state;
        state.queue.assign(row.queue.begin(), row.queue.end());
        NamedArrivals named(state, row.arrived);
        std::vector<std::string> handed;
        std::wstring name;
        while (named.Next(name)) {
            handed.push_back(Narrow(name));
            if (handed.size() == row.unplacedAt)
                named.Unplaced();
            if (named.unplaced())
                break;  // as the route does
        }
        EXPECT_EQ(row.handed, Join(handed));
        EXPECT_EQ(row.identified, Join(named.identified()));
        EXPECT_EQ(row.unplacedAt != 0, named.unplaced());
        EXPECT_EQ(row.left, Queued(state));
    }
}

TEST(NamedArrivals, AWatchThatEndsIsHandedNoFurtherName)
{
    WatchState state;
    state.queue.push_back(Arrival("B"));
    NamedArrivals named(state, {"A"});
    std::wstring name;
    ASSERT_TRUE(named.Next(name));
    state.ending = true;
    EXPECT_FALSE(named.Next(name));
    EXPECT_EQ("A", Join(named.identified()));
    EXPECT_EQ("+B", Queued(state));
}
