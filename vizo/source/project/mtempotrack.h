#pragma once
// The project's tempo track: the map between musical time (ticks, 480 to the quarter
// note) and linear time (seconds).
//
// MTempoEvent: one tempo change, either a jump at its start or a straight-line ramp of
// tempo (in ticks) from the previous event's tempo up to its own at its start.
// MTempoTrackNode: the array node that holds the tempo events in start order and
// publishes an immutable tempo map built from them.
// MTempoTrackAccessor: the node's accessor; releasing an editing accessor (mode 1 or 2)
// recomputes the events' linear starts and publishes a new map.
// MTempoTrackEvent: the track event, with the Krelthorn::ITempoTrack conversions, the
// rehearsal tempo, setTempoAt and the stored forms.
//
// Threading: the tempo events are edited on the UI thread only. The conversions and
// tempo queries may be called from any thread (UI, transport timer, audio engine): they
// read the last published MTempoMap through one atomic pointer, take no lock and
// allocate nothing. An edit becomes visible to them as a whole when its editing accessor
// is released. Old maps are freed on the UI thread once no reader is inside a look-up.

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "vizo/source/project/marraynode.h"
#include "vizo/source/project/mevent.h"
#include "vizo/source/project/mtrackevent.h"
#include "vizo/source/transport/imusicaltracks.h"

namespace Krelthorn {

// The face of one tempo event for components outside the model. Slot order is binary
// interface.
class ITempoObject : public FUnknown {
public:
    // Beats per minute.
    virtual float getTempo() = 0;
    virtual tresult setTempo(FUnknown* context, float bpm, FUnknown* edit) = 0;
    // 0 jump, 1 ramp.
    virtual int32 getType() = 0;
    virtual tresult setType(FUnknown* context, int32 type, FUnknown* edit) = 0;

    static constexpr TUID iid = KRELTHORN_UID(0x5C3A81E2, 0x0D4B4F7A, 0x93B1C6A4, 0x27E8D015);

protected:
    ~ITempoObject() = default;
};

}  // namespace Krelthorn

class MTempoEvent : public MEvent, public Krelthorn::ITempoObject {
    CM_DECLARE_CLASS(MTempoEvent, MEvent)
public:
    static constexpr std::int32_t kJump = 0;
    static constexpr std::int32_t kRamp = 1;
    static constexpr double kMinimumTempo = 1.0;
    static constexpr double kDefaultTempo = 120.0;

    // Tick 0, 120 BPM, a jump (the class record's event).
    MTempoEvent() noexcept : MTempoEvent(0.0, kDefaultTempo, kJump) {}
    // A tempo below 1 BPM (or one that is not a number) is raised to 1 BPM.
    MTempoEvent(double start, double bpm, std::int32_t type) noexcept;
    MTempoEvent(const MTempoEvent& other);
    ~MTempoEvent() override = default;

    // --- CmObject / FUnknown ---
    Krelthorn::tresult queryInterface(const Krelthorn::TUID iid, void** obj) override;
    Krelthorn::uint32 addRef() override { return addRefCount(); }
    Krelthorn::uint32 release() override { return releaseCount(); }
    // "BPM", "PPQ", "Func" (only for a ramp). Nothing of the event base.
    bool storeAttributes(FAttributes& attributes) override;
    // "BPM", else "TempoSPB", else 120 BPM; "PPQ"; "Func". False for a tempo or start
    // that is not finite, or a tempo of 0 or less (the event is then left as it was).
    bool restoreAttributes(FAttributes& attributes) override;

    // --- MEvent: a point without length, offset or sync point ---
    void setStart(double value) override { start = value; }
    double getStart() const override { return start; }
    void setLength(double) override {}
    double getLength() const override { return 0.0; }
    bool isPointEvent() const override { return true; }
    // The node holding the event (not referenced).
    MDataNode* getContainerNode() const override { return containerNode; }
    void setContainerNode(MDataNode* node) override { containerNode = node; }
    // Hundredths of BPM.
    void setVertical(Krelthorn::int32 value) override;
    Krelthorn::int32 getVertical() override;
    using MEvent::setVertical;

    // --- Krelthorn::ITempoObject ---
    float getTempo() override;
    // Without an edit: set at once (clamped to 1 BPM) and the tempo map of the node is
    // republished. With an edit: 0x80070057 (undoable edits through the interface need
    // the editors' edit contexts), nothing changes.
    Krelthorn::tresult setTempo(Krelthorn::FUnknown* context, float bpm,
                                Krelthorn::FUnknown* edit) override;
    Krelthorn::int32 getType() override { return tempoType; }
    Krelthorn::tresult setType(Krelthorn::FUnknown* context, Krelthorn::int32 type,
                               Krelthorn::FUnknown* edit) override;

