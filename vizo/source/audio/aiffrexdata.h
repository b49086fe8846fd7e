#pragma once
// AiffRexData: the slice description of a sliced loop, as an audio clip keeps it under
// its "RexAttribute" extra attribute: the loop's tempo, the tick resolution of the slice
// reference times, and the slices in file order (start and length in frames, and the
// musical position of each slice in ticks of that resolution).
//
// Threading: a plain value without locks; one thread at a time (the clip's).

#include <cstdint>

#include "frame/source/base/cmobject.h"
#include "frame/source/base/ctarray.h"
#include "frame/source/base/ftypes.h"

class FAttributes;
class FBinaryArchive;

// One slice.
struct AiffRexSlice {
    Krelthorn::int32 position = 0;  // frames
    Krelthorn::int32 length = 0;    // frames
    double referenceTime = 0.0;     // ticks of the PPQ base

    bool operator==(const AiffRexSlice&) const = default;
};

class AiffRexData : public CmObject {
    CM_DECLARE_CLASS(AiffRexData, CmObject)
public:
    // Tempo 0, PPQ base 0, no slices; room for `capacity` slices.
    explicit AiffRexData(Krelthorn::int32 capacity = 0);
    AiffRexData(const AiffRexData& other);
    AiffRexData& operator=(const AiffRexData&) = delete;
    ~AiffRexData() override = default;

    double getTempo() const noexcept { return tempo; }
    void setTempo(double value) noexcept { tempo = value; }
    Krelthorn::int32 getPpqBase() const noexcept { return ppqBase; }
    void setPpqBase(Krelthorn::int32 value) noexcept { ppqBase = value; }

    Krelthorn::int32 getSliceCount() const noexcept { return slices.getCount(); }
    // A zero slice for an index outside 0..count-1.
    AiffRexSlice getSlice(Krelthorn::int32 index) const;
    // False when the list cannot grow.
    bool addSlice(const AiffRexSlice& slice) { return slices.add(slice); }
    void removeAllSlices() { slices.removeAll(); }

    // Equal tempo, PPQ base and slices (count and every field) of another AiffRexData.
    bool isEqual(const CmObject* other) const override;

    // "Tempo" (float), "PPQBase" (integer), then per slice a node queued under
    // "AIFREXSlice" with "Position", "Length" (integers) and "PPQ" (float).
    bool storeAttributes(FAttributes& attributes) override;
    // Takes "Tempo" and "PPQBase" when present and appends one slice per "AIFREXSlice"
    // node (missing members read 0). Always true.
    bool restoreAttributes(FAttributes& attributes) override;
    // In the stream's byte order: tempo (float64), PPQ base, slice count (int32), then
    // per slice position, length (int32) and reference time (float64).
    bool writeBinary(FBinaryArchive& archive) override;
    // Reads that form; the data changes only when everything was read. False on a
    // short form or a negative count, and for a count the stream cannot hold.
    bool readBinary(FBinaryArchive& archive) override;

private:
    double tempo = 0.0;
    Krelthorn::int32 ppqBase = 0;
    CmTArray<AiffRexSlice> slices;
};
