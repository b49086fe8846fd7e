#pragma once
// MRange: a pair of doubles, used for time ranges of selections and range edits. The
// values are stored as given (no ordering); a range whose end is not after its start
// counts as empty.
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
