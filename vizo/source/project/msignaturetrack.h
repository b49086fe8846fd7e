#pragma once
// The signature track: the time-signature events that divide musical time into bars and
// beats, and every conversion between ticks and bars, beats and ticks.
//
// MTimeSignatureEvent: one signature (numerator / denominator) from its position in
// ticks onwards. The event at tick 0 is delete-inhibited and locked.
//
// MSignatureMap: an immutable copy of the track's signatures with the bar arithmetic.
// MSignatureTrackNode publishes a fresh one whenever its list was edited (an editing
// accessor is released, an event is added or removed, a change is reported), and the
// look-ups (getBarInfo, barToPpq, snapToBar) read the published map only, so the
// transport and engine threads never walk a list the UI thread is changing and never
// take a lock.
//
// MSignatureTrackNode / MSignatureTrackAccessor: the list of signature events; adding or
// removing a signature through the accessor keeps later signatures on their bar numbers.
//
// MSignatureTrackEvent: the project's signature track (Krelthorn::ISignatureTrack).
//
// Bar arithmetic: ticks per beat = 1920 / denominator (integer division); bar length =
// ticks per beat x numerator. Valid signatures: numerator 1..127, denominator a power of
// two 1..64.
//
// Threading: events, node and track are edited on the UI thread. The look-ups may run on
// any thread at the same time; they allocate nothing and never block. A code path that
// changes an event's numerator or denominator in place (a command) calls
// MSignatureTrackNode::publishSignatureMap afterwards (the track's own paths do).

#include <atomic>
#include <cstdint>
#include <vector>

#include "frame/source/base/ftypes.h"
#include "frame/source/base/funknown.h"
#include "vizo/source/project/mlistnode.h"
#include "vizo/source/project/mtrackevent.h"
#include "vizo/source/transport/imusicaltracks.h"

class MMacroCommand;
class MSignatureTrackNode;

namespace Krelthorn {

// The face of one time-signature event for components.
class ISignatureObject : public FUnknown {
public:
    virtual int16 getNumerator() = 0;
    virtual int16 getDenominator() = 0;
    // Sets both at once (no other signature moves). 0x80070057 for an invalid signature,
    // and for a project edit (collecting edits is not available yet).
    virtual tresult setSignature(FUnknown* context, int32 numerator, int32 denominator,
                                 FUnknown* edit) = 0;

    static constexpr TUID iid = KRELTHORN_UID(0x5C1E0A73, 0x9B2D4F61, 0xA8E3C0D4, 0x17F25B96);

protected:
    ~ISignatureObject() = default;
};

}  // namespace Krelthorn

// --- bar arithmetic ---
namespace MSignature {
constexpr std::int64_t kWholeNote = 1920;
constexpr std::int16_t kMaxNumerator = 127;
constexpr std::int16_t kMaxDenominator = 64;
// What barToPpq answers for a track without signatures (2^63).
constexpr double kNoBarPosition = 9223372036854775808.0;

// Numerator 1..127, denominator a power of two 1..64.
constexpr bool isValid(std::int32_t numerator, std::int32_t denominator) noexcept {
    return numerator >= 1 && numerator <= kMaxNumerator && denominator >= 1 &&
           denominator <= kMaxDenominator && (denominator & (denominator - 1)) == 0;
}
// 1920 / denominator; a denominator of 0 (or below) counts as a whole-note beat.
constexpr std::int64_t ticksPerBeat(std::int32_t denominator) noexcept {
    return denominator > 0 ? kWholeNote / denominator : kWholeNote;
}
// Ticks per beat x numerator; never below 1, so no caller divides by zero.
constexpr std::int64_t barLength(std::int32_t numerator, std::int32_t denominator) noexcept {
    if (denominator <= 0) return kWholeNote;
    const std::int64_t length = ticksPerBeat(denominator) * numerator;
    return length > 0 ? length : 1;
}
}  // namespace MSignature

