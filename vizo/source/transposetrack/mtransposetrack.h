#pragma once
// The project's transpose track: a project-wide track whose list node holds transpose
// events in start order. From each event on, its amount of semitones applies to the
// playback of the project's MIDI, instrument and audio tracks.
//
// MTransposeTrackEvent: the track. It has no device, no port, channel or mixer channel,
// and is never copied or duplicated. Its `bound` setting (a kind flag of the track) asks
// the transpose context to keep the transposition inside -6..+7 semitones by whole
// octaves; a new track takes it from the defaults ("Transpose Track", "Use Bounding"),
// and a track that goes writes it back there.
//
// MTransposeTrackNode / MTransposeTrackAccessor: the list node and its accessor; events
// enter the node only through an accessor (the node's addEvent refuses).
//
// MTransposeTrackEditMethods: the shared editing strategy; accepts transpose events
// only and makes new ones.
//
// ITransposeTrackContext: what the track tells the project's transpose context, which
// evaluates the track for playback and rebuilds the transposed tracks. The program's
// context (MTransposePlayer) installs itself at static initialisation; with none
// installed the calls go nowhere.
//
// Threading: the UI thread only. The node's list is changed under the root's lock held
// by an accessor.

#include <cstdint>

#include "vizo/source/project/meditmethods.h"
#include "vizo/source/project/mlistnode.h"
#include "vizo/source/project/mtrackevent.h"

class MRoot;
class MTransposeTrackEvent;

// The transpose context as the transpose track sees it. UI thread only.
class ITransposeTrackContext {
public:
    // The project's transpose track (none: there is none).
    virtual void setTransposeTrack(MTransposeTrackEvent* track) = 0;
    // The transposed tracks rebuild their playback.
    virtual void invalidateTransposedTracks() = 0;

protected:
    ~ITransposeTrackContext() = default;
};

// The installed context (borrowed; it must outlive its installation): the program's
// MTransposePlayer from static initialisation on.
void mSetTransposeTrackContext(ITransposeTrackContext* context) noexcept;
ITransposeTrackContext* mGetTransposeTrackContext() noexcept;

// Adds the track class "TransposeTrack" (category "Track Class") to the component
// registry and the default "Use Bounding" = 1 (unless the defaults hold one already).
// Runs at start-up; repeated calls do nothing. True when registered.
bool registerTransposeTrackClass();

class MTransposeTrackNode : public MListNode {
    CM_DECLARE_CLASS(MTransposeTrackNode, MListNode)
public:
    explicit MTransposeTrackNode(const char* name = nullptr) : MListNode(name, true) {}
    // The list node's copy (clones of the events), without an editing strategy.
    MTransposeTrackNode(const MTransposeTrackNode& other) = default;
    ~MTransposeTrackNode() override = default;

    // An MTransposeTrackAccessor (one reference for the caller).
    MAccessor* createAccessor(std::int32_t mode) override;
    // Refused: transpose events enter through an accessor. False, nothing changes.
    bool addEvent(MEvent* /*event*/) override { return false; }
};

class MTransposeTrackAccessor : public MListAccessor {
    CM_DECLARE_CLASS(MTransposeTrackAccessor, MListAccessor)
public:
    // Over no node (creation by class name): walks nothing, adds nothing.
    MTransposeTrackAccessor() : MListAccessor(nullptr, MAccessor::kUnlocked) {}
    MTransposeTrackAccessor(MTransposeTrackNode* walked, std::int32_t accessMode)
        : MListAccessor(walked, accessMode) {}
    // Node, mode, filter and position; a lock of its own for the mode.
    MTransposeTrackAccessor(const MTransposeTrackAccessor& other) = default;
    ~MTransposeTrackAccessor() override = default;
};

class MTransposeTrackEditMethods : public MEditMethods {
public:
    // The one shared strategy of every transpose track; lives for the program's lifetime.
    static MTransposeTrackEditMethods* instance();

    // Transpose events only.
    bool acceptsEvent(MEvent* event, MContext* context) override;
    // A new transpose event (start 0, amount 0) whatever kind is asked for; one
    // reference for the caller.
    MEvent* createEvent(MContext* context, std::uint8_t kind) override;
};

class MTransposeTrackEvent : public MTrackEvent {
    MTRACK_DECLARE_CLASS(MTransposeTrackEvent, MTrackEvent)
public:
    // The class name under which the track kind is registered (category "Track Class").
    static constexpr const char* kTrackClassName = "TransposeTrack";
    // The name the factory gives a new track (translated).
    static constexpr const char* kDefaultName = "Transpose Track";
    // The defaults section and value of the `bound` setting of new tracks.
    static constexpr const char* kDefaultsSection = "Transpose Track";
    static constexpr const char* kUseBoundingKey = "Use Bounding";
    // trackFlags bit: the transposition is kept inside -6..+7 by whole octaves.
    static constexpr std::uint32_t kTrackBound = kTrackKindFlag;
    // The binary form keeps `bound` as this event attribute (integer 1).
    static constexpr std::uint32_t kBoundAttributeId = mEventAttributeId("bnde");

    // No node and no record (creation by class name; the reader fills them); `bound`
    // from the defaults.
    MTransposeTrackEvent();
    // An empty transpose list named `name`, a plain record over an empty connection for
    // the root, the root's default track domain; `bound` from the defaults. The root may
    // be none.
    MTransposeTrackEvent(MRoot* root, const char* name);
    // Writes `bound` into the defaults ("Use Bounding", 0 or 1).
    ~MTransposeTrackEvent() override;

    // --- MEvent / MTrackEvent ---
    // A change of events of the own node (added, removed or changed) outside a mouse
    // manipulation has the transposed tracks rebuilt; then the track event's part.
    void update(CmObject* changedObject, std::int32_t message) override;
    // The track event's form; `bound` travels as the attribute 'bnde', present only
    // while writing and never left in the list after reading.
    bool readBinary(FBinaryArchive& archive) override;
    bool writeBinary(FBinaryArchive& archive) override;
    // The track event's members, then "bound" = 1 only when set; a missing "bound"
    // clears it.
    bool storeAttributes(FAttributes& attributes) override;
    bool restoreAttributes(FAttributes& attributes) override;
    // "Before Activate" makes this the context's transpose track (answers 1); every
    // other message as the track event.
    std::int32_t handleMessage(FMessage* message) override;
    // None: the transpose track is never duplicated or copied.
    MEvent* copy(Krelthorn::int32 mode) override;
    // The context's transpose track is this one (activate) or none (deactivate); then
    // the track event's part.
    bool activate() override;
    bool deactivate() override;
    // The shared MTransposeTrackEditMethods. Borrowed.
    MEditMethods* getEditMethods() const override;
    // "transpose" besides the track event's kinds (letter case ignored).
    bool isKind(const char* kind) override;

    bool isBound() const noexcept { return (getTrackFlags() & kTrackBound) != 0; }
    // A change has the transposed tracks rebuilt unless `withoutInvalidation`; the same
    // value changes nothing.
    void setBoundTranspose(bool on, bool withoutInvalidation = false);

    // The transpose list; none for a track without a list node. Borrowed.
    MTransposeTrackNode* getTransposeNode() const;

private:
    void applyDefaultBound();
};
