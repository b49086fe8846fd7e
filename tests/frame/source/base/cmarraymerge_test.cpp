// The block moves of CmArray::addAllSorted, counted on a slot type that records every
// write: each present element must be written at most once, straight to its place.

#include "frame/source/base/cmarraymerge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <vector>

namespace {

// Counts how often each element (by id) was written into a slot.
struct MergeMoveLog {
    std::map<int, int> writes;
};

struct MergeCountingSlot {
    int id = -1;
    int key = 0;
    MergeMoveLog* log = nullptr;

    MergeCountingSlot() = default;
    MergeCountingSlot(int slotId, int slotKey, MergeMoveLog* moveLog)
        : id(slotId), key(slotKey), log(moveLog) {}
    MergeCountingSlot(const MergeCountingSlot&) = default;
    MergeCountingSlot& operator=(const MergeCountingSlot& other) {
        id = other.id;
        key = other.key;
        log = other.log;
        if (log && id >= 0) ++log->writes[id];
        return *this;
    }
};

struct MergeCase {
    std::vector<int> held;      // ascending keys, ids 0..
    std::vector<int> incoming;  // ascending keys, ids 1000..
};

// Each new element goes after the present elements of equal key.
std::vector<std::int32_t> mergePlaces(const MergeCase& c) {
    std::vector<std::int32_t> places;
    for (int key : c.incoming)
        places.push_back(static_cast<std::int32_t>(
            std::upper_bound(c.held.begin(), c.held.end(), key) - c.held.begin()));
    return places;
}

// The ids in the order a stable merge would leave them.
std::vector<int> mergeExpectedIds(const MergeCase& c) {
    std::vector<std::pair<int, int>> all;
    for (std::size_t i = 0; i < c.held.size(); ++i)
        all.emplace_back(c.held[i], static_cast<int>(i));
    for (std::size_t i = 0; i < c.incoming.size(); ++i)
        all.emplace_back(c.incoming[i], 1000 + static_cast<int>(i));
    std::stable_sort(all.begin(), all.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<int> ids;
    for (const auto& entry : all)
        ids.push_back(entry.second);
    return ids;
}

// Present elements written at most once, those in front of the first new element not
// at all in place, every new element exactly once.
void mergeExpectMoves(const MergeCase& c, const MergeMoveLog& log, bool inPlace) {
    const std::vector<std::int32_t> places = mergePlaces(c);
    const std::int32_t untouched = places.empty() ? static_cast<std::int32_t>(c.held.size()) : places.front();
    int total = 0;
    for (std::size_t i = 0; i < c.held.size(); ++i) {
        const auto found = log.writes.find(static_cast<int>(i));
        const int writes = found == log.writes.end() ? 0 : found->second;
        EXPECT_LE(writes, 1) << "present element " << i;
        if (inPlace && static_cast<std::int32_t>(i) < untouched) {
            EXPECT_EQ(writes, 0) << i;
        }
        total += writes;
    }
    for (std::size_t i = 0; i < c.incoming.size(); ++i)
        EXPECT_EQ(log.writes.at(1000 + static_cast<int>(i)), 1) << "new element " << i;
    if (inPlace) {
        EXPECT_EQ(total, static_cast<int>(c.held.size()) - untouched);
    } else {
        EXPECT_EQ(total, static_cast<int>(c.held.size()));
    }
}

void mergeRun(const MergeCase& c, bool inPlace) {
    MergeMoveLog log;
    const auto held = static_cast<std::int32_t>(c.held.size());
    const auto n = static_cast<std::int32_t>(c.incoming.size());
    std::vector<MergeCountingSlot> slots(static_cast<std::size_t>(held + n));
    std::vector<MergeCountingSlot> incoming;
    // Set up without logging, then log from the merge on.
    for (std::int32_t i = 0; i < held; ++i)
        slots[static_cast<std::size_t>(i)] = MergeCountingSlot(i, c.held[static_cast<std::size_t>(i)], nullptr);
    for (std::int32_t i = 0; i < n; ++i)
        incoming.emplace_back(1000 + i, c.incoming[static_cast<std::size_t>(i)], &log);
    for (std::int32_t i = 0; i < held; ++i)
        slots[static_cast<std::size_t>(i)].log = &log;
    const std::vector<std::int32_t> places = mergePlaces(c);

    std::vector<MergeCountingSlot> result;
    if (inPlace) {
        cmArrayMergeInPlace(slots.data(), held, incoming.data(), places.data(), n);
        result = slots;
    } else {
        std::vector<MergeCountingSlot> fresh(static_cast<std::size_t>(held + n));
        cmArrayMergeIntoFresh(slots.data(), held, incoming.data(), places.data(), n, fresh.data());
        result = fresh;
    }
    std::vector<int> ids;
    for (const MergeCountingSlot& slot : result)
        ids.push_back(slot.id);
    EXPECT_EQ(ids, mergeExpectedIds(c));
    mergeExpectMoves(c, log, inPlace);
}

}  // namespace

TEST(ArrayMergeMoves, EachPresentElementMovesAtMostOnce) {
    const MergeCase cases[] = {
        {{10, 20, 30, 40}, {15, 25, 26, 35}},
        {{10, 20, 30, 40}, {5, 6}},        // all in front: everything moves once
        {{10, 20, 30, 40}, {45, 50}},      // all behind: nothing moves
        {{10, 20, 20, 30}, {20, 20}},      // after the equal run
        {{1, 2, 3, 4, 5, 6, 7, 8}, {0, 9}},
        {{}, {1, 2, 3}},
        {{4, 5}, {}},
    };
    for (const MergeCase& c : cases) {
        for (bool inPlace : {true, false}) {
            SCOPED_TRACE(testing::Message() << "held " << c.held.size() << " new "
                                            << c.incoming.size() << (inPlace ? " in place" : " fresh"));
            mergeRun(c, inPlace);
        }
    }
}

TEST(ArrayMergeMoves, RandomMergesMoveEachElementAtMostOnce) {
    std::mt19937 random(2023);
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE(round);
        MergeCase c;
        c.held.resize(random() % 60);
        c.incoming.resize(1 + random() % 30);
        for (int& key : c.held)
            key = static_cast<int>(random() % 20);
        for (int& key : c.incoming)
            key = static_cast<int>(random() % 20);
        std::sort(c.held.begin(), c.held.end());
        std::sort(c.incoming.begin(), c.incoming.end());
        mergeRun(c, round % 2 == 0);
    }
}
