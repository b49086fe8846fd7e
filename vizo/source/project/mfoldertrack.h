#pragma once
// Folder tracks: a track whose node is a track list, so that it holds other tracks
// (folders included) and can be shown expanded or collapsed.
//
// MFolderTrack: the folder itself. Its solo face (PSoloHandler) joins the program's
// solo handling while it is active.
// MFolderDataTrack: the lane of folder parts the track list shows for a folder. It
// derives one MFolderDataEvent (a folder part) for every cluster of overlapping events
// of the folder's tracks and rebuilds them when the tracks change. While an event of
// the folder is being recorded (temporary) it keeps the parts of the last rebuild and
// waits, as a record client of the transport, for the end of recording.
// MFolderDataEvent: one folder part; its member list names the events it stands for,
// each with the edit context of its track.
// MFolderRange, MFolderMapChache: helpers of the rebuild and of mapTrackPath.
// MFolderEditMethods: the editing strategy of folder tracks and folder data tracks; it
// carries every edit of a folder part to the member events through their own tracks'
// strategies, and range and time edits of a collapsed folder to all its tracks.
//
// Tracks are copied through copy, never through the generic clone (which answers none
// for both track kinds). The helpers' clones take references of their own.
//
// Threading: the UI thread. The transport may report the end of recording on another
// thread: that report only posts a message, the rebuild runs on the UI thread.

#include <atomic>
#include <cstdint>

#include "frame/source/base/cmobject.h"
#include "vizo/source/project/meditmethods.h"
#include "vizo/source/project/mevent.h"
#include "vizo/source/project/mtrackevent.h"
#include "vizo/source/project/mtrackkinds.h"
#include "vizo/source/studio/psolohandler.h"
#include "vizo/source/transport/tgtransport.h"

class CmContainer;
class MContextCandidateList;
class MEditContext;
class MFolderDataTrack;
class MTrackList;

class MFolderTrack : public MTrackEvent, public PSoloHandler {
    MTRACK_DECLARE_CLASS(MFolderTrack, MTrackEvent)
public:
    // The folder data track made for the folder (not counted, neither stored nor copied).
    static constexpr std::uint32_t kDataId = mEventAttributeId("Data");
    // The binary form's expanded state and solo state; never kept in the list.
    static constexpr std::uint32_t kExpandedId = mEventAttributeId("Expd");
    static constexpr std::uint32_t kSoloId = mEventAttributeId("Solo");
    // trackFlags bit: the folder shows its tracks.
    static constexpr std::uint32_t kTrackExpanded = kTrackKindFlag;
    // Change bit the folder's node gets when the folder opens or closes.
    static constexpr std::uint32_t kChangeExpanded = 0x8;

    // An empty folder without node or record (what archives make before reading); expanded.
    MFolderTrack();
    // A new track list of that name and a new track record for the root (may be none);
    // expanded.
    MFolderTrack(MRoot* root, const char* name);
    ~MFolderTrack() override;

    // --- MTrackEvent / MEvent ---
    // Its node or the root's tempo track: the folder data track is told too.
    void update(CmObject* changedObject, std::int32_t message) override;
    bool readBinary(FBinaryArchive& archive) override;
    bool writeBinary(FBinaryArchive& archive) override;
    bool storeAttributes(FAttributes& attributes) override;
    bool restoreAttributes(FAttributes& attributes) override;
    // "UpdateState", "Select None", "Find Objects"; others the track's.
    std::int32_t handleMessage(FMessage* message) override;
    // 2: none (folders have no shared copies). 0: named, expanded state and a copy (0) of
    // every child track; 1: unnamed and empty.
    MEvent* copy(Krelthorn::int32 mode) override;
    bool activate() override;
    bool deactivate() override;
    void setSelected(bool on) override;
    // A folder is neither muted nor given the extra state itself.
    void setMuted(bool /*on*/) override {}
    void setExtraState(bool /*on*/) override {}
    void setTimeDomain(const TTimeDomain& domain) override;
    bool convertTimeDomain(MContext* context, MMacroCommand* macro, const TTimeDomain& domain,
                           CmContainer* visited) override;
    MEditMethods* getEditMethods() const override;
    bool isFolderTrack() const override { return true; }
    bool isModifiable() const override;
    bool canCopyTrack() const override;
    // "folder" (any case), else the event's answer.
    bool isKind(const char* kind) override;
    using MTrackEvent::setSelected;
    using MTrackEvent::setMuted;
    using MTrackEvent::getName;