// One time signature: numerator / denominator from `position` (ticks) on. Sub-numerators
// and the flags word are stored and carried only.
class MTimeSignatureEvent : public MEvent, public Krelthorn::ISignatureObject {
    CM_DECLARE_CLASS(MTimeSignatureEvent, MEvent)
public:
    // Binary form: event base, then position (int64) and the six int16 members.
    static constexpr std::uint16_t kClassVersion = 1;

    // At 0 with every member 0 (the class record's form).
    MTimeSignatureEvent() noexcept = default;
    // At the position (rounded to whole ticks) with the two values, not checked.
    MTimeSignatureEvent(std::int64_t atPosition, std::int16_t numerator, std::int16_t denominator);
    MTimeSignatureEvent(const MTimeSignatureEvent& other);
    ~MTimeSignatureEvent() override = default;

    // --- CmObject / FUnknown ---
    Krelthorn::tresult queryInterface(const Krelthorn::TUID iid, void** obj) override;
    Krelthorn::uint32 addRef() override { return addRefCount(); }
    Krelthorn::uint32 release() override { return releaseCount(); }
    bool writeBinary(FBinaryArchive& archive) override;
    bool readBinary(FBinaryArchive& archive) override;
    // "Position", "Numerator", "Denominator", then "SubNumerator1..3" and "Flags" when
    // not 0. Nothing of the event base. Reading a signature that is not valid gives 4/4.
    bool storeAttributes(FAttributes& attributes) override;
    bool restoreAttributes(FAttributes& attributes) override;

    // --- MEvent ---
    // Stores (int64)(x + 0.5); position 0 sets delete-inhibit and lock, others clear them.
    void setStart(double start) override;
    double getStart() const override { return static_cast<double>(position); }
    void setLength(double /*length*/) override {}
    double getLength() const override { return 0.0; }
    bool isPointEvent() const override { return true; }
    // The signature list the event lies in (not referenced).
    MDataNode* getContainerNode() const override { return containerNode; }
    void setContainerNode(MDataNode* node) override { containerNode = node; }

    // --- Krelthorn::ISignatureObject ---
    Krelthorn::int16 getNumerator() override { return numerator; }
    Krelthorn::int16 getDenominator() override { return denominator; }
    Krelthorn::tresult setSignature(Krelthorn::FUnknown* context, Krelthorn::int32 newNumerator,
                                    Krelthorn::int32 newDenominator,
                                    Krelthorn::FUnknown* edit) override;

    // --- plain members ---
    std::int64_t getPosition() const noexcept { return position; }
    // As setStart for whole ticks.
    void setPosition(std::int64_t ticks) noexcept;
    std::int16_t getNumeratorValue() const noexcept { return numerator; }
    std::int16_t getDenominatorValue() const noexcept { return denominator; }
    // Unchecked (readers and commands check first); the node's map is not republished.
    void setValues(std::int16_t newNumerator, std::int16_t newDenominator) noexcept {
        numerator = newNumerator;
        denominator = newDenominator;
    }
    std::int16_t getSubNumerator(std::int32_t which) const noexcept;  // 1..3, else 0
    void setSubNumerator(std::int32_t which, std::int16_t value) noexcept;
    std::uint16_t getSignatureFlags() const noexcept { return signatureFlags; }
    void setSignatureFlags(std::uint16_t value) noexcept { signatureFlags = value; }
    std::int64_t ticksPerBeat() const noexcept { return MSignature::ticksPerBeat(denominator); }
    std::int64_t barLength() const noexcept { return MSignature::barLength(numerator, denominator); }

private:
    std::int64_t position = 0;
    std::int16_t numerator = 0;
    std::int16_t denominator = 0;
    std::int16_t subNumerator1 = 0;
    std::int16_t subNumerator2 = 0;
    std::int16_t subNumerator3 = 0;
    std::uint16_t signatureFlags = 0;
    MDataNode* containerNode = nullptr;  // not referenced
};

