#pragma once
// MAudioPart: the node of an audio part, holding its audio events. It is a plain part
// node with a class identity of its own.
//
// MAudioPartEvent: the part event of an audio part on an audio track, with a z-order
// that is its priority among overlapping parts. It decides which of its overlapping
// children lies on top at a position, and hands out the program-wide strategy of audio
// part content.
//
// Krelthorn::IAudioPart: the face a component outside the model uses to give a new
// audio part its node.
//
// Threading: the UI thread only.

#include <cstdint>

#include "vizo/source/project/mpart.h"

class MAudioPartEditMethods;

namespace Krelthorn {

class IAudioPart : public FUnknown {
public:
    // Gives the part a new node with the name, in the time domain of the owner, which
    // must be a project event (normally the track). 0x8000FFFF when the part has a node
    // already, 0x80070057 for an unsuitable owner; nothing changes then.
    virtual tresult createNode(const char* name, FUnknown* owner) = 0;

    static constexpr TUID iid = KRELTHORN_UID(0x5A94A293, 0xC18948B2, 0x80617A53, 0x099807A1);

protected:
    ~IAudioPart() = default;
};

}  // namespace Krelthorn

class MAudioPart : public MPartNode {
    CM_DECLARE_CLASS(MAudioPart, MPartNode)
public:
    explicit MAudioPart(const char* name = nullptr) : MPartNode(name) {}
    // The children are cloned (no strategy).
    MAudioPart(const MAudioPart& other) : MPartNode(other) {}
    // The children are copied by the strategy when one is given, else cloned.
    MAudioPart(const MAudioPart& other, MEditMethods* strategy);
    ~MAudioPart() override = default;
};

class MAudioPartEvent : public MPartEvent, public Krelthorn::IAudioPart {
    CM_DECLARE_CLASS(MAudioPartEvent, MPartEvent)
public:
    // No node, z-order -1.
    MAudioPartEvent() noexcept = default;
    // With a new MAudioPart of that name in the domain, referring to it.
    MAudioPartEvent(const char* name, const TTimeDomain& domain);
    // Start, length, the flags without selected, temporary and group member, the z-order
    // and the copyable attributes; the copy lies in lane 0. Shared: the source's node;
    // otherwise a copy of it made by the audio part strategy.
    MAudioPartEvent(const MAudioPartEvent& other, bool shared);
    MAudioPartEvent(const MAudioPartEvent& other) : MAudioPartEvent(other, false) {}
    ~MAudioPartEvent() override = default;

    // --- CmObject / FUnknown ---
    Krelthorn::tresult queryInterface(const Krelthorn::TUID iid, void** obj) override;
    Krelthorn::uint32 addRef() override { return addRefCount(); }
    Krelthorn::uint32 release() override { return releaseCount(); }

    // --- stored forms ---
    // The part event's form, then the z-order as a 32-bit integer.
    bool writeBinary(FBinaryArchive& archive) override;
    bool readBinary(FBinaryArchive& archive) override;
    // The part event's keys, then "Z-Order", always.
    bool storeAttributes(FAttributes& attributes) override;
    // The part event's keys, then "Z-Order" (unchanged when missing).
    bool restoreAttributes(FAttributes& attributes) override;

    // --- MEvent ---
    // 1: a new empty part with this part's name and domain; 2: a shared copy; others a
    // full copy. One reference for the caller.
    MEvent* copy(Krelthorn::int32 mode) override;
    void setPriority(Krelthorn::int32 value) override { zOrder = value; }
    // With a part of exactly this class the part event's join; with an audio event
    // (exactly "MAudioEvent", given through an MContext) a copy of this part reaching
    // over both, holding a copy of the event at its former place, with one reference for
    // the caller. The content keeps its global place when the event starts earlier. None
    // for anything else.
    MEvent* glue(CmObject* context, MEvent* other) override;
    // Two new parts (one reference each for the caller) keeping the name, domain, lane,
    // z-order and copyable attributes, the children shared out at the global position:
    // children starting there or later go right, those ending there or earlier go left,
    // the others are cut with their own split. Crossfade links between the children
    // hold among the copies and pieces. Without a node the event base's split; false
    // (pieces none) for a position not strictly inside or a child that refuses the cut.
    bool split(MContext* context, double position, MEvent*& left, MEvent*& right) override;
    MEditMethods* getEditMethods() const override;

    // --- Krelthorn::IProjectObject ---
    bool isKind(const char* kind) override;
    Krelthorn::int32 getPriority() override { return zOrder; }
    using MEvent::setPriority;

    // --- Krelthorn::IAudioPart ---
    Krelthorn::tresult createNode(const char* name, Krelthorn::FUnknown* owner) override;

    // The child lying on top at the position: the highest lane wins, then the higher
    // priority, then the later start. The context, when given, is one for this part and
    // the position is global; without one, positions count in the node's own time.
    // None when no child covers the position. Borrowed.
    MEvent* getTopEvent(MContext* context, double position) const;

    Krelthorn::int32 getZOrder() const noexcept { return zOrder; }

private:
    Krelthorn::int32 zOrder = -1;
};