    // --- PSoloHandler: the folder announces a deferred change of itself ---
    void soloStateChanged() override;
    void muteStateChanged() override;
    PSoloHandler* getSoloHandler() noexcept { return this; }

    // --- the folder ---
    bool isExpanded() const noexcept { return (getTrackFlags() & kTrackExpanded) != 0; }
    // Nothing when unchanged. Unless quiet: change bit 0x8 on the node and its change
    // announced, and on collapsing every selected track inside (any depth) deselected.
    void setExpanded(bool expanded, bool quiet);
    // The node as a track list; none without one.
    MTrackList* getTrackList() const;
    // The folder data track, while one exists. Borrowed.
    MFolderDataTrack* getDataTrack() const;

private:
    // Whether this folder is registered with the solo handling.
    bool soloRegistered = false;
};

class MFolderDataTrack : public MTrackEvent, public IRecord {
    MTRACK_DECLARE_CLASS(MFolderDataTrack, MTrackEvent)
public:
    // trackFlags bit: a track of the folder counts in musical time, so tempo changes
    // move the folder parts.
    static constexpr std::uint32_t kTrackMusical = kTrackKindFlag;
    // Change bit of the own node that asks the next rebuild for the mute states only.
    static constexpr std::uint32_t kChangeMuteOnly = 0x100;
    // The range of the last folder transfer pasted here ("MRange"); its part is selected.
    static constexpr std::uint32_t kPastedRangeId = mEventAttributeId("Selc");
    // The message that rebuilds the parts on the UI thread.
    static constexpr const char* kMsgRebuild = "Rebuild";

    // Without a folder: the class record's form; it shows no parts.
    MFolderDataTrack();
    // For the folder of the context (its event the folder track, its node the folder's
    // track list); holds a reference to the context and registers itself under the
    // folder's 'Data'. A full rebuild runs.
    explicit MFolderDataTrack(MEditContext* folderContext);
    // Leaves the record clients, drops 'Data' from the folder, releases the context.
    ~MFolderDataTrack() override;

    // --- MTrackEvent / MEvent ---
    void update(CmObject* changedObject, std::int32_t message) override;
    // "Rebuild" (1); "Select None" and "Find Objects" go to the folder track; else 0.
    std::int32_t handleMessage(FMessage* message) override;
    MEvent* copy(Krelthorn::int32 /*mode*/) override { return nullptr; }
    const char* getName() override;
    bool isLocked() const override;
    void setTimeDomain(const TTimeDomain& /*domain*/) override {}
    MEditMethods* getEditMethods() const override;
    bool refusesInterfaceEdits() const override { return true; }
    bool isFolderTrack() const override { return true; }
    MTrackEvent* getParentFolder(bool outermost) override;
    using MTrackEvent::getName;

    // --- IRecord ---
    void startRecording(const TTime& /*time*/) override {}
    // Posts "Rebuild"; the handler leaves the record clients and rebuilds.
    void stopRecording(const TTime& time) override;

