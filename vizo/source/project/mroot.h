#pragma once
// MRoot: the top of one project's tree, a group event whose data node holds the
// project's tracks (the track list); it owns the updater that gathers the changes of its nodes during an
// edit, the data lock that guards the events of its nodes and the lock of its pending
// edits.
//
// Change reports of its nodes are dropped while the root is being built or destroyed:
// from construction until the first activation and again from the start of the
// destructor (event flag 0x4000). Inside a change bracket (setChanging) the root does
// not listen to its updater; when the bracket closes, one deferred change of the updater
// reaches update, which flushes the queued nodes.
//
// The root owns the project's tempo track (made at 120 beats per minute) and signature
// track (made at 4/4). It listens to their nodes: a change of either is passed on to the
// transport, and a tempo change also to every live edit context of the root and to the
// tracks that count in musical time, before the root reports its own change.
//
// Threading: the UI thread, except `dataLock`, which readers on other threads take
// shared while they walk the tree, and `lock`.

#include <cstdint>
#include <utility>
#include <vector>

#include "frame/source/base/flock.h"
#include "vizo/source/project/mgroupevent.h"

class CmContainer;
class FMessage;
class GActionProcessor;
class MDataNode;
class MEditContext;
class MEventFilter;
class MMacroCommand;
class MRoot;
class MRootUpdater;
class MSignatureTrackEvent;
class MTempoTrackEvent;
class MTrackEvent;
class MTransferMatrix;
class PProjectEdit;
namespace Krelthorn {
class ISignatureTrack;
class ITempoTrack;
}  // namespace Krelthorn

// A component that adds edits of its own to the undo step of an executed action and to
// the macros recorded outside the history (e.g. a constraint checker). It is given the
// root and an empty project edit; what it leaves in the edit joins the same step.
class IProjectEditListener {
public:
    virtual ~IProjectEditListener() = default;
    virtual void projectEdited(MRoot* root, PProjectEdit* edit) = 0;
};

// Tells whether a root is the program's active one. The project manager installs one;
// without it no root is active.
class IActiveRootSource {
public:
    virtual ~IActiveRootSource() = default;
    virtual bool isActiveRoot(const MRoot* root) const = 0;
};

class MRoot : public MGroupEvent {
    CM_DECLARE_CLASS_COMMON(MRoot, MGroupEvent)
public:
    // Bits of `rootFlags`.
    static constexpr std::uint32_t kRootEditSoloForAudio = 0x01;
    static constexpr std::uint32_t kRootModified = 0x02;
    static constexpr std::uint32_t kRootManipulating = 0x04;  // an editor drags with the mouse
    static constexpr std::uint32_t kRootActivating = 0x08;
    static constexpr std::uint32_t kRootChanging = 0x10;       // inside a change bracket
    static constexpr std::uint32_t kRootRemovingNodes = 0x20;

    // Event flags with a meaning of their own on a root.
    static constexpr std::uint32_t kRootNotActivated = 0x4000;  // built, or being destroyed
    static constexpr std::uint32_t kRootBeingRemoved = 0x0008;

    // The longest project, in seconds (30 days).
    static constexpr double kMaxLength = 2592000.0;
    // Version 1 adds the tempo and signature tracks to the binary form.
    static constexpr std::uint16_t kClassVersion = 1;
    // What a new project starts with.
    static constexpr double kDefaultTempo = 120.0;
    static constexpr std::int32_t kDefaultNumerator = 4;
    static constexpr std::int32_t kDefaultDenominator = 4;

    // The class registry's form: no track list and no tempo or signature track until a
    // reader sets them.
    MRoot();
    // A new project with an empty track list, a tempo track at kDefaultTempo and a 4/4
    // signature track. The document is not owned and may be none.
    explicit MRoot(CmObject* document);
    MRoot(const MRoot&) = delete;
    MRoot& operator=(const MRoot&) = delete;
    // Drops the queued changes unannounced, leaves the updater and takes the tree out of
    // this root before anything is released.
    ~MRoot() override;

    // A copy would share the owned members (tree, updater, locks): none.
    CmObject* clone() const override { return nullptr; }

