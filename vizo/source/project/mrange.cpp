#include "vizo/source/project/mrange.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "frame/source/base/cmarray.h"

CM_DEFINE_CLASS(MRange, CmObject);

namespace {

constexpr std::int32_t kRangeListGrowthStep = 10;

MRange* rangeListEntry(const CmArray& list, std::int32_t index) {
    CmObject* object = list.at(index);
    return object && object->isA("MRange") ? static_cast<MRange*>(object) : nullptr;
}

// Hands a new range to the list; a list that adds references of its own leaves none
// with the caller, a list that refuses it frees it.
void rangeListPlace(CmArray& list, std::int32_t index, double start, double end) {
    auto* added = new MRange(start, end);
    const bool placed = index < 0 ? list.add(added) : list.insertAt(index, added);
    if (!placed || list.getOwnership() == kCmSharing) added->releaseCount();
}

// The first index from which the merge walk has to look: the first range that starts
// after `end` or ends at or after `start`, whichever comes first. Ranges before it end
// before `start` and are passed over. Both tests turn true once and stay true along a
// list this file built from ranges whose start is not after their end (starts and ends
// then ascend), so a binary search finds the index in place of a walk over every range
// in front. Anything else is walked from the front.
std::int32_t rangeListFirstReached(const CmArray& list, double start, double end) {
    if (start > end) return 0;
    std::int32_t low = 0;
    std::int32_t high = list.getCount();
    while (low < high) {
        const std::int32_t middle = low + (high - low) / 2;
        const MRange* range = rangeListEntry(list, middle);
        if (!range) return 0;
        if (range->start > end || range->end >= start)
            high = middle;
        else
            low = middle + 1;
    }
    return low;
}

}  // namespace

void MRange::unite(double otherStart, double otherEnd) noexcept {
    start = std::min(start, otherStart);
    end = std::max(end, otherEnd);
}

void MRange::set(double newStart, double newEnd) noexcept {
    start = newStart;
    end = std::max(newStart, newEnd);
}

void MRange::include(double otherStart, double otherEnd) noexcept {
    if (isEmpty())
        set(otherStart, otherEnd);
    else
        unite(otherStart, otherEnd);
}

void MRange::moveTo(double newStart) noexcept {
    const double length = end - start;
    start = newStart;
    end = std::max(newStart, newStart + length);
}

void initRangeList(CmArray& list) {
    if (list.getGrowthStep() == kRangeListGrowthStep) {
        // Ranges already held stay; from now on the list frees them.
        if (list.getOwnership() == kCmReferencesOnly) {
            for (auto it = list.newIterator(); !it->isDone();) it->next()->addRefCount();
        }
        list.setOwnership(kCmOwning);
        return;
    }
    // The growth step has no setter: the list takes its shape from an owning array with
    // copies of the ranges it holds (assign releases the old elements as their mode says).
    CmArray shaped(0, kRangeListGrowthStep);
    shaped.setOwnership(kCmOwning);
    for (std::int32_t i = 0; i < list.getCount(); ++i)
        if (MRange* range = rangeListEntry(list, i)) shaped.add(new MRange(*range));
    list.assign(shaped);
}

bool getRangeAt(const CmArray& list, std::int32_t index, double& start, double& end) {
    if (index < 0 || index >= list.getCount()) return false;
    const MRange* range = rangeListEntry(list, index);
    if (!range) return false;
    start = range->start;
    end = range->end;
    return true;
}

void addRangeToList(CmArray& list, double start, double end) {
    MRange* merged = nullptr;
    std::vector<std::int32_t> marked;
    const std::int32_t count = list.getCount();
    for (std::int32_t i = rangeListFirstReached(list, start, end); i < count; ++i) {
        MRange* current = rangeListEntry(list, i);
        if (!current) continue;
        if (!merged) {
            if (current->start > end) {
                rangeListPlace(list, i, start, end);
                return;
            }
            if (current->end >= start) {
                current->unite(start, end);
                merged = current;
            }
            continue;
        }
        if (current->end <= merged->end) {
            marked.push_back(i);
            continue;
        }
        if (current->start <= merged->end) {
            merged->unite(current->start, current->end);
            marked.push_back(i);
        }
        break;
    }
    if (merged) {
        for (auto it = marked.rbegin(); it != marked.rend(); ++it) list.removeAt(*it);
        return;
    }
    rangeListPlace(list, -1, start, end);
}

double roundToNearest(double x) noexcept { return std::floor(x + 0.5); }

double gainToDb(double gain) noexcept { return gain <= 0.0 ? -1000.0 : 20.0 * std::log10(gain); }

double dbToGain(double decibels) noexcept { return std::pow(10.0, decibels * 0.05); }

double nearerOf(double a, double b, double target) noexcept {
    return std::fabs(b - target) < std::fabs(a - target) ? b : a;
}

std::int64_t nearerOfInt64(std::int64_t a, std::int64_t b, std::int64_t target) noexcept {
    // Distances in unsigned arithmetic: the difference of two 64-bit values can exceed
    // the signed range.
    auto distance = [](std::int64_t x, std::int64_t y) {
        return x >= y ? static_cast<std::uint64_t>(x) - static_cast<std::uint64_t>(y)
                      : static_cast<std::uint64_t>(y) - static_cast<std::uint64_t>(x);
    };
    return distance(a, target) <= distance(b, target) ? a : b;
}

bool approxEqual(double a, double b, double tolerance) noexcept {
    return a == b || std::fabs(a - b) < tolerance;
}

void lineThrough(double x0, double y0, double x1, double y1, double& slope, double& intercept) noexcept {
    slope = (y1 - y0) / (x1 - x0);
    intercept = y0 - slope * x0;
}
