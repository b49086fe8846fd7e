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
// Threading: the UI thread, except `dataLock`, which readers on other threads take
// shared while they walk the tree, and `lock`.

#include <cstdint>
#include <utility>
#include <vector>

#include "frame/source/base/flock.h"
#include "vizo/source/project/mgroupevent.h"

class FMessage;
class GActionProcessor;
class MDataNode;
class MMacroCommand;
class MRoot;
class MRootUpdater;
class PProjectEdit;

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

    // The class registry's form: no track list until a reader sets one.
    MRoot();
    // A new project with an empty track list. The document is not owned and may be none.
    explicit MRoot(CmObject* document);
    MRoot(const MRoot&) = delete;
    MRoot& operator=(const MRoot&) = delete;
    // Drops the queued changes unannounced, leaves the updater and takes the tree out of
    // this root before anything is released.
    ~MRoot() override;

    // A copy would share the owned members (tree, updater, locks): none.
    CmObject* clone() const override { return nullptr; }

    // The flush when the sender is the updater; nothing for any other sender.
    void update(CmObject* sender, std::int32_t message) override;
    // The post-change step after every change notice of the root: the replace commands
    // of the change that ends regroup their virtual groups for good.
    void afterChanged() override;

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
    // The group's walk. The tempo, signature and marker tracks join it once the root
    // holds them.
    void forEachTrack(CmContainer& container, bool recurse, bool withAutomation) override;
    // rootFlags bit kRootRemovingNodes.
    bool isRemovingNodes() const override { return (rootFlags & kRootRemovingNodes) != 0; }

    // --- root ---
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

    // This root is the project manager's active root.
    bool isActiveRoot() const;
    // Installed by the project manager (not owned); none: no root is active.
    static void setActiveRootSource(IActiveRootSource* source) noexcept;
    static IActiveRootSource* getActiveRootSource() noexcept;

private:
    // What both constructors do after the group part.
    void setUp();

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
