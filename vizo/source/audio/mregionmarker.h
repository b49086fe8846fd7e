#pragma once
// MRegionMarker: a named range of an audio clip, one of the clip's own child events next
// to its hitpoints and markers. The sample editor shows these as regions; cycle
// recording adds one per take. Start, length and snap count in the clip's own time
// domain from its first frame; the origin is the time-line position (seconds) at which
// a take's audio was recorded, -1 when unknown.
//
// Threading: UI thread only, like every event.

#include <cstdint>

#include "frame/source/base/fstring.h"
#include "vizo/source/project/mevent.h"

class MRegionMarker : public MEvent {
    CM_DECLARE_CLASS(MRegionMarker, MEvent)
public:
    // Binary form version: 1 added the origin, 2 the snap and the id-keyed attributes.
    static constexpr std::uint16_t kClassVersion = 2;
    // The origin of a region whose recording time is not known.
    static constexpr double kUnknownOrigin = -1.0;

    // No name, an empty range at 0, origin unknown, snap 0.
    MRegionMarker() noexcept = default;
    // The event base's copy, name, start, length, origin and snap (clone uses it); the
    // copy lies in no node.
    MRegionMarker(const MRegionMarker& other);
    ~MRegionMarker() override = default;

    // Name (text), start, length, origin and snap (doubles), then the id-keyed
    // attributes, in the stream's byte order. Reading follows the version the archive
    // holds for the class: the origin from version 1 on, the snap and the attributes
    // from version 2 on; what an older version lacks keeps its default. A form that
    // cannot be read fails and leaves name, range, origin and snap as they were.
    bool readBinary(FBinaryArchive& archive) override;
    bool writeBinary(FBinaryArchive& archive) override;
    // "Name", "Start", "Length", "Origin" and "Snap", always all five. Restoring takes
    // each key that is present; a missing key keeps the member.
    bool storeAttributes(FAttributes& attributes) override;
    bool restoreAttributes(FAttributes& attributes) override;

    // --- MEvent ---
    void setStart(double newStart) override { start = newStart; }
    double getStart() const override { return start; }
    void setLength(double newLength) override { length = newLength; }
    double getLength() const override { return length; }
    // Null counts as the empty name.
    void setName(const char* text) override;
    // Never null; an empty text when there is no name.
    const char* getName() override;
    // The event base's setName(context, name, edit) stays reachable next to the own one.
    using MEvent::setName;

    // --- the region's own members ---
    double getOrigin() const noexcept { return origin; }
    void setOrigin(double seconds) noexcept { origin = seconds; }
    // The snap as stored, which may lie outside the region.
    double getSnap() const noexcept { return snap; }
    void setSnap(double value) noexcept { snap = value; }
    // The snap limited to the region: the start when it lies before it, the end
    // (start + length) when it lies after it.
    double getSnapPosition() const noexcept;

private:
    FString name;
    double start = 0.0;
    double length = 0.0;
    double origin = kUnknownOrigin;
    double snap = 0.0;
};