    // --- folder parts ---
    // The folder track; none without a folder. Borrowed.
    MFolderTrack* getFolderTrack() const;
    MEditContext* getFolderContext() const noexcept { return folderContext; }
    // The member list of the folder part (borrowed), built on first use; none when the
    // context's event is no folder data track or the event is no folder part.
    static MContextCandidateList* getMembers(MContext* context, MEvent* event);
    MContextCandidateList* membersOf(MEvent* folderEvent);
    // Every track of the folder, depth first (a folder's tracks right after it).
    void collectTracks(CmContainer& container) const;
    // Full: the parts made anew from the folder's tracks. Otherwise only the mute states.
    void rebuild(bool full);
    // One transfer for several folder parts (one reference for the caller), each part's
    // copy shifted by its distance from the first part; none when nothing was copied.
    MTransferTrack* copyParts(MContext* context, const CmContainer& folderEvents, std::int32_t mode,
                              MTransferGroupMap* groupMap);
    // The edit context (one reference for the caller) of the track in the target folder
    // that stands where the source track stands in its folder structure; missing folders
    // and tracks are made through insert commands of the preparer. The cache
    // (MFolderMapChache entries, owned by the container) carries what earlier calls of
    // the same move made. None when a level is not a track list.
    static MEditContext* mapTrackPath(MEditContext* targetContext, MTrackEvent* sourceTrack,
                                      MCommandPreparer* preparer, CmContainer& cache);

    // Whether this data track is registered as a record client.
    bool isRecordClient() const noexcept { return recordClient; }

private:
    // Leaves the transport's record clients when registered.
    void leaveRecordClients();

    MEditContext* folderContext = nullptr;  // one reference
    bool recordClient = false;
    // Set by the transport's report of the end of recording (any thread).
    std::atomic<bool> recordEnded{false};
};

class MFolderDataEvent : public MEvent {
    CM_DECLARE_CLASS(MFolderDataEvent, MEvent)
public:
    // The folder data track (not counted) and the member list (owned); neither is copied.
    static constexpr std::uint32_t kParentId = mEventAttributeId("Prnt");
    static constexpr std::uint32_t kMembersId = mEventAttributeId("SubL");

    MFolderDataEvent() noexcept = default;
    // Key, start, length and the copyable attributes.
    MFolderDataEvent(const MFolderDataEvent& other);
    ~MFolderDataEvent() override = default;

    void setStart(double value) override { start = value; }
    double getStart() const override { return start; }
    void setLength(double value) override { length = value; }
    double getLength() const override { return length; }
    // No data track, or one that is not temporary.
    bool isEditable() const override;
    void setName(const char* /*text*/) override {}
    // The folder track's name; "Folder" without a data track.
    const char* getName() override;
    bool split(MContext* /*context*/, double /*position*/, MEvent*& left, MEvent*& right) override {
        left = right = nullptr;
        return false;
    }
    bool refusesInterfaceEdits() const override { return true; }
    MDataNode* getContainerNode() const override { return containerNode; }
    void setContainerNode(MDataNode* node) override { containerNode = node; }
    using MEvent::setStart;
    using MEvent::getStart;
    using MEvent::setLength;
    using MEvent::getLength;
    using MEvent::setName;

    // The wrapping sum of the member events' addresses.
    std::int64_t getKey() const noexcept { return key; }
    void setKey(std::int64_t value) noexcept { key = value; }
    MFolderDataTrack* getDataTrack() const;
    // Borrowed; none until set.
    MContextCandidateList* getMemberList() const;
    // Takes over the caller's reference.
    void setMemberList(MContextCandidateList* members);
    void setDataTrack(MFolderDataTrack* track);

private:
    std::int64_t key = 0;
    double start = 0.0;
    double length = 0.0;
    MDataNode* containerNode = nullptr;  // not referenced
};

// A cluster while the folder parts are built: [start, end] and its members.
class MFolderRange : public CmObject {
    CM_DECLARE_CLASS(MFolderRange, CmObject)
public:
    MFolderRange() noexcept = default;
    // Takes over the caller's reference to the members (may be none).
    MFolderRange(double rangeStart, double rangeEnd, MContextCandidateList* memberList) noexcept;
    // The same three members, with a reference of its own to the member list.
    MFolderRange(const MFolderRange& other);
    MFolderRange& operator=(const MFolderRange&) = delete;
    ~MFolderRange() override;