    // The flush when the sender is the updater. A change of the tempo or signature
    // track's node goes to the transport (trackChanged with the node's track); a tempo
    // change then reaches every live edit context of the root and every folder track
    // (update (tempo track, 1)) and every track counting in musical time
    // (trackRecordHook). Either marks the project modified and reports the root's
    // change. Nothing for any other sender.
    void update(CmObject* sender, std::int32_t message) override;
    // The post-change step after every change notice of the root: the replace commands
    // of the change that ends regroup their virtual groups for good.
    void afterChanged() override;

    // --- stored forms ---
    // The group's members, then "Tempo Track" and "Signature Track".
    bool storeAttributes(FAttributes& attributes) override;
    // The group's members (false ends the reading), then "Tempo Track" and "Signature
    // Track"; a missing or unreadable one is replaced by a new default track. Each
    // track takes the root's length and this root.
    bool restoreAttributes(FAttributes& attributes) override;
    // The group's form, then the tempo track and the signature track as objects.
    bool writeBinary(FBinaryArchive& archive) override;
    // The group's form, then (class version 1 on) the tempo and signature tracks: a
    // missing one fails the read, the tracks read so far kept. A version 0 root gets
    // default tracks.
    bool readBinary(FBinaryArchive& archive) override;

    // --- MEvent ---
    // Clamped to kMaxLength, then stored through the group (which passes it on to the
    // tracks); nothing when the length is unchanged.
    void setLength(double newLength) override;
    using MGroupEvent::setLength;
    // The track list. The root takes a reference of its own, becomes the node's owner
    // and gives it this root; the old node leaves the root and is released.
    bool setNode(MDataNode* node) override;
    // The root heads every context path (root > track > part); counted as a part it
    // would be handed to tracks as the part they play.
    bool isPart() const override { return false; }
    // The base activation (the own node activates); the first activation also lets
    // change reports through from now on.
    bool activate() override;

    // --- MGroupEvent ---
    // The group's walk, followed by the global tracks (collectGlobalTracks).
    void forEachTrack(CmContainer& container, bool recurse, bool withAutomation) override;
    // rootFlags bit kRootRemovingNodes.
    bool isRemovingNodes() const override { return (rootFlags & kRootRemovingNodes) != 0; }

    // --- root ---
    // The project's tempo and signature tracks (not referenced); none only for a root
    // of the class registry that no reader has filled.
    MTempoTrackEvent* getTempoTrack() const noexcept { return tempoTrack; }
    MSignatureTrackEvent* getSignatureTrack() const noexcept { return signatureTrack; }
    // Their conversion interfaces (no reference added); none without the track.
    Krelthorn::ITempoTrack* getTempoTrackInterface() const noexcept;
    Krelthorn::ISignatureTrack* getSignatureTrackInterface() const noexcept;
    // Replace a track, taking over the caller's reference (none: no track). The old one
    // leaves the root and is released; the new one gets the root's length and this
    // root, and the root listens to its node.
    void setTempoTrack(MTempoTrackEvent* track);
    void setSignatureTrack(MSignatureTrackEvent* track);

    FRwLock& getDataLock() noexcept { return dataLock; }
    FLock& getLock() noexcept { return lock; }
    // Not referenced; none only while the destructor runs.
    MRootUpdater* getUpdater() const noexcept { return updater; }
    CmObject* getDocument() const noexcept { return document; }

    std::uint32_t getRootFlags() const noexcept { return rootFlags; }
    void setRootFlags(std::uint32_t bits, bool on) noexcept {
        rootFlags = on ? (rootFlags | bits) : (rootFlags & ~bits);
    }
    // True from construction until the first activation and during destruction: no
    // change report is queued then.
    bool isBuildingOrDestroying() const noexcept { return (getFlags() & kRootNotActivated) != 0; }
    bool isChanging() const noexcept { return (rootFlags & kRootChanging) != 0; }

