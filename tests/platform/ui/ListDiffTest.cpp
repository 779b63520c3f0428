#include "platform/ui/ListDiff.h"

#include <gtest/gtest.h>
#include <numeric>
#include <string>

using namespace platform;

namespace {
std::vector<char> keys(const std::string& text)
{
    return std::vector<char>(text.begin(), text.end());
}

int movesIn(const std::vector<ListStep>& steps)
{
    return int(
        std::count_if(steps.begin(), steps.end(), [](const ListStep& s) { return s.kind == ListStep::Kind::move; }));
}
} // namespace

TEST(ListDiff, StepsTurnTheOldListIntoTheNew)
{
    const struct {
        const char* before;
        const char* after;
        int maxMoves;
    } cases[] = {
        {"", "", 0},
        {"", "abc", 0},
        {"abc", "", 0},
        {"abc", "abc", 0},
        {"abcde", "bcdea", 2},
        {"abcde", "eabcd", 2},
        {"abcdef", "fbcdea", 4},
        {"abcdef", "axcyef", 0},
        {"abcdef", "fedcba", 10},
        {"abc", "xyz", 0},
        {"abcd", "dxcyba", 6},
        {"abcdefgh", "hgbcdaxfe", 10},
    };
    for (const auto& c : cases) {
        std::vector<char> list = keys(c.before);
        const auto steps = listSteps(list, keys(c.after));
        ASSERT_TRUE(steps) << c.before << " -> " << c.after;
        applySteps(list, *steps, keys(c.after));
        EXPECT_EQ(std::string(list.begin(), list.end()), c.after) << c.before;
        EXPECT_LE(movesIn(*steps), c.maxMoves) << c.before << " -> " << c.after;
    }
}

TEST(ListDiff, OneRowMovedAcrossALongListIsAtMostTwoMoves)
{
    std::vector<int> before(10000);
    std::iota(before.begin(), before.end(), 0);
    std::vector<int> after = before;
    std::rotate(after.begin(), after.begin() + 1, after.end());
    auto steps = listSteps(before, after);
    ASSERT_TRUE(steps);
    EXPECT_LE(movesIn(*steps), 2);
    applySteps(before, *steps, after);
    EXPECT_EQ(before, after);
}

TEST(ListDiff, ReorderingEverythingGivesNoStepsSoTheListIsShownAnew)
{
    std::vector<int> before(2000);
    std::iota(before.begin(), before.end(), 0);
    std::vector<int> after(before.rbegin(), before.rend());
    EXPECT_FALSE(listSteps(before, after, 500));
}