    double start = 0.0;
    double end = 0.0;
    MContextCandidateList* getMembers() const noexcept { return members; }
    // The member list with one reference for the caller; the range keeps none.
    MContextCandidateList* takeMembers() noexcept;

private:
    MContextCandidateList* members = nullptr;  // one reference
};

// One level that mapTrackPath made or found: the folder of the level, depth, index and
// the edit context of the track there.
class MFolderMapChache : public CmObject {
    CM_DECLARE_CLASS(MFolderMapChache, CmObject)
public:
    MFolderMapChache() noexcept = default;
    // Holds a reference of its own to the context.
    MFolderMapChache(MEvent* levelParent, std::int32_t levelDepth, std::int32_t levelIndex,
                     MEditContext* levelContext);
    MFolderMapChache(const MFolderMapChache& other);
    MFolderMapChache& operator=(const MFolderMapChache&) = delete;
    ~MFolderMapChache() override;

    MEvent* parent = nullptr;  // not referenced
    std::int32_t depth = 0;
    std::int32_t index = 0;
    MEditContext* getContext() const noexcept { return context; }

private:
    MEditContext* context = nullptr;  // one reference
};

class MFolderEditMethods : public MEditMethods {
public:
    // The one program-wide instance.
    static MFolderEditMethods* get();

    bool acceptsEvent(MEvent* event, MContext* context) override;
    bool canMakeNodeUnique(MEvent* event) override;
    bool removeEvent(MCommandPreparer* preparer, MContext* context, MEvent* event) override;
    bool muteEvent(MCommandPreparer* preparer, MContext* context, MEvent* event, bool on) override;
    bool setEventTime(std::uint32_t flags, MEvent* event, MContext* context,
                      MCommandPreparer* preparer, double position) override;
    bool insertTime(MCommandPreparer* preparer, MContext* context, const MRange* range,
                    bool testOnly, bool keepLocalDistance, MAccessor* accessor,
                    BarsOperation* barsOperation) override;
    bool deleteTime(MCommandPreparer* preparer, MContext* context, double start, double length,
                    bool testOnly, bool keepLocalDistance, MAccessor* accessor,
                    BarsOperation* barsOperation) override;
    bool deleteRange(MCommandPreparer* preparer, MContext* context, double start, double length,
                     bool testOnly, MAccessor* accessor, bool keepPositionLocked) override;
    bool splitRange(MCommandPreparer* preparer, MContext* context, double start, double length,
                    bool testOnly, bool selectedOnly, MAccessor* accessor) override;
    bool cropToRange(MCommandPreparer* preparer, MContext* context, double start, double length,
                     bool testOnly, MAccessor* accessor) override;
    bool glue(MCommandPreparer* preparer, const CmContainer& events, MContext* context) override;
    MTransferTrack* copyRange(MContext* context, double start, double length, std::uint32_t flags,
                              std::int32_t mode, MTransferGroupMap* groupMap) override;
    bool pasteRange(MCommandPreparer* preparer, MContext* context, CmObject* source,
                    const MRange* range, std::uint32_t flags, std::int32_t mode,
                    MTransferGroupMap* groupMap) override;
    bool isSelectedThroughTrack(MEvent* track, MEvent* event, MContext* context) override;

    // Paste flag: the target track is the one at the transfer's index.
    static constexpr std::uint32_t kPasteByIndex = 0x400;
};

// Makes a folder track for a root; accepts folder parts.
class MFolderTrackConstructor : public MTrackEventConstructor {
public:
    [[nodiscard]] MTrackEvent* create(CmObject* source, CmObject* context) override;
    bool accepts(CmObject* source, CmObject* context) override;
};

// The start-up registrations that make "Folder" a track kind: the constructor in the
// program's track-kind registry and the component "Folder" of the category "Track
// Class". Run once by the module's initializer; true.
bool registerFolderTrackKind();
