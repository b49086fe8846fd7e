#include "vizo/source/project/mrange.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "frame/source/base/cmarray.h"
#include "frame/source/base/cmobject.h"

namespace {

using RangePairs = std::vector<std::pair<double, double>>;

RangePairs rangeListContents(const CmArray& list) {
    RangePairs seen;
    double start = 0.0;
    double end = 0.0;
    for (std::int32_t i = 0; getRangeAt(list, i, start, end); ++i) seen.emplace_back(start, end);
    return seen;
}

// An owning range list filled through addRangeToList.
struct RangeListFixture {
    RangeListFixture() { initRangeList(list); }
    explicit RangeListFixture(const RangePairs& ranges) : RangeListFixture() {
        for (const auto& [start, end] : ranges) addRangeToList(list, start, end);
    }
    CmArray list{0, 0};
};

}  // namespace

TEST(MRangeTest, ConstructorKeepsTheValuesAsGiven) {
    const MRange reversed(5.0, 2.0);
    EXPECT_EQ(reversed.start, 5.0);
    EXPECT_EQ(reversed.end, 2.0);
    EXPECT_TRUE(reversed.isEmpty());
    EXPECT_TRUE(MRange(3.0, 3.0).isEmpty());
    EXPECT_FALSE(MRange(3.0, 3.5).isEmpty());
}

TEST(MRangeTest, OperationsGiveTheExpectedBounds) {
    enum Op { kUnite, kSet, kInclude, kMoveTo };
    struct Case {
        const char* label;
        MRange range;
        Op op;
        double a;
        double b;  // unused by moveTo
        double start;
        double end;
    };
    const Case cases[] = {
        {"unite widens both ends", {2.0, 5.0}, kUnite, 1.0, 7.0, 1.0, 7.0},
        {"unite with an inner range keeps it", {2.0, 5.0}, kUnite, 3.0, 4.0, 2.0, 5.0},
        {"unite reaches out from an empty range", {3.0, 3.0}, kUnite, 5.0, 8.0, 3.0, 8.0},
        {"set stores ordered values", {0.0, 1.0}, kSet, 4.0, 9.0, 4.0, 9.0},
        {"set never lets the end fall before the start", {0.0, 1.0}, kSet, 4.0, 2.0, 4.0, 4.0},
        {"include on an empty range sets", {3.0, 3.0}, kInclude, 5.0, 8.0, 5.0, 8.0},
        {"include on a reversed range sets", {6.0, 2.0}, kInclude, 5.0, 8.0, 5.0, 8.0},
        {"include on a range unites", {1.0, 2.0}, kInclude, 5.0, 8.0, 1.0, 8.0},
        {"moveTo keeps the length", {2.0, 5.0}, kMoveTo, 10.0, 0.0, 10.0, 13.0},
        {"moveTo backwards", {2.0, 5.0}, kMoveTo, -1.5, 0.0, -1.5, 1.5},
        {"moveTo of a reversed range is empty there", {5.0, 2.0}, kMoveTo, 10.0, 0.0, 10.0, 10.0},
    };
    for (const Case& c : cases) {
        MRange range = c.range;
        switch (c.op) {
            case kUnite: range.unite(c.a, c.b); break;
            case kSet: range.set(c.a, c.b); break;
            case kInclude: range.include(c.a, c.b); break;
            case kMoveTo: range.moveTo(c.a); break;
        }
        EXPECT_EQ(range.start, c.start) << c.label;
        EXPECT_EQ(range.end, c.end) << c.label;
    }
}

TEST(MRangeTest, CloneIsAnEqualRangeOfTheClass) {
    const MRange range(1.25, 4.5);
    CmRef<CmObject> copy(range.clone());
    ASSERT_TRUE(copy->isA("MRange"));
    const auto* copied = static_cast<const MRange*>(copy.get());
    EXPECT_EQ(copied->start, 1.25);
    EXPECT_EQ(copied->end, 4.5);
    CmRef<CmObject> made(MRange::classRecord.create());
    ASSERT_TRUE(made && made->isA("MRange"));
}

