#pragma once
// Track transfer: the objects that carry copied events out of a project and into another
// place (range copies and pastes, dragged selections).
//
// MTransferTrack: the copied events of one track, with what a paste needs to find or
// build a target (the source track's class, name, position, time domain and, on request,
// an empty copy of the track). Event starts are relative to the copied range.
// MTransferFolder: a transfer track that holds the transfer tracks of a folder's tracks.
// MTransferAutoTrack: the transfer of one automation lane, with its parameter.
// MTransferMatrix: one transfer track per source track in source order, the copied range
// as a pair (ticks, seconds), the virtual groups of the copies and the media they use.
// MTransferGroupMap: what a copy or paste call hands to every track's strategy with the
// matrix: the pairs (group of the source, group that stands for it in the copy).
//
// A range pair is two MRange values in a row: [0] in ticks, [1] in global seconds, the
// form every range edit takes (MEditMethods::insertTime).
//
// Ownership: every list here owns its elements (mode 1); adding hands over the caller's
// reference. A matrix frees the media entries it holds.
//
// Threading: the UI thread; nothing here locks.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "frame/source/base/cmidlinkedlist.h"
#include "frame/source/collect/cmilinkedlist.h"
#include "vizo/source/project/mrange.h"
#include "vizo/source/transport/ttime.h"

class CmContainer;
class MContext;
class MEvent;
class MGroupEvent;
class MTrackEvent;
class MTransferAutoTrack;
class MVirtualGroupEvent;

class MTransferTrack : public CmILink {
    CM_DECLARE_CLASS(MTransferTrack, CmILink)
public:
    // Empty: no source, no template, index and row 0, seconds.
    MTransferTrack();
    // From the context's event and track: class name of the track, name of the event, the
    // event as source, the index, row 0, the context's domain. With `keepTemplate` and a
    // track as the event, a content-free copy of it (copy mode 1) becomes the template
    // when it is an MTrackEvent. A null context gives the empty transfer with the index.
    MTransferTrack(MContext* context, std::int32_t index, bool keepTemplate);
    // Template (one more reference), class, name, index, row and domain; no events, no
    // automation, no source.
    MTransferTrack(const MTransferTrack& other);
    MTransferTrack& operator=(const MTransferTrack&) = delete;
    // Releases the template, the automation transfers and the events.
    ~MTransferTrack() override;

    // Moves the other's events (and pairwise its automation transfers' events) into this
    // one: in front when they all lie before these, behind when after. False, nothing
    // moved, for another domain (type or factor) or overlapping event lists.
    virtual bool merge(MTransferTrack* other);
    // Linear domains move every start by `linearDelta` seconds of global time; musical
    // ones add `musicalDelta` (ticks). Automation transfers shift the same way. True.
    virtual bool shift(double linearDelta, double musicalDelta);
    virtual bool isFolder() const { return false; }

    // Appends; the list takes over the caller's reference. False for null or an event
    // that is in a list already.
    bool addEvent(MEvent* event);
    bool addAutomation(MTransferAutoTrack* automationTransfer);

    const CmIDLinkedList& getEvents() const noexcept { return events; }
    CmIDLinkedList& getEvents() noexcept { return events; }
    const CmILinkedList& getAutomation() const noexcept { return automation; }
    CmILinkedList& getAutomation() noexcept { return automation; }
    // Not referenced for the caller; none when no template was kept.
    MTrackEvent* getTrackTemplate() const noexcept { return trackTemplate; }
    // The class name of the source track; empty when there was none.
    const std::string& getTrackClass() const noexcept { return trackClass; }
    void setTrackClass(const char* className) { trackClass = className ? className : ""; }
    const std::string& getName() const noexcept { return name; }
    void setName(const char* newName) { name = newName ? newName : ""; }
    // Not counted; none in copies.
    MEvent* getSourceEvent() const noexcept { return sourceEvent; }
    std::int32_t getIndex() const noexcept { return index; }
    void setIndex(std::int32_t value) noexcept { index = value; }
    std::int32_t getRow() const noexcept { return row; }
    void setRow(std::int32_t value) noexcept { row = value; }
    const TTimeDomain& getDomain() const noexcept { return domain; }
    void setDomain(const TTimeDomain& value) noexcept { domain = value; }
    bool isMusical() const noexcept { return domain.isMusical(); }

protected:
    // Whether the two domains count alike for a merge.
    static bool sameDomainKind(const TTimeDomain& a, const TTimeDomain& b) noexcept;

private:
    CmIDLinkedList events;      // owning
    CmILinkedList automation;   // owning, MTransferAutoTrack
    MTrackEvent* trackTemplate = nullptr;  // one reference
    std::string trackClass;
    std::string name;
    MEvent* sourceEvent = nullptr;  // not counted
    std::int32_t index = 0;
    std::int32_t row = 0;
    TTimeDomain domain;
};