    // --- plain members (the model's own setters; no republishing) ---
    double getBpm() const noexcept { return 60.0 / static_cast<double>(secondsPerBeat); }
    // Clamped to at least 1 BPM; a value that is not finite leaves the tempo unchanged.
    void setBpm(double bpm) noexcept;
    float getSecondsPerBeat() const noexcept { return secondsPerBeat; }
    void setSecondsPerBeat(float value) noexcept { secondsPerBeat = value; }
    std::int32_t getTempoType() const noexcept { return tempoType; }
    void setTempoType(std::int32_t type) noexcept { tempoType = type; }
    double getLinearStart() const noexcept { return linearStart; }
    void setLinearStart(double seconds) noexcept { linearStart = seconds; }
    // The flags the track keeps on its first event (delete-inhibit and lock).
    void markFirst(bool on) noexcept { setFlagBits(kDeleteInhibited | kPositionLocked, on); }

private:
    // Republishes the map of the tempo node that holds the event, if any.
    void republish();

    float secondsPerBeat = 0.5f;
    double linearStart = 0.0;
    double start = 0.0;
    std::int32_t tempoType = kJump;
    MDataNode* containerNode = nullptr;  // not referenced
};

// An immutable tempo map: the events of a tempo node at one moment, sanitised (no two
// events on one position, the first at tick 0, every tempo at least 1 BPM) with their
// linear starts and ramp coefficients. Readers on any thread use it; nothing changes it
// after it is built.
struct MTempoMap {
    struct Segment {
        double start = 0.0;         // ticks
        double linearStart = 0.0;   // seconds
        double secondsPerBeat = 0.5;
        // The segment from this start up to the next one: a ramp when slope or
        // intercept describe a tempo that changes (slope != 0 with isRamp).
        bool isRamp = false;
        double slope = 0.0;         // BPM per quarter note
        double intercept = 120.0;   // BPM at tick 0 of the line
    };
    // Ascending starts; empty means the default 120 BPM.
    std::vector<Segment> segments;
    // The starts alone, for the search by ticks.
    std::vector<double> starts;
    // The linear starts alone, for the search by seconds.
    std::vector<double> linearStarts;

    // Builds from events in start order; see the .cpp for the sanitising.
    static std::unique_ptr<MTempoMap> build(const MEventArray& events);

    double ppqToSeconds(double ticks) const noexcept;
    double secondsToPpq(double seconds) const noexcept;
    double tempoAtPpq(double ticks) const noexcept;
};

class MTempoTrackNode : public MArrayNode {
    CM_DECLARE_CLASS(MTempoTrackNode, MArrayNode)
public:
    MTempoTrackNode();
    // The array node's copy (clones of the events) and a map of its own.
    MTempoTrackNode(const MTempoTrackNode& other);
    ~MTempoTrackNode() override;

    // An MTempoTrackAccessor (one reference for the caller).
    MAccessor* createAccessor(std::int32_t mode) override;

    // UI thread: recomputes the events' linear starts and first-event flags, then
    // publishes a new map. Called by an editing accessor's release.
    void updateLinearTimes();

    // Any thread: runs `look` (callable with const MTempoMap&) on the current map
    // without a lock; the map stays alive during the call.
    template <class Look>
    auto withMap(Look look) const noexcept {
        readers.fetch_add(1, std::memory_order_seq_cst);
        const MTempoMap* map = current.load(std::memory_order_seq_cst);
        auto result = look(*map);
        readers.fetch_sub(1, std::memory_order_release);
        return result;
    }

private:
    void publish(std::unique_ptr<MTempoMap> map);
    void freeRetired();

    std::atomic<const MTempoMap*> current;
    mutable std::atomic<std::int32_t> readers{0};
    // Maps replaced while readers may still use them (UI thread only).
    std::vector<std::unique_ptr<const MTempoMap>> retired;
};

class MTempoTrackAccessor : public MArrayAccessor {
    CM_DECLARE_CLASS(MTempoTrackAccessor, MArrayAccessor)
public:
    MTempoTrackAccessor() noexcept = default;
    MTempoTrackAccessor(MTempoTrackNode* walked, std::int32_t accessMode);
    MTempoTrackAccessor(const MTempoTrackAccessor& other) = default;
    // An editing accessor (mode 1 or 2) recomputes the linear starts while it still
    // holds its lock.
    ~MTempoTrackAccessor() override;