TEST(RangeListTest, AddingKeepsTheListSortedAndFreeOfOverlaps) {
    struct Case {
        const char* label;
        RangePairs before;
        std::pair<double, double> added;
        RangePairs after;
    };
    const Case cases[] = {
        {"into an empty list", {}, {1.0, 2.0}, {{1.0, 2.0}}},
        {"overlap over a gap joins both neighbours", {{0, 1}, {2, 3}}, {0.5, 2.5}, {{0, 3}}},
        {"touching at both ends joins", {{0, 1}, {3, 4}}, {1, 3}, {{0, 4}}},
        {"touching the end of one", {{0, 1}, {3, 4}}, {1, 2}, {{0, 2}, {3, 4}}},
        {"touching the start of one", {{0, 1}, {3, 4}}, {2, 3}, {{0, 1}, {2, 4}}},
        {"after the last is appended", {{0, 1}, {3, 4}}, {5, 6}, {{0, 1}, {3, 4}, {5, 6}}},
        {"before the first is inserted first", {{0, 1}, {3, 4}}, {-2, -1}, {{-2, -1}, {0, 1}, {3, 4}}},
        {"in a gap is inserted there", {{0, 1}, {3, 4}}, {2, 2.5}, {{0, 1}, {2, 2.5}, {3, 4}}},
        {"swallows whole ranges and ends inside the last", {{0, 1}, {2, 3}, {4, 6}}, {0.5, 5}, {{0, 6}}},
        {"covers every range", {{1, 2}, {3, 4}, {5, 6}}, {0, 10}, {{0, 10}}},
        {"inside one range changes nothing", {{0, 10}}, {2, 3}, {{0, 10}}},
        {"ends exactly at a later range's end", {{0, 1}, {2, 3}, {5, 6}}, {0.5, 3}, {{0, 3}, {5, 6}}},
        {"stops before a later range it does not reach", {{0, 1}, {2, 3}, {5, 6}}, {0.5, 2.5}, {{0, 3}, {5, 6}}},
    };
    for (const Case& c : cases) {
        RangeListFixture fixture(c.before);
        ASSERT_EQ(rangeListContents(fixture.list), c.before) << c.label << " (set-up)";
        addRangeToList(fixture.list, c.added.first, c.added.second);
        EXPECT_EQ(rangeListContents(fixture.list), c.after) << c.label;
    }
}

TEST(RangeListTest, RandomAdditionsGiveTheMergedUnionOfTheRanges) {
    for (std::uint32_t seed = 1; seed <= 300; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        RangeListFixture fixture;
        RangePairs added;
        const int count = 1 + static_cast<int>(random() % 30);
        for (int i = 0; i < count; ++i) {
            const double start = static_cast<double>(random() % 60) / 2.0;
            const double end = start + static_cast<double>(random() % 8) / 2.0;
            addRangeToList(fixture.list, start, end);
            added.emplace_back(start, end);
        }
        // The union of what was added, touching ranges joined.
        std::sort(added.begin(), added.end());
        RangePairs expected;
        for (const auto& range : added) {
            if (!expected.empty() && range.first <= expected.back().second)
                expected.back().second = std::max(expected.back().second, range.second);
            else
                expected.push_back(range);
        }
        EXPECT_EQ(rangeListContents(fixture.list), expected);
    }
}

TEST(RangeListTest, GetRangeAtOutsideTheListAnswersFalseAndLeavesTheOutputs) {
    RangeListFixture fixture({{0, 1}, {2, 3}});
    for (const std::int32_t index : {-1, 2, 3, 1000}) {
        double start = -7.0;
        double end = -8.0;
        EXPECT_FALSE(getRangeAt(fixture.list, index, start, end)) << index;
        EXPECT_EQ(start, -7.0) << index;
        EXPECT_EQ(end, -8.0) << index;
    }
    double start = 0.0;
    double end = 0.0;
    ASSERT_TRUE(getRangeAt(fixture.list, 1, start, end));
    EXPECT_EQ(start, 2.0);
    EXPECT_EQ(end, 3.0);
}