class MTransferFolder : public MTransferTrack {
    CM_DECLARE_CLASS(MTransferFolder, MTransferTrack)
public:
    // Empty, no children.
    MTransferFolder();
    // As a transfer track that keeps its template.
    MTransferFolder(MContext* context, std::int32_t index);
    // The transfer track's copy; no children.
    MTransferFolder(const MTransferFolder& other);
    ~MTransferFolder() override = default;

    // Only another folder: the children are paired in order and merged (a refused pair
    // stays as it was); true. False for anything that is not a folder.
    bool merge(MTransferTrack* other) override;
    // Each child shifts; true.
    bool shift(double linearDelta, double musicalDelta) override;
    bool isFolder() const override { return true; }

    // Appends a transfer track (plain or folder); takes over the caller's reference.
    bool addChild(MTransferTrack* child);
    const CmILinkedList& getChildren() const noexcept { return children; }
    CmILinkedList& getChildren() noexcept { return children; }

private:
    CmILinkedList children;  // owning, MTransferTrack
};

class MTransferAutoTrack : public CmILink {
    CM_DECLARE_CLASS(MTransferAutoTrack, CmILink)
public:
    MTransferAutoTrack() = default;
    // Takes over the caller's reference to the transfer (may be null).
    MTransferAutoTrack(MTransferTrack* transferTrack, std::int32_t parameter,
                       const char* defaultName);
    // The same three members; one more reference to the transfer.
    MTransferAutoTrack(const MTransferAutoTrack& other);
    MTransferAutoTrack& operator=(const MTransferAutoTrack&) = delete;
    ~MTransferAutoTrack() override;

    // Not referenced for the caller.
    MTransferTrack* getTransfer() const noexcept { return transfer; }
    std::int32_t getParameterId() const noexcept { return parameterId; }
    const std::string& getParameterName() const noexcept { return parameterName; }

private:
    MTransferTrack* transfer = nullptr;  // one reference
    std::int32_t parameterId = 0;
    std::string parameterName;
};

// One medium used by the copied events, made by the media pool. The key is the pool's
// own object (not counted); the entry holds one reference to the media object, which the
// matrix holding the entry releases when it frees the entry.
struct MTransferMediaEntry {
    const void* key = nullptr;
    CmObject* media = nullptr;  // one reference
};

class MTransferMatrix : public CmObject {
    CM_DECLARE_CLASS(MTransferMatrix, CmObject)
public:
    static constexpr std::uint32_t kRangeCopy = 0x1;

    // Empty, both ranges (0, 0), no flags.
    MTransferMatrix();
    // Clones every transfer track (without events) and virtual group event, copies the
    // reference event, both ranges and the flags, and makes media entries of its own with
    // the same keys and a reference of its own on each media object: each matrix frees
    // its own entries.
    MTransferMatrix(const MTransferMatrix& other);
    MTransferMatrix& operator=(const MTransferMatrix&) = delete;
    // Frees every media entry after releasing its media object; the lists release the
    // transfer tracks and virtual groups.
    ~MTransferMatrix() override;

    // --- range pairs ([0] ticks, [1] seconds) ---
    // Seconds (start, end); ticks both converted through the context's tempo track, or
    // (0, 0) without a context.
    static void setRangePair(MRange* pair, double start, double end, const MContext* context);
    // The seconds range moves to the start keeping its length; with a context the ticks
    // range moves to the start in ticks, keeping its own length.
    static void moveSecondsTo(MRange* pair, double start, const MContext* context);
    // The same from ticks to seconds.
    static void moveTicksTo(MRange* pair, double start, const MContext* context);

    // This matrix's pair.
    void setRange(double start, double end, const MContext* context) {
        setRangePair(ranges, start, end, context);
    }
    MRange* getRangePair() noexcept { return ranges; }
    const MRange* getRangePair() const noexcept { return ranges; }
    MRange& ticksRange() noexcept { return ranges[0]; }
    const MRange& ticksRange() const noexcept { return ranges[0]; }
    MRange& secondsRange() noexcept { return ranges[1]; }
    const MRange& secondsRange() const noexcept { return ranges[1]; }

    // --- transfer tracks ---
    // Appends; takes over the caller's reference. False for null or a linked track.
    bool addTrack(MTransferTrack* track);
    // Unlinks the track without releasing it and appends it to the other matrix; false,
    // nothing moved, when it is not a track of this matrix.
    bool moveTrack(MTransferTrack* track, MTransferMatrix* other);
    // With no class name the first track; otherwise the first whose class name equals
    // it. None when nothing matches. Not referenced.
    MTransferTrack* findTrack(const char* className = nullptr) const;
    // The first track's index; -1 without tracks.
    std::int32_t getFirstIndex() const;
    // Appends every plain transfer track, descending into folders depth first; true when
    // the list then holds an element.
    bool collectTracks(CmContainer& list) const;
    // Moves each track to `linear` or `musical` by its domain, folders split by their
    // children's domains. Both targets get the ranges and shared copies of the virtual
    // groups. Leaves this matrix without tracks. True.
    bool split(MTransferMatrix& linear, MTransferMatrix& musical);
    // Moves the pair so that the first event with a sync point lands with its sync point
    // at the pair's start. Nothing without tracks or such an event.
    void alignToSyncPoint(MRange* pair, const MContext* context) const;