    // Queues the node at the updater; false (nothing queued) without an updater or
    // while the root is being built or destroyed.
    bool noteNodeChanged(MDataNode* node, std::int32_t message);
    // Takes the node off the updater's queue.
    void forgetNode(MDataNode* node);
    // Drops everything queued, unannounced (the document does this when it closes).
    void clearUpdater();
    // The change bracket: false begins, true ends. Brackets do not nest: a second begin
    // and an end without a begin do nothing. The end sends the updater's deferred change
    // when nodes are queued.
    void setChanging(bool end);

    // --- the root as action target ---
    // "Idle" runs the updater's idle work (recorded macros are submitted). A message
    // carrying an object "Action" is run inside a change bracket: the action's object
    // "Command" gets the message and its answer is the answer (0 without a command);
    // after "Execute" and "SetPerformed" the updater's constraint test runs. Anything
    // else: 1.
    std::int32_t handleMessage(FMessage* message) override;
    // The project's undo and redo history; never none before the destructor.
    GActionProcessor* getActionProcessor() const noexcept { return actionProcessor; }

    // The macro that gathers edits made outside an explicit command. With a macro
    // waiting, it gets a new reference and is returned; else with `create` a new empty
    // one is made and kept (its first reference is the caller's); else none. Every
    // holder gives it back with releasePendingMacro.
    MMacroCommand* getPendingMacro(bool create);
    // Gives back a reference. When the last holder of the pending macro gives it back,
    // the root forgets it: an empty macro is released, a non-empty one goes (with that
    // reference) to the updater, which records it at the next idle pass.
    void releasePendingMacro(MMacroCommand* macro);

    // The identity of an event handed to other components: its key, a new one when the
    // event has none yet (1 for the first). 0 for no event. A new key is one above every
    // key ever given or read, so no key is reused.
    std::int32_t getEventId(MEvent* event);
    // The event with that key, none when absent; with `verify` also none when the event
    // is no longer in the tree under this root. Not referenced.
    MEvent* getEventById(std::int32_t key, bool verify);
    // Forgets the identities whose events are no longer in the tree (storing does this).
    void tidyEventIds();
    // Adds an identity read from a stored project (the map does not own the event);
    // false for no event.
    bool restoreEventId(std::int32_t key, MEvent* event);
    // Key and event, in map order.
    const std::vector<std::pair<std::int32_t, MEvent*>>& getEventIds() const noexcept {
        return eventIds;
    }

    // Components that add edits to an action's undo step; not owned, UI thread.
    void addEditListener(IProjectEditListener* listener);
    void removeEditListener(IProjectEditListener* listener);
    const std::vector<IProjectEditListener*>& getEditListeners() const noexcept {
        return editListeners;
    }

    // --- virtual groups: createVirtualGroup, addVirtualGroup and removeVirtualGroup are
    // the group's, told this root ---
    // The listed virtual group that has the event as a member; none.
    MVirtualGroupEvent* findVirtualGroupOf(const MEvent* event) const { return findVirtualGroup(event); }

    // --- track-wide operations (mrootoperations.cpp) ---
    // Track attributes the mixer numbering reads.
    static constexpr std::uint32_t kTrackGroupId = mEventAttributeId("TLID");   // group 0..9
    static constexpr std::uint32_t kTrackHiddenId = mEventAttributeId("THid");  // hidden when >= 1
    // pasteRange: only selected targets take a transfer track, and no track is made.
    static constexpr std::uint32_t kPasteSelectedTargetsOnly = 0x1000;
    // Added to the flags of a paste into a track the paste has just made.
    static constexpr std::uint32_t kPasteIntoNewTrack = 0x80;
    // The seconds added behind the content when the project grows to it.
    static constexpr double kContentMargin = 10.0;