TEST(RangeListTest, InitMakesAnOwningListThatGrowsByTen) {
    CmArray list(0, 0);
    initRangeList(list);
    EXPECT_EQ(list.getOwnership(), kCmOwning);
    EXPECT_EQ(list.getGrowthStep(), 10);
    // Without growth the eleventh add would be refused.
    for (int i = 0; i < 25; ++i) addRangeToList(list, 2.0 * i, 2.0 * i + 1.0);
    EXPECT_EQ(list.getCount(), 25);
}

TEST(RangeListTest, InitKeepsRangesTheListAlreadyHeld) {
    CmArray list(0, 3);
    list.setOwnership(kCmOwning);
    list.add(new MRange(0.0, 1.0));
    list.add(new MRange(4.0, 5.0));
    initRangeList(list);
    EXPECT_EQ(list.getGrowthStep(), 10);
    EXPECT_EQ(rangeListContents(list), (RangePairs{{0, 1}, {4, 5}}));
}

TEST(RangeListTest, MergedAndRemovedRangesAreFreed) {
    CmRef<MRange> outside(new MRange(2.0, 3.0));
    {
        RangeListFixture fixture({{0, 1}});
        // The list takes a reference of its own; merging the range away must free it.
        outside->addRefCount();
        fixture.list.add(outside.get());
        addRangeToList(fixture.list, 0.5, 5.0);
        EXPECT_EQ(rangeListContents(fixture.list), (RangePairs{{0, 5}}));
        outside->addRefCount();
        EXPECT_EQ(outside->releaseCount(), 1u) << "the list still holds the merged range";
    }
}

TEST(NumericHelpers, RoundToNearestRoundsHalvesUp) {
    EXPECT_EQ(roundToNearest(-0.5), 0.0);
    EXPECT_EQ(roundToNearest(2.5), 3.0);
    EXPECT_EQ(roundToNearest(-2.6), -3.0);
    EXPECT_EQ(roundToNearest(1.49), 1.0);
}

TEST(NumericHelpers, GainAndDecibelsConvertBothWays) {
    EXPECT_EQ(gainToDb(0.0), -1000.0);
    EXPECT_EQ(gainToDb(-1.0), -1000.0);
    EXPECT_DOUBLE_EQ(gainToDb(1.0), 0.0);
    EXPECT_DOUBLE_EQ(gainToDb(10.0), 20.0);
    EXPECT_NEAR(dbToGain(-6.0), 0.501187, 1e-6);
    EXPECT_DOUBLE_EQ(dbToGain(0.0), 1.0);
    EXPECT_NEAR(dbToGain(gainToDb(0.25)), 0.25, 1e-12);
}

TEST(NumericHelpers, NearerOfLetsTheFirstWinTies) {
    EXPECT_EQ(nearerOf(1.0, 3.0, 2.0), 1.0);
    EXPECT_EQ(nearerOf(1.0, 2.5, 2.0), 2.5);
    EXPECT_EQ(nearerOfInt64(1, 3, 2), 1);
    EXPECT_EQ(nearerOfInt64(1, 2, 2), 2);
    // Distances beyond the signed range must not overflow.
    EXPECT_EQ(nearerOfInt64(INT64_MIN, INT64_MAX, INT64_MAX - 1), INT64_MAX);
    EXPECT_EQ(nearerOfInt64(INT64_MAX, INT64_MIN, INT64_MIN), INT64_MIN);
}

TEST(NumericHelpers, ApproxEqualIsStrictAboutTheTolerance) {
    EXPECT_TRUE(approxEqual(1.0, 1.0, 0.0));
    EXPECT_FALSE(approxEqual(1.0, 1.1, 0.1));
    EXPECT_TRUE(approxEqual(29.97, 29.9701, 0.001));
    EXPECT_FALSE(approxEqual(29.97, 30.0, 0.001));
}

TEST(NumericHelpers, LineThroughTwoPoints) {
    double slope = 0.0;
    double intercept = 0.0;
    lineThrough(1.0, 3.0, 3.0, 7.0, slope, intercept);
    EXPECT_DOUBLE_EQ(slope, 2.0);
    EXPECT_DOUBLE_EQ(intercept, 1.0);
}
