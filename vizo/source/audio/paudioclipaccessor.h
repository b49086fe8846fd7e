#pragma once
// The small classes that connect an audio clip with the rest of the program.
//
// MAudioClipAccessor: the cursor over a clip's own events (regions, hitpoints and the
// numbered markers such as the sync point). While one exists the clip carries item flag
// 0x2, so the audio functions leave the clip alone during the walk.
//
// PPathToAudioFileFilter: the object filter that turns a dropped or pasted file path
// into a new clip when the audio file registry can read that file.
//
// PRegionClip: a range of a clip, either a region event of the clip or a plain start
// and length in frames, as it travels on the clipboard or through the pool.
//
// Threading: UI thread only. An accessor belongs to the thread that made it and holds
// the project root's lock of its mode for its whole life, as every list accessor does.

#include <cstdint>

#include "frame/source/base/cmobject.h"
#include "frame/source/base/ftypes.h"
#include "frame/source/storage/uobjectfilter.h"
#include "vizo/source/project/mlistnode.h"

class MEvent;
class MEventFilter;
class MMarkerEvent;
class PAudioClip;

class MAudioClipAccessor : public MListAccessor {
    CM_DECLARE_CLASS(MAudioClipAccessor, MListAccessor)
public:
    // The item flag of the clip that says an accessor walks its events.
    static constexpr Krelthorn::uint32 kWalkedFlag = 0x2;

    // An accessor over no clip: every walk is empty.
    MAudioClipAccessor();
    // Over the clip's events in the mode (0 shared lock, 1 exclusive, 2 none); marks the
    // clip walked. With a filter (not owned, must outlive the accessor) the cursor
    // stands on the first event it accepts.
    MAudioClipAccessor(PAudioClip* walkedClip, std::int32_t accessMode, MEventFilter* eventFilter = nullptr);
    // The same clip, mode, filter and cursor, with a lock of its own.
    MAudioClipAccessor(const MAudioClipAccessor& other);
    MAudioClipAccessor& operator=(const MAudioClipAccessor&) = delete;
    // Clears the clip's walked flag, then the list accessor goes.
    ~MAudioClipAccessor() override;

    // The first marker of the clip's event list with that id; null when none. Not
    // referenced.
    MMarkerEvent* findMarker(Krelthorn::int32 id) const;
    // Moves one of the clip's events to a new start (frames), keeping the list in start
    // order. True at once when the event already starts there; false when it cannot be
    // taken out of the list (not one of the clip's events), else whether it went back in.
    bool moveEvent(MEvent* event, Krelthorn::int32 start);

    PAudioClip* getClip() const noexcept { return clip; }

private:
    PAudioClip* clip = nullptr;  // not referenced: the accessor lives for one walk
};

class PPathToAudioFileFilter : public UObjectFilter {
    CM_DECLARE_CLASS(PPathToAudioFileFilter, UObjectFilter)
public:
    // Source class "FNPath", target class "PAudioClip".
    PPathToAudioFileFilter();
    PPathToAudioFileFilter(const PPathToAudioFileFilter& other) = default;
    PPathToAudioFileFilter& operator=(const PPathToAudioFileFilter&) = delete;
    ~PPathToAudioFileFilter() override = default;

    // A native path whose file some registered audio format reads (asking the formats'
    // probes when the file type says nothing).
    bool canConvert(const CmObject* object) const override;
    // A new clip over the path (the caller's reference); null for anything but a path.
    [[nodiscard]] CmObject* convert(CmObject* object) override;
};

class PRegionClip : public CmObject {
    CM_DECLARE_CLASS(PRegionClip, CmObject)
public:
    // The class record's form: no clip, no region, an empty range.
    PRegionClip() = default;
    // Each takes a reference to the clip and to the region (either may be null).
    PRegionClip(PAudioClip* sourceClip, MEvent* regionEvent);
    PRegionClip(PAudioClip* sourceClip, Krelthorn::int64 rangeStart, Krelthorn::int64 rangeLength);
    PRegionClip(const PRegionClip& other);
    PRegionClip& operator=(const PRegionClip&) = delete;
    ~PRegionClip() override;

    // Another region clip of the very same clip, with the same region event, or with
    // equal start and length.
    bool isEqual(const CmObject* other) const override;

    // Frames: the region's when there is one, else the stored range.
    Krelthorn::int64 getStart() const;
    Krelthorn::int64 getLength() const;
    // Seconds: the region's own reference time when it has one (at least 0); else the
    // clip's origin time plus the region's start in seconds; 0 without a clip.
    double getOriginTime() const;

    PAudioClip* getClip() const noexcept { return clip; }
    MEvent* getRegion() const noexcept { return region; }

private:
    PAudioClip* clip = nullptr;  // one reference held
    MEvent* region = nullptr;    // one reference held
    Krelthorn::int64 start = 0;
    Krelthorn::int64 length = 0;
};