    using MEvent::collectEvents;
    // Appends the tracks that belong to the project without lying in its track list: the
    // tempo track, then the signature track (each when present). The container takes
    // them as its ownership mode says.
    void collectGlobalTracks(CmContainer& list);
    // Walks the track list (every track, its events and automation), then, unless the
    // walk stopped, with `withGlobalTracks` each global track. The walk stops at the
    // first event the filter accepts, which is returned (borrowed); a filter that gathers
    // what it sees answers false and sees everything. With `withContexts` the walk
    // carries a context from a root context down. None when nothing stopped the walk.
    MEvent* collectEvents(MEventFilter* filter, bool withContexts, bool withGlobalTracks);
    // The latest global end (the start of point events) of the events of every track,
    // folders entered; -infinity for a project without events.
    double getContentEnd();
    // When the content reaches beyond the project's length, the length becomes its end
    // plus kContentMargin. Whether the length changed.
    bool extendToContent();
    // The track's name followed by " %02d", counting up from one more than the number of
    // events of its class in the project until no such event bears the name (default
    // compare mode). Project-wide tracks (the marker track among them) keep their names.
    void makeUniqueTrackName(MTrackEvent* track);
    // An edit context (one reference for the caller) whose event is the given one: its
    // first live edit context, else one built along the containers down from a root
    // context (a track outside any list gets root > track). None for no event, an event
    // without a node of its own, or one whose chain of containers does not reach a root.
    MEditContext* getContext(MEvent* event);
    // The live edit context of the node, else getContext of its first referring event.
    MEditContext* getNodeContext(MDataNode* node);
    // Takes the events (and everything below them) out of the project for good, outside
    // the undo history: the recorded actions that touch them or their nodes are dropped
    // first, so that undo and redo never reach them. Then the pending change
    // notifications and posted messages are delivered (kRootRemovingNodes set meanwhile).
    void removeNodes(const CmContainer& events);
    // Numbers the mixer channels of the visible tracks with a device-side record from 1,
    // by track group ('TLID', 9 down to 0) when the root settings list more than one
    // entry, else in track order. Automation, project-wide and hidden tracks are passed
    // over. Answers the number after the last one given.
    std::int32_t renumberMixerChannels();
    // A transfer matrix (one reference for the caller) with one transfer track per track
    // (global tracks first) of the range start..end (global seconds), marked as a range
    // copy; none when there is no track.
    MTransferMatrix* copyRange(double start, double end, std::uint32_t flags, std::int32_t value);
    // Pastes the matrix at the position (global seconds): track by track when the tracks
    // still match the matrix, else by class and name (making tracks the project lacks),
    // else in order. The commands go into `edit` when given (the caller submits it),
    // otherwise they are submitted here as one undo step. True.
    bool pasteRange(MMacroCommand* edit, MTransferMatrix* matrix, double position,
                    std::uint32_t flags, std::int32_t value);

    // This root is the project manager's active root.
    bool isActiveRoot() const;
    // Installed by the project manager (not owned); none: no root is active.
    static void setActiveRootSource(IActiveRootSource* source) noexcept;
    static IActiveRootSource* getActiveRootSource() noexcept;

private:
    // What both constructors do after the group part.
    void setUp();
    // Starts or stops listening to a global track's node (kept with a reference).
    void watchNode(MDataNode*& watched, MDataNode* node);
    // Puts the track (taking over the caller's reference) in the slot in place of the old
    // one, which leaves the project, and listens to the new one's node.
    template <class Track>
    void replaceGlobalTrack(Track*& slot, MDataNode*& watched, Track* track);
    // The forwarding of a tempo or signature node change (see update).
    void musicalTrackChanged(MDataNode* node, std::int32_t message, bool tempo);

    MTempoTrackEvent* tempoTrack = nullptr;          // one reference
    MSignatureTrackEvent* signatureTrack = nullptr;  // one reference
    MDataNode* tempoNode = nullptr;                  // listened to, one reference
    MDataNode* signatureNode = nullptr;              // listened to, one reference

    MRootUpdater* updater = nullptr;  // one reference
    GActionProcessor* actionProcessor = nullptr;  // one reference
    MMacroCommand* pendingMacro = nullptr;  // one reference, guarded by `lock`
    std::vector<std::pair<std::int32_t, MEvent*>> eventIds;  // events not owned
    std::int32_t highestEventId = 0;  // never handed out again
    std::vector<IProjectEditListener*> editListeners;  // not owned
    CmObject* document = nullptr;     // not owned
    std::uint32_t rootFlags = 0;
    FRwLock dataLock{"FRwLock"};
    FLock lock{"FLock"};
};