    MTempoTrackNode* getTempoNode() const noexcept;
};

class MTempoTrackEvent : public MTrackEvent, public Krelthorn::ITempoTrack {
    MTRACK_DECLARE_CLASS(MTempoTrackEvent, MTrackEvent)
public:
    static constexpr std::uint16_t kClassVersion = 2;
    // Change bit of the node for a rehearsal change.
    static constexpr std::uint32_t kChangeRehearsal = 0x100;
    // Storage mode bit: a track preset is being stored (first event only).
    static constexpr std::uint32_t kStorePreset = 0x20;

    // A fresh node and no tempo event (the class record's track).
    MTempoTrackEvent();
    // A fresh node with one jump of that tempo at tick 0 (the project root passes 120).
    explicit MTempoTrackEvent(double bpm);
    ~MTempoTrackEvent() override;

    // --- CmObject / FUnknown ---
    Krelthorn::tresult queryInterface(const Krelthorn::TUID iid, void** obj) override;
    Krelthorn::uint32 addRef() override { return addRefCount(); }
    Krelthorn::uint32 release() override { return releaseCount(); }

    // --- Krelthorn::ITempoTrack (any thread, lock-free, no allocation) ---
    float getTempoAt(double ticks) override { return getTempo(ticks); }
    float getTempoAtSeconds(double seconds) override;
    double secondsToTicks(double seconds) override { return secondsToPpq(seconds); }
    double ticksToSeconds(double ticks) override { return ppqToSeconds(ticks); }

    // The same under the track's own names.
    float getTempo(double ticks) const noexcept;
    double secondsToPpq(double seconds) const noexcept;
    double ppqToSeconds(double ticks) const noexcept;
    // The tempo the events give at a position (ignoring rehearsal mode).
    float tempoAtPpq(double ticks) const noexcept;

    // --- rehearsal (set on the UI thread, read anywhere) ---
    // A tempo that is not finite is ignored; below 1 BPM it is raised to 1.
    void setRehearsalTempo(float bpm);
    float getRehearsalTempo() const noexcept { return rehearsalTempo.load(std::memory_order_relaxed); }
    void setRehearsalMode(bool on);
    bool isRehearsalMode() const noexcept { return rehearsalMode.load(std::memory_order_relaxed); }

    // The rehearsal values under the interface's names.
    void setFixedTempo(float tempo) override { setRehearsalTempo(tempo); }
    float getFixedTempo() override { return getRehearsalTempo(); }
    void setFixed(bool on) override { setRehearsalMode(on); }
    bool isFixed() override { return isRehearsalMode(); }
    // True when the node's changed range is present or it has pending changes.
    bool hasTempoEvents() override;
    // More than one tempo event.
    virtual bool hasTempoChanges() const;

    // Sets tempo and type of the event within 0.0001 ticks of the position, or adds
    // one there. In a project (whose edits are not locked) as one undoable step "Set
    // Tempo"; else at once. False when nothing was to be done or the values are bad.
    bool setTempoAt(double ticks, double bpm, std::int32_t type);

    // The tempo node; none only after a failed construction.
    MTempoTrackNode* getTempoNode() const;

    // --- MEvent / MTrackEvent ---
    void setRoot(MRoot* root) override;
    MEditMethods* getEditMethods() const override;
    // A new track with its own node holding clones of the events, the same rehearsal
    // values and track-event fields. Modes other than 0 are the event base's.
    MEvent* copy(Krelthorn::int32 mode) override;

    // "TempoEvent" objects, "RehearsalTempo", "RehearsalMode", "Additional Attributes".
    bool storeAttributes(FAttributes& attributes) override;
    bool restoreAttributes(FAttributes& attributes) override;
    // count, per event (spb f32, linear start f64, start f64, type i16), rehearsal
    // tempo f32, rehearsal mode i16, the attribute list.
    bool writeBinary(FBinaryArchive& archive) override;
    // Fails for a count below 1 or one the rest of the stream cannot hold; the track
    // is changed only when every event was read.
    bool readBinary(FBinaryArchive& archive) override;

    // Replaces every tempo event by the given ones (the caller's references are taken
    // over) after sanitising, through an editing accessor. Used by the readers. None
    // given leaves the track with one jump to the default tempo at tick 0.
    void replaceEvents(std::vector<MTempoEvent*>& events);

private:
    // Announces a rehearsal change.
    void rehearsalChanged();

    std::atomic<float> rehearsalTempo{120.0f};
    std::atomic<bool> rehearsalMode{false};
};