    // --- virtual groups ---
    // A new group event with the name, appended to this matrix's list. Not referenced
    // for the caller.
    MVirtualGroupEvent* addVirtualGroup(const char* name);
    // The first virtual group event of the list whose group has the event as a member;
    // none.
    static MVirtualGroupEvent* findVirtualGroup(const CmContainer& list, const MEvent* event);
    MVirtualGroupEvent* findVirtualGroup(const MEvent* event) const {
        return findVirtualGroup(virtualGroups, event);
    }
    // Appends a copy sharing the group (copy mode 2) of every virtual group event of the
    // list.
    void copyVirtualGroups(const CmContainer& list);

    // --- media entries ---
    // Takes over the entry (made with new) just after `after`, or at the end when `after`
    // is not held. False for null or an entry already held.
    bool addMediaEntry(MTransferMediaEntry* entry, const MTransferMediaEntry* after = nullptr);
    // Releases the entry's media object and frees it; nothing when it is not held.
    void removeMediaEntry(MTransferMediaEntry* entry);
    std::int32_t getMediaEntryCount() const noexcept {
        return static_cast<std::int32_t>(mediaEntries.size());
    }
    // None outside 0..count-1.
    MTransferMediaEntry* getMediaEntry(std::int32_t at) const noexcept;

    // --- members ---
    const CmILinkedList& getTracks() const noexcept { return tracks; }
    CmILinkedList& getTracks() noexcept { return tracks; }
    const CmIDLinkedList& getVirtualGroups() const noexcept { return virtualGroups; }
    CmIDLinkedList& getVirtualGroups() noexcept { return virtualGroups; }
    // The selection's event the copier chose (not counted); none for range copies.
    MEvent* getReferenceEvent() const noexcept { return referenceEvent; }
    void setReferenceEvent(MEvent* event) noexcept { referenceEvent = event; }
    std::uint32_t getFlags() const noexcept { return flags; }
    void setFlags(std::uint32_t value) noexcept { flags = value; }

private:
    std::vector<MTransferMediaEntry*> mediaEntries;  // owned
    CmILinkedList tracks;         // owning, MTransferTrack
    CmIDLinkedList virtualGroups; // owning, MVirtualGroupEvent
    MEvent* referenceEvent = nullptr;  // not counted
    MRange ranges[2];             // ticks, seconds
    std::uint32_t flags = 0;
};

class MTransferGroupMap {
public:
    // Holds a reference to the matrix (may be null: then no group can be made).
    explicit MTransferGroupMap(MTransferMatrix* transferMatrix);
    MTransferGroupMap(const MTransferGroupMap&) = delete;
    MTransferGroupMap& operator=(const MTransferGroupMap&) = delete;
    // Releases the matrix and the source context.
    ~MTransferGroupMap();

    // Not referenced for the caller.
    MTransferMatrix* getMatrix() const noexcept { return matrix; }

    // The group entered for the source group; none.
    MVirtualGroupEvent* findMatchingGroup(const MVirtualGroupEvent* sourceGroup) const;
    // The same, made on first need in the matrix (addVirtualGroup with the source group's
    // name) and entered. None for a null source or without a matrix.
    MVirtualGroupEvent* getMatchingGroup(MVirtualGroupEvent* sourceGroup);
    // For an event that is a virtual group member (MEvent::kGroupMember): the matching
    // group of its group among `root`'s virtual groups, made on first need. None for
    // other events and when the root lists no group of the event.
    MVirtualGroupEvent* getMatchingGroupFor(const MGroupEvent* root, const MEvent* event);
    // Enters a pair made elsewhere (a paste's group in the target project). False for a
    // null member or a source already entered.
    bool addPair(MVirtualGroupEvent* sourceGroup, MVirtualGroupEvent* matchingGroup);
    std::int32_t getPairCount() const noexcept { return static_cast<std::int32_t>(pairs.size()); }

    // The context the range was copied from, for pastes that convert between domains;
    // the map holds a reference of its own. None until set.
    void setSourceContext(MContext* context);
    MContext* getSourceContext() const noexcept { return sourceContext; }

private:
    MTransferMatrix* matrix = nullptr;  // one reference
    MContext* sourceContext = nullptr;  // one reference
    // Neither side counted: the sources live in the copied project, the matching
    // groups in the matrix or the target project.
    std::vector<std::pair<MVirtualGroupEvent*, MVirtualGroupEvent*>> pairs;
};