// An immutable list of signatures with the bar arithmetic. Safe to read from any thread;
// nothing here allocates or locks.
class MSignatureMap {
public:
    struct Entry {
        std::int64_t position = 0;
        std::int64_t barsBefore = 0;  // bars counted up to this signature
        std::int64_t barLength = 1920;
        std::int64_t beatLength = 480;
        std::int16_t numerator = 4;
        std::int16_t denominator = 4;
    };

    MSignatureMap() = default;
    // From signatures in position order (position, numerator, denominator).
    void add(std::int64_t position, std::int16_t numerator, std::int16_t denominator);

    bool isEmpty() const noexcept { return entries.empty(); }
    const std::vector<Entry>& getEntries() const noexcept { return entries; }

    // See MSignatureTrackEvent.
    bool getBarInfo(double ticks, Krelthorn::BarInfo& info) const noexcept;
    double barToPpq(std::int64_t bar, std::int32_t beat, double tick) const noexcept;
    std::int64_t snapToBar(std::int64_t position, std::int32_t mode, std::int32_t threshold) const noexcept;

private:
    std::vector<Entry> entries;
};

// The list node of a signature track; hands out MSignatureTrackAccessor and publishes
// the signature map.
class MSignatureTrackNode : public MListNode {
    CM_DECLARE_CLASS(MSignatureTrackNode, MListNode)
public:
    MSignatureTrackNode();
    // A clone of each signature (the list node's copy), its own map.
    MSignatureTrackNode(const MSignatureTrackNode& other);
    // Frees every map ever published.
    ~MSignatureTrackNode() override;

    MAccessor* createAccessor(std::int32_t mode) override;
    // The list node's, then the map is published.
    bool addEvent(MEvent* event) override;
    bool removeEvent(MEvent* event) override;
    void announceChanges() override;
    void deferChanged(std::int32_t message) override;
    bool readBinary(FBinaryArchive& archive) override;
    bool restoreAttributes(FAttributes& attributes) override;

    // UI thread: builds a map from the list and makes it the one readers see. Maps
    // replaced earlier are freed once no reader holds one.
    void publishSignatureMap();

    // Pins the published map for one look-up on any thread: wait-free, no allocation.
    class Reader {
    public:
        explicit Reader(const MSignatureTrackNode& node) noexcept;
        ~Reader();
        Reader(const Reader&) = delete;
        Reader& operator=(const Reader&) = delete;
        // Never null: an empty map before the first publication.
        const MSignatureMap& map() const noexcept { return *pinned; }

    private:
        const MSignatureTrackNode& owner;
        const MSignatureMap* pinned;
    };

private:
    void freeRetired();

    std::atomic<const MSignatureMap*> current{nullptr};
    mutable std::atomic<std::int32_t> readers{0};
    std::vector<const MSignatureMap*> retired;  // UI thread only
};

// The cursor over a signature list. Adding or removing a signature keeps the signatures
// after it on their bar numbers; an editing accessor publishes the map when released.
class MSignatureTrackAccessor : public MListAccessor {
    CM_DECLARE_CLASS(MSignatureTrackAccessor, MListAccessor)
public:
    MSignatureTrackAccessor(MSignatureTrackNode* walked, std::int32_t accessMode);
    MSignatureTrackAccessor(const MSignatureTrackAccessor& other) = default;
    ~MSignatureTrackAccessor() override;

    // The list accessor's add; then every signature after the next one moves by
    // ((N - E) div L_prev) x (L_E - L_prev).
    bool add(MEvent* event) override;
    // Every signature from the next one on moves by ((N - E) div L_E) x (L_prev - L_E);
    // the caller gets the list's reference as with the list accessor.
    bool remove(MEvent* event) override;

private:
    // Moves every signature from `from` on (inclusive) by `delta` ticks.
    static void shiftFrom(MEvent* from, std::int64_t delta);
    MSignatureTrackNode* signatureNode = nullptr;  // not referenced
};

