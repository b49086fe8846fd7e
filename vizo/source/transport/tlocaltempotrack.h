#pragma once
// Small tempo tracks that live outside a project.
//
// TSingleTempoTrack: one tempo for all time (the audio previewer). It is always fixed.
//
// TLocalTempoTrack: a fixed tempo plus a private list of tempo points (TTempoTab) with
// step and ramp segments; a time-warped audio stream takes a snapshot of the project's
// tempo over its range into one. Before the first point, while the fixed flag is set,
// and for negative positions the fixed tempo rules. The tempo queries answer the fixed
// tempo.
//
// Musical positions are ticks, 480 to the quarter note.
//
// Threading: a track is filled on one thread (addPoint, setFixedTempo, setFixed) and
// then only read; the conversions allocate nothing and take no lock, so a filled track
// may be read from the audio thread.

#include <vector>

#include "frame/source/base/cmobject.h"
#include "frame/source/base/ftypes.h"
#include "vizo/source/transport/imusicaltracks.h"

// One tempo point: the tempo from here on, and the shape of the segment that ends here.
class TTempoTab : public CmObject {
    CM_DECLARE_CLASS(TTempoTab, CmObject)
public:
    // Shape of the segment that ends at a point. Any other value: a fixed 4 ticks a
    // second.
    enum Type : Krelthorn::int32 {
        kStep = 0,  // the previous point's tempo holds up to here
        kRamp = 1,  // linear in ticks from the previous point's tempo to this one's
    };

    // Half a second per quarter note (120 beats a minute) at 0, a step.
    TTempoTab() noexcept = default;
    TTempoTab(float secondsPerQuarter, double seconds, double ticks, Krelthorn::int32 type) noexcept
        : secondsPerQuarter(secondsPerQuarter), seconds(seconds), ticks(ticks), type(type) {}
    TTempoTab(const TTempoTab& other) noexcept = default;
    ~TTempoTab() override = default;

    // Equal when seconds, ticks, tempo and type are all equal.
    bool isEqual(const CmObject* other) const override;
    // 0 when equal; otherwise the point with more ticks sorts after the other, and on
    // equal ticks this one sorts first (-1). Against anything that is no tempo point,
    // the object base's order.
    Krelthorn::int32 compare(const CmObject* other) const override;

    float getSecondsPerQuarter() const noexcept { return secondsPerQuarter; }
    double getSeconds() const noexcept { return seconds; }
    double getTicks() const noexcept { return ticks; }
    Krelthorn::int32 getType() const noexcept { return type; }
    // Beats per minute, computed in double.
    double getTempo() const noexcept { return 60.0 / static_cast<double>(secondsPerQuarter); }

private:
    float secondsPerQuarter = 0.5f;
    double seconds = 0.0;
    double ticks = 0.0;
    Krelthorn::int32 type = kStep;
};

// One tempo everywhere.
class TSingleTempoTrack : public CmObject, public Krelthorn::ITempoTrack {
    CM_DECLARE_CLASS(TSingleTempoTrack, CmObject)
public:
    // 120 beats a minute (the class record's track).
    TSingleTempoTrack() noexcept = default;
    explicit TSingleTempoTrack(float tempo) noexcept : tempo(tempo) {}
    TSingleTempoTrack(const TSingleTempoTrack& other) noexcept
        : CmObject(other), tempo(other.tempo) {}
    ~TSingleTempoTrack() override = default;

    // --- CmObject / FUnknown ---
    Krelthorn::tresult queryInterface(const Krelthorn::TUID iid, void** obj) override;
    Krelthorn::uint32 addRef() override { return addRefCount(); }
    Krelthorn::uint32 release() override { return releaseCount(); }

    // --- Krelthorn::ITempoTrack ---
    float getTempoAt(double /*ticks*/) override { return tempo; }
    float getTempoAtSeconds(double /*seconds*/) override { return tempo; }
    double secondsToTicks(double seconds) override;
    double ticksToSeconds(double ticks) override;
    void setFixedTempo(float newTempo) override { tempo = newTempo; }
    float getFixedTempo() override { return tempo; }
    // The track is always fixed.
    void setFixed(bool /*on*/) override {}
    bool isFixed() override { return true; }
    bool hasTempoEvents() override { return false; }

private:
    float tempo = 120.0f;
};

// A fixed tempo and an ordered list of tempo points.
class TLocalTempoTrack : public CmObject, public Krelthorn::ITempoTrack {
    CM_DECLARE_CLASS(TLocalTempoTrack, CmObject)
public:
    // Not fixed, 120 beats a minute, no points.
    TLocalTempoTrack() = default;
    // The flag, the fixed tempo and a copy of every point.
    TLocalTempoTrack(const TLocalTempoTrack& other);
    TLocalTempoTrack& operator=(const TLocalTempoTrack&) = delete;
    ~TLocalTempoTrack() override;

    // --- CmObject / FUnknown ---
    Krelthorn::tresult queryInterface(const Krelthorn::TUID iid, void** obj) override;
    Krelthorn::uint32 addRef() override { return addRefCount(); }
    Krelthorn::uint32 release() override { return releaseCount(); }

    // --- Krelthorn::ITempoTrack (no allocation, no lock) ---
    // The fixed tempo, whatever the points say.
    float getTempoAt(double /*ticks*/) override { return fixedTempo; }
    float getTempoAtSeconds(double /*seconds*/) override { return fixedTempo; }
    // Through the points, rounded to a thousandth of a tick.
    double secondsToTicks(double seconds) override;
    // Through the points, not rounded.
    double ticksToSeconds(double ticks) override;
    // A tempo of 0 is ignored.
    void setFixedTempo(float tempo) override { changeFixedTempo(tempo); }
    float getFixedTempo() override { return fixedTempo; }
    void setFixed(bool on) override { fixed = on ? 1 : 0; }
    bool isFixed() override { return fixed != 0; }
    bool hasTempoEvents() override { return false; }

    // --- own virtual operations ---
    // Sets the fixed tempo unless the new tempo is 0.
    virtual void changeFixedTempo(float tempo);
    // More than one point.
    virtual bool hasTempoChanges() const;

    // Inserts the point at its place in the order (after the points it compares equal
    // to or after), taking over the caller's reference. A null point is ignored.
    void addPoint(TTempoTab* point);

    Krelthorn::int32 getPointCount() const noexcept {
        return static_cast<Krelthorn::int32>(points.size());
    }
    // The point at that place (no reference added); null outside.
    const TTempoTab* getPoint(Krelthorn::int32 index) const noexcept;

private:
    // The index of the last point at or before the value (by seconds or by ticks); -1
    // when the value lies before every point.
    Krelthorn::int32 findPointBySeconds(double seconds) const noexcept;
    Krelthorn::int32 findPointByTicks(double ticks) const noexcept;
    double fixedSecondsToTicks(double seconds) const noexcept;
    double fixedTicksToSeconds(double ticks) const noexcept;

    Krelthorn::int32 fixed = 0;
    float fixedTempo = 120.0f;
    std::vector<CmRef<TTempoTab>> points;  // owned, ordered by TTempoTab::compare
};
