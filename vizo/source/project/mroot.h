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
// tracks that count in musical time, before the root reports its own change. It also
// owns the marker track (named "Marker"), the working directory and, until their
// subsystems exist, the pool and fade settings exactly as a file stored them. It keeps
// the identities it handed out for events; the map holds no references, so it is tidied
// at every store and only takes stored identities whose events lie in the project.
//
// Components see the project through two faces of the root, Krelthorn::IProject2 (also
// answered for IProject) and Krelthorn::IProjectPrivate, kept as members: several of
// their operations share a name and arguments with the event's own ones but not the
// result. The project manager activates the active root and deactivates it again; in
// between the root is an idle client of the UI controller and hands its tracks, length
// and studio state to the transport, transport device and studio.
//
// Threading: the UI thread, except `dataLock`, which readers on other threads take
// shared while they walk the tree, and `lock`.

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "frame/source/base/flock.h"
#include "frame/source/base/fstring.h"
#include "vizo/source/project/iproject.h"
#include "vizo/source/project/mgroupevent.h"

class CmContainer;
class FAttributes;
class FMessage;
class FNPath;
class FStream;
class GAction;
class GActionProcessor;
class IProjectDocument;
class IProjectSetup;
class MDataNode;
class MEditContext;
class MEventFilter;
class MMacroCommand;
class MMarkerTrackEvent;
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
    // Class version of the binary form written. 6 stores the identity count and keys as
    // 32-bit values (5 and older stored 16 bits, so keys above 32767 wrapped).
    static constexpr std::uint16_t kClassVersion = 6;
    // The class name both archive forms carry for a root; readers take "MRoot" as well.
    static constexpr const char* kStoredClassName = "Root of Engine";
    // Storage mode bit (FArchiveFlags): the store leaves the identities out.
    static constexpr std::uint32_t kStoreWithoutEventIds = 0x80;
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

    // --- stored forms (mrootstorage.cpp) ---
    // Both writers first tell the storage listeners, then hold `dataLock` shared to the
    // end. The pool and the automatic fade settings are kept as they were read (their
    // subsystems are not part of the model yet) and written back unchanged in the
    // attribute form; the binary form cannot carry them and writes none.
    //
    // The group's members, then "Working Directory" and "Pool" (both left out under
    // FArchiveFlags::kPartialStore), "Tempo Track", "Signature Track", "Marker Track",
    // "Auto Fade Settings" and, unless kStoreWithoutEventIds is set, the tidied
    // identities as nested nodes ("ID", "Event") queued under "Event IDs". The group's
    // answer.
    bool storeAttributes(FAttributes& attributes) override;
    // The group's members (false ends the reading), then the members above; a missing
    // tempo, signature or marker track (an older file keeps "Marker Track" inside a node
    // "Marker") is replaced by a new default one, a missing working directory leaves the
    // root's as it is. Identities are kept only for events found in the project, the
    // first of a repeated key or event winning. Clears the modified bit, gives every
    // track this root and renumbers the mixer channels. True.
    bool restoreAttributes(FAttributes& attributes) override;
    // The group's form, then the working directory, the pool (none), the marker, tempo
    // and signature tracks, the fade settings (none) as objects, then the tidied
    // identities: a 32-bit count and per identity a 32-bit key and the event.
    bool writeBinary(FBinaryArchive& archive) override;
    // Class versions 1 to 6: after the group's form the items above, with the zoom
    // locations (versions up to 4) and a track list object (up to 3) read and dropped,
    // no fade settings in version 1, no identities in 1 and 2, and 16-bit count and keys
    // up to 5. False, with what was read kept, when the group's form fails, the tempo or
    // signature track is missing, an object read leaves an archive error, or the version
    // is unknown. An identity whose event fails to read (-97, -98) is skipped and the
    // error cleared; one of an unknown class or naming an event outside the project is
    // skipped. A stored null working directory or pool is taken as none.
    bool readBinary(FBinaryArchive& archive) override;

    // --- MEvent ---
    // Clamped to 0..kMaxLength, then stored through the group (which passes it on to the
    // tracks); the document gets update (root, 1) and, while this root is the active
    // one, the transport device the new project end. Nothing when the length is
    // unchanged or not a number. (mrootactivation.cpp)
    void setLength(double newLength) override;
    using MGroupEvent::setLength;
    // The track list. The root takes a reference of its own, becomes the node's owner
    // and gives it this root; the old node leaves the root and is released.
    bool setNode(MDataNode* node) override;
    // The root heads every context path (root > track > part); counted as a part it
    // would be handed to tracks as the part they play.
    bool isPart() const override { return false; }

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

    // --- members of the stored forms (mrootstorage.cpp) ---
    // The project's marker track (not referenced); none only for a root of the class
    // registry that no reader has filled.
    MMarkerTrackEvent* getMarkerTrack() const noexcept { return markerTrack; }
    // Replaces the marker track, taking over the caller's reference (none: no track).
    // The old one is released; unless it lies in a track list it leaves the root first.
    // The new one gets this root.
    void setMarkerTrack(MMarkerTrackEvent* track);
    // The project folder (not referenced); none until the document or a reader sets it.
    FNPath* getWorkingDirectory() const noexcept { return workingDirectory; }
    // The root keeps a reference of its own (none: no folder); the old one is released.
    void setWorkingDirectory(FNPath* path);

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
    // is no longer in the project (its track list or a global track). Not referenced.
    MEvent* getEventById(std::int32_t key, bool verify);
    // Forgets the identities whose events are no longer in the project (storing does
    // this).
    void tidyEventIds();
    // Adds an identity read from a stored project (the map does not own the event);
    // false, nothing added, for no event, key 0, a key or event the map has already,
    // or an event that is not in the project (it could be freed behind the map's back).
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
    // tempo track, the signature track, then the marker track unless it lies in a track
    // list (each when present). The container takes them as its ownership mode says.
    void collectGlobalTracks(CmContainer& list);
    // Walks the track list (every track, its events and automation), then, unless the
    // walk stopped, with `withGlobalTracks` each global track. The walk stops at the
    // first event the filter accepts, which is returned (borrowed); a filter that gathers
    // what it sees answers false and sees everything. With `withContexts` the walk
    // carries a context from a root context down. None when nothing stopped the walk.
    MEvent* collectEvents(MEventFilter* filter, bool withContexts, bool withGlobalTracks);
    // Runs a track action over every track of the project: the track list with contexts
    // from a root context down, then each global track. False when a track stopped the
    // walk (the remaining tracks, global ones included, are not visited).
    bool runTrackAction(class MTrackAction& action);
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

    // --- activation: studio state, name, set-up, modified state, interfaces
    // (mrootactivation.cpp) ---
    // The longest project file name, in characters.
    static constexpr std::size_t kMaxFileNameLength = 255;
    // While recording, the project grows to the position plus kRecordGrowth once the
    // position comes within kRecordHeadroom of its end (seconds).
    static constexpr double kRecordHeadroom = 30.0;
    static constexpr double kRecordGrowth = 330.0;
    // The answers without a project set-up.
    static constexpr double kDefaultSampleRate = 44100.0;
    static constexpr std::int32_t kDefaultRecordFormat = 16;

    // The project manager marks a root it removes before it deactivates it: closing
    // (kRootBeingRemoved) and no more change collection (kRootNotActivated). For good.
    void markBeingRemoved() noexcept { setFlagBits(kRootBeingRemoved | kRootNotActivated, true); }

    // IProject and IProject2 (one face), IProjectPrivate; everything else as the event.
    Krelthorn::tresult queryInterface(const Krelthorn::TUID iid, void** obj) override;
    // The faces themselves (no reference added).
    Krelthorn::IProject2* getProjectInterface() noexcept { return &projectFace; }
    Krelthorn::IProjectPrivate* getPrivateInterface() noexcept { return &privateFace; }

    // Called by the project manager when this root becomes the active one (after it has
    // told its listeners): transport device, set-up, studio state (the pending state of
    // an opened file once, else the snapshot of the last deactivation, else the
    // studio's defaults), the transport's tempo and signature tracks, the tracks'
    // "Before Activate", the own node, (first time only) the first use of the tree and
    // the deferred notifications, the studio's devices, the mixer numbering, the
    // project cursor, the idle pass and the document. The modified state is kept.
    // The studio's answer (true without pending state or snapshot, or without studio).
    bool activate() override;
    // The reverse when another root becomes active or this one is removed: the document,
    // the studio snapshot (not for a root being removed), the device settings of the
    // tracks, the marker track, the transport, the own node, the idle pass and the
    // studio's defaults. The modified state is kept. True.
    bool deactivate() override;

    // The name of the document's file, else the document's title, else the translated
    // "Untitled". The text stays valid until the next call.
    const char* getName() override;
    // Renames the project (see renameProject); a refusal is silent here.
    void setName(const char* text) override;
    using MEvent::setName;
    // Without a file the document's title becomes the text. With one, the file is
    // renamed in its folder: the text must be a plain file name (no separator, no "..",
    // no control character, at most kMaxFileNameLength characters), its extension
    // becomes the document type's, and an existing file of that name is never replaced.
    // True when done; false (nothing changed) when refused or the rename failed.
    bool renameProject(const char* text);
    // The rule renameProject applies to a file name.
    static bool isPlainFileName(const char* name);

    // The document's face for the root, none without a document or when the document
    // does not offer it. Not owned.
    IProjectDocument* getProjectDocument() const;
    // Set by the document right after it made the root; not owned (none: no set-up).
    void setProjectSetup(IProjectSetup* setup) noexcept { projectSetup = setup; }
    IProjectSetup* getProjectSetup() const noexcept { return projectSetup; }
    // The set-up's effective sample rate; kDefaultSampleRate without a set-up.
    double getSampleRate() const;
    // The set-up's nominal sample rate; kDefaultSampleRate without a set-up.
    double getNominalSampleRate() const;
    // The set-up's record format; kDefaultRecordFormat without a set-up.
    std::int32_t getRecordFormat() const;
    // The document's file, else the FNPath under the attribute 'PATH'; none. Borrowed.
    FNPath* getProjectPath();

    // The saved studio state with one reference for the caller: the snapshot of the last
    // deactivation, else (only while this root is the active one) a new node the studio
    // fills with its device state; none when there is no studio or it fails.
    FAttributes* getStudioSnapshot();
    // Replaces the snapshot, taking over the caller's reference (none: no snapshot).
    void setStudioSnapshot(FAttributes* attributes);
    // The studio state stored with an opened project file; the root takes the stream
    // over (it is deleted when replaced) and reads it from its start at the next
    // activation. Without a studio the state stays for a later activation.
    void setPendingStudioState(FStream* stream);
    bool hasPendingStudioState() const noexcept { return pendingStudioState != nullptr; }
    bool hasStudioSnapshot() const noexcept { return studioSnapshot != nullptr; }

    // Modified: the flag kRootModified, or the undo history moved away from the state
    // clearModified marked.
    bool isModified() const;
    void setModified() noexcept { setRootFlags(kRootModified, true); }
    // The current state of the undo history becomes the saved one; the flag is cleared.
    void clearModified();

    // Components told before the project is stored; not counted, UI thread. Adding one
    // twice lists it once.
    bool addStorageNotification(Krelthorn::IProjectStorageNotification* listener);
    bool removeStorageNotification(Krelthorn::IProjectStorageNotification* listener);
    const std::vector<Krelthorn::IProjectStorageNotification*>& getStorageListeners() const noexcept {
        return storageListeners;
    }
    // Tells every storage listener that the project is about to be stored (each with
    // this root's IProject2 face), in list order; a listener may leave meanwhile.
    void notifyAboutToStore();

    // A new track of the registered track class (category "Track Class") of that name,
    // made with this root as context: one reference for the caller; none when unknown or
    // the component is no event.
    MEvent* createTrack(const char* className);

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

    // --- stored forms (mrootstorage.cpp) ---
    // Appends the read identities (keys with borrowed events) whose events lie in the
    // project, skipping key 0 and repeated keys or events.
    void adoptEventIds(const std::vector<std::pair<std::int32_t, MEvent*>>& read);
    // The project-wide walk that finds the listed events (global tracks included).
    std::vector<MEvent*> findMappedEvents(const std::vector<std::pair<std::int32_t, MEvent*>>& map);
    // What both readers do last: modified bit cleared, this root handed to the root, the
    // global tracks (and, after a binary read, the virtual groups), mixer numbering.
    void finishRestore(bool withVirtualGroups);
    bool readEventIds(FBinaryArchive& archive, std::int32_t version);

    MTempoTrackEvent* tempoTrack = nullptr;          // one reference
    MSignatureTrackEvent* signatureTrack = nullptr;  // one reference
    MDataNode* tempoNode = nullptr;                  // listened to, one reference
    MDataNode* signatureNode = nullptr;              // listened to, one reference
    MMarkerTrackEvent* markerTrack = nullptr;        // one reference
    FNPath* workingDirectory = nullptr;              // one reference
    // The stored pool and automatic fade settings exactly as read (placeholders of the
    // attribute form), one reference each, written back unchanged; none for a new
    // project. They become the live objects once those subsystems exist.
    CmObject* pool = nullptr;
    CmObject* autoFadeSettings = nullptr;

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

    // --- activation (mrootactivation.cpp) ---
    // Krelthorn::IProject2 over the root; counts and queries go to the root.
    class ProjectFace final : public Krelthorn::IProject2 {
    public:
        explicit ProjectFace(MRoot& owner) noexcept : root(owner) {}
        ProjectFace(const ProjectFace&) = delete;
        ProjectFace& operator=(const ProjectFace&) = delete;
        ~ProjectFace() = default;

        Krelthorn::tresult queryInterface(const Krelthorn::TUID iid, void** obj) override {
            return root.queryInterface(iid, obj);
        }
        Krelthorn::uint32 addRef() override { return root.addRefCount(); }
        Krelthorn::uint32 release() override { return root.releaseCount(); }

        double getLength() override;
        Krelthorn::tresult setLength(double seconds) override;
        Krelthorn::tresult updateLength() override;
        Krelthorn::tresult setName(const char* name) override;
        float getSampleRate() override;
        Krelthorn::int32 getRecordFormat() override;
        Krelthorn::IHostPath* getWorkingDirectory() override;
        Krelthorn::IHostPath* getProjectPath() override;
        Krelthorn::FUnknown* getPool() override;
        Krelthorn::IMarkerTrack* getMarkerTrack() override;
        Krelthorn::ITempoTrack* getTempoTrack() override;
        Krelthorn::ISignatureTrack* getSignatureTrack() override;
        Krelthorn::FUnknown* getWindow() override;
        Krelthorn::IProjectContext* getContext(Krelthorn::FUnknown* object) override;
        Krelthorn::FUnknown* createTrack(const char* className) override;
        Krelthorn::tresult isClosing() override;
        Krelthorn::tresult addStorageNotification(Krelthorn::IProjectStorageNotification* listener) override;
        Krelthorn::tresult removeStorageNotification(Krelthorn::IProjectStorageNotification* listener) override;
        Krelthorn::tresult isModified() override;
        Krelthorn::tresult setModified() override;
        Krelthorn::tresult clearModified() override;

    private:
        MRoot& root;
    };

    // Krelthorn::IProjectPrivate over the root.
    class PrivateFace final : public Krelthorn::IProjectPrivate {
    public:
        explicit PrivateFace(MRoot& owner) noexcept : root(owner) {}
        PrivateFace(const PrivateFace&) = delete;
        PrivateFace& operator=(const PrivateFace&) = delete;
        ~PrivateFace() = default;

        Krelthorn::tresult queryInterface(const Krelthorn::TUID iid, void** obj) override {
            return root.queryInterface(iid, obj);
        }
        Krelthorn::uint32 addRef() override { return root.addRefCount(); }
        Krelthorn::uint32 release() override { return root.releaseCount(); }

        Krelthorn::tresult getDocumentPath(Krelthorn::IStringResult* receiver) override;
        Krelthorn::tresult isActivating() override;

    private:
        MRoot& root;
    };

    // What the destructor releases of the members below (it also leaves the idle pass).
    void releaseActivationState();
    // The studio part of activate (step 4): the pending state, else the snapshot, else
    // the studio's defaults.
    bool restoreStudioState();
    // "Idle" while recording: grows the project ahead of the recording position.
    void growWhileRecording();

    ProjectFace projectFace{*this};
    PrivateFace privateFace{*this};
    IProjectSetup* projectSetup = nullptr;   // not owned
    // The undo position at the last clearModified: the top undoable action then (kept
    // with a reference, so that its address cannot come back for another action), none
    // for an empty history.
    std::int64_t cleanMark = 0;
    GAction* cleanAction = nullptr;          // one reference
    FStream* pendingStudioState = nullptr;   // owned
    FAttributes* studioSnapshot = nullptr;   // one reference
    std::vector<Krelthorn::IProjectStorageNotification*> storageListeners;  // not counted
    FString nameText;                        // what getName answered last
    bool idleClient = false;                 // registered with the UI controller
};