// The project's signature track.
class MSignatureTrackEvent : public MTrackEvent, public Krelthorn::SignatureTrackNarrowSlots {
    CM_DECLARE_CLASS_COMMON(MSignatureTrackEvent, MTrackEvent)
public:
    // Version 2 stored the positions as int32; version 3 stores int64.
    static constexpr std::uint16_t kClassVersion = 3;
    // Storage mode bit: a track preset stores the first signature only.
    static constexpr std::int32_t kStorePresetBit = 0x20;

    // Without signatures (the class record's form, filled by a reader).
    MSignatureTrackEvent();
    // One signature at 0 with the values (4/4 when they are not valid).
    MSignatureTrackEvent(std::int16_t numerator, std::int16_t denominator);
    MSignatureTrackEvent(const MSignatureTrackEvent&) = delete;
    MSignatureTrackEvent& operator=(const MSignatureTrackEvent&) = delete;
    ~MSignatureTrackEvent() override = default;

    // A new track with a node of its own holding copies of the signatures.
    CmObject* clone() const override;

    // --- CmObject / FUnknown ---
    Krelthorn::tresult queryInterface(const Krelthorn::TUID iid, void** obj) override;
    Krelthorn::uint32 addRef() override { return addRefCount(); }
    Krelthorn::uint32 release() override { return releaseCount(); }
    // count (int32), per signature position (int64), numerator, denominator, the three
    // sub-numerators and flags (int16 each), then the event base.
    bool writeBinary(FBinaryArchive& archive) override;
    // Versions 2 and 3 (int32 or int64 positions); a count below 1 gives 4/4 at 0; a
    // count the stream cannot hold fails; a bad signature becomes 4/4.
    bool readBinary(FBinaryArchive& archive) override;
    // Each signature as "SignatureEvent" (only the first while storing a preset), then
    // "Additional Attributes".
    bool storeAttributes(FAttributes& attributes) override;
    bool restoreAttributes(FAttributes& attributes) override;

    // --- MEvent ---
    // Gives the node the musical domain over the root's tempo track and this track
    // (the default domain without a root), then the track's own.
    void setRoot(MRoot* root) override;
    MEditMethods* getEditMethods() const override;
    // While the event base's binary form is written or read, the node stays out of it
    // (the signatures are stored on their own).
    MDataNode* getNode() const override;
    bool setNode(MDataNode* newNode) override;

    // --- Krelthorn::ISignatureTrack (any thread) ---
    // The older 32-bit slots answer through the 64-bit ones (SignatureTrackNarrowSlots).

    bool getBarInfo(double ticks, Krelthorn::BarInfo& info) override;
    double barToPpq(Krelthorn::int64 bar, Krelthorn::int32 beat, double tick) override;
    // UI thread. Changes the signature at exactly that position ("Modify Signature") or
    // adds one ("Add Signature"): undoable through the root when there is one, else at
    // once. 0x80070057 for an invalid signature or a negative position.
    Krelthorn::tresult setSignature(Krelthorn::int64 position, Krelthorn::int32 numerator,
                                    Krelthorn::int32 denominator) override;
    // Any thread. Mode 0 the nearest bar line (a half goes back), 2 the next one when
    // more than `threshold` ticks past the previous, others the previous. A negative
    // position gives 0; a position on a signature stays.
    Krelthorn::int64 snapToBar(Krelthorn::int64 position, Krelthorn::int32 mode,
                               Krelthorn::int32 threshold) override;
    bool hasSignatureEvents() override;

    // --- further operations ---
    // UI thread. Moves each signature that does not lie a whole number of bars after the
    // one before back to the bar line before it (removes one on the same position).
    // With a macro each fix runs as a command appended to it. Whether something changed
    // (an empty track answers true).
    bool alignToBars(MMacroCommand* macro);

    MSignatureTrackNode* getSignatureNode() const;

private:
    // A 4/4 signature at 0 through the node, when the node has none.
    void ensureDefaultSignature();

    bool baseFormOnly = false;
};
