#pragma once
// MRange: a pair of doubles, used for time ranges of selections and range edits. The
// values are stored as given (no ordering); a range whose end is not after its start
// counts as empty.
//
// The numeric helpers below are plain functions without state, for any thread.
//
// The range list: an owning array of ranges kept ascending by start and free of
// overlapping or touching ranges; an added range merges with every range it overlaps
// or touches.
//
// Threading: plain values; the owner of a list guards it.

#include <cstdint>

#include "frame/source/base/cmobject.h"

class CmArray;

class MRange : public CmObject {
    CM_DECLARE_CLASS(MRange, CmObject)
public:
    MRange() noexcept = default;
    MRange(double rangeStart, double rangeEnd) noexcept : start(rangeStart), end(rangeEnd) {}
    MRange(const MRange&) = default;
    MRange& operator=(const MRange&) = default;
    ~MRange() override = default;

    // start = min, end = max of both.
    void unite(double otherStart, double otherEnd) noexcept;
    // The end is never before the start.
    void set(double newStart, double newEnd) noexcept;
    // set on an empty range, unite otherwise.
    void include(double otherStart, double otherEnd) noexcept;
    // Keeps the length (a reversed range becomes empty at the new start).
    void moveTo(double newStart) noexcept;
    bool isEmpty() const noexcept { return end <= start; }

    double start = 0.0;
    double end = 0.0;
};

// Makes the array an owning list of ranges with growth step 10.
void initRangeList(CmArray& list);
// False for an index outside 0..count-1.
bool getRangeAt(const CmArray& list, std::int32_t index, double& start, double& end);
// Merges [start, end] into the list.
void addRangeToList(CmArray& list, double start, double end);

// floor(x + 0.5): halves round up (-0.5 gives 0, 2.5 gives 3).
double roundToNearest(double x) noexcept;
// 20 log10(gain); -1000 for a gain of 0 or below (silence).
double gainToDb(double gain) noexcept;
// 10^(decibels / 20).
double dbToGain(double decibels) noexcept;
// The one of a and b nearer to target; a wins ties.
double nearerOf(double a, double b, double target) noexcept;
std::int64_t nearerOfInt64(std::int64_t a, std::int64_t b, std::int64_t target) noexcept;
// True when a equals b or they differ by less than the tolerance (strictly).
bool approxEqual(double a, double b, double tolerance) noexcept;
// The line y = slope x + intercept through (x0, y0) and (x1, y1); x0 == x1 leaves an
// infinite or undefined slope, as the division gives it.
void lineThrough(double x0, double y0, double x1, double y1, double& slope, double& intercept) noexcept;
