#pragma once
// The events of the marker track: named, numbered positions of the project.
//
// MMarkerEvent: a position marker (a point in time). MRangeMarkerEvent: a cycle marker,
// a marker with a length (a range of the project). MCycleEvent: a locator event that
// stands for one of the transport's two locators (ID 1 the left one, any other ID the
// right one) and follows it while it lies in the project.
//
// Every marker carries an ID that is unique among the markers of its kind in one marker
// track: position markers and locators share one kind (point events), cycle markers are
// the other. 0 means that no ID was given yet.
//
// A marker made by copying another one carries the copy mark (event attribute "MkCp",
// integer 1) until it is added to a node; then the mark goes and, inside a marker
// track, the marker's ID is made unique among the markers of its class there.
//
// Threading: the UI thread only, like every event. A linked locator event reads and sets
// the transport's locators from the UI thread.

#include <cstdint>
#include <string>

#include "vizo/source/marker/imarker.h"
#include "vizo/source/project/mevent.h"
#include "vizo/source/transport/tgtransport.h"
#include "vizo/source/transport/ttime.h"

class MDataNode;

// A position marker: a point in time with a name and an ID.
class MMarkerEvent : public MEvent, public Krelthorn::IMarkerObject {
    CM_DECLARE_CLASS(MMarkerEvent, MEvent)
public:
    // The copy mark: attribute "MkCp" of the event's attribute list, integer 1.
    static constexpr std::uint32_t kCopyMarkId = mEventAttributeId("MkCp");

    // Start 0, no name, ID 0; resize, mute inhibited, flags 0x0200 and 0x2000 set.
    MMarkerEvent();
    // The event base's copy, start, name and ID; the copy carries the copy mark.
    MMarkerEvent(const MMarkerEvent& other);
    ~MMarkerEvent() override = default;

    // --- CmObject / FUnknown ---
    // IMarkerObject for its id; everything else as the event base.
    Krelthorn::tresult queryInterface(const Krelthorn::TUID iid, void** obj) override;
    Krelthorn::uint32 addRef() override { return addRefCount(); }
    Krelthorn::uint32 release() override { return releaseCount(); }
    // Name (length-prefixed string), ID (int32), then the event base's form. Reading
    // sets flag 0x0080 for point markers and clears it for cycle markers; a short or
    // broken form fails and leaves name and ID as they were.
    bool readBinary(FBinaryArchive& archive) override;
    bool writeBinary(FBinaryArchive& archive) override;
    // The event base's members, "Name" (also when empty), "ID". Restoring reads "Name",
    // "ID", then the event base, then sets or clears flag 0x0080 as readBinary does.
    bool storeAttributes(FAttributes& attributes) override;
    bool restoreAttributes(FAttributes& attributes) override;

    // --- MEvent ---
    void setStart(double newStart) override { start = newStart; }
    double getStart() const override { return start; }
    // A position marker has no length.
    void setLength(double /*length*/) override {}
    double getLength() const override { return 0.0; }
    bool isPointEvent() const override { return true; }
    // The marker's own name, not a node's.
    void setName(const char* text) override;
    const char* getName() override { return name.c_str(); }
    // The node the marker lies in (not referenced).
    MDataNode* getContainerNode() const override { return containerNode; }
    void setContainerNode(MDataNode* node) override { containerNode = node; }
    // The marker now lies in `container`: the copy mark goes, and when the container is
    // a marker track's node the track makes the marker's ID unique among the markers of
    // its class there.
    bool attachTo(MDataNode* container) override;
    // "marker" (letter case ignored); other words as the event base.
    bool isKind(const char* kind) override;
    // The event base's setName(context, name, edit) stays reachable next to the own one.
    using MEvent::setName;

    // --- the marker's own operations ---
    // Stores the ID without any check (a locator ignores it).
    virtual void setId(std::int32_t newId) { id = newId; }
    std::int32_t getIdValue() const noexcept { return id; }
    // True for cycle markers (the second ID kind).
    bool isRangeMarker() const { return isA("MRangeMarkerEvent"); }
    bool hasCopyMark() const;
    void clearCopyMark();

    // --- Krelthorn::IMarkerObject ---
    Krelthorn::int32 getId() override { return id; }
    Krelthorn::tresult setId(Krelthorn::int32 newId, Krelthorn::FUnknown* context,
                             Krelthorn::FUnknown* edit) override;

protected:
    // Flag 0x0080 after reading a stored form: set for point markers, clear for cycle
    // markers.
    virtual void applyStoredResizeState() { setFlagBits(kResizeInhibited, true); }
    // Writes the ID even for a locator, whose setId ignores it (readers).
    void storeId(std::int32_t newId) noexcept { id = newId; }

    // Mutable: a linked locator keeps the time it last read from the transport.
    mutable double start = 0.0;

private:
    std::string name;
    std::int32_t id = 0;
    MDataNode* containerNode = nullptr;  // not referenced
};

// A cycle marker: a marker with a length (a range of the project); it can be resized.
class MRangeMarkerEvent : public MMarkerEvent {
    CM_DECLARE_CLASS(MRangeMarkerEvent, MMarkerEvent)
public:
    // As a position marker, but resizable, length 0.
    MRangeMarkerEvent();
    MRangeMarkerEvent(const MRangeMarkerEvent& other) = default;
    ~MRangeMarkerEvent() override = default;

    // Length in the container's time domain; a length that is not a finite number is
    // ignored.
    void setLength(double newLength) override;
    double getLength() const override { return length; }
    bool isPointEvent() const override { return false; }
    // "range" and "marker"; others as the event base.
    bool isKind(const char* kind) override;

protected:
    void applyStoredResizeState() override { setFlagBits(kResizeInhibited, false); }

private:
    double length = 0.0;
};

// A locator event: ID 1 stands for the transport's left locator, any other ID for the
// right one. While it lies in the project (linked), its start is the locator's time and
// moving it moves the locator. Without an installed transport it keeps its own start.
class MCycleEvent : public MMarkerEvent {
    CM_DECLARE_CLASS(MCycleEvent, MMarkerEvent)
public:
    // Unlinked, seconds as its domain.
    MCycleEvent() = default;
    // The marker's copy and the domain; the copy starts unlinked.
    MCycleEvent(const MCycleEvent& other);
    ~MCycleEvent() override = default;

    // A locator keeps the name "Left Locator" (ID 1) or "Right Locator" when read from
    // the binary form.
    bool readBinary(FBinaryArchive& archive) override;

    // While linked: the locator's time in the own domain (also kept as the start).
    double getStart() const override;
    // Stores the start; while linked, moves the locator there when it differs.
    void setStart(double newStart) override;
    // Links (the locator takes the kept start), then the copy mark check.
    bool attachTo(MDataNode* container) override;
    // Keeps the locator's last time as the start, unlinks, then the event base's part.
    bool detachFrom(MDataNode* container) override;
    bool isInProject() override { return linked; }
    TTimeDomain getTimeDomain() const override { return domain; }
    void setTimeDomain(const TTimeDomain& newDomain) override { domain = newDomain; }
    // Ignored: a locator keeps the ID it was read with.
    void setId(std::int32_t /*newId*/) override {}
    using MMarkerEvent::setId;

    bool isLinked() const noexcept { return linked; }
    // The transport value id this locator follows (4030 for ID 1, else 4031).
    std::int32_t getLocatorValueId() const noexcept {
        return getIdValue() == 1 ? TGTransport::kLeftLocatorValue : TGTransport::kRightLocatorValue;
    }

private:
    bool linked = false;
    TTimeDomain domain;
};
