#pragma once
// MRoot: the top of one project's tree. Its own data node holds the project's tracks
// (the track list); it owns the updater that gathers the changes of its nodes during an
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

#include "frame/source/base/flock.h"
#include "vizo/source/project/mevent.h"

class MDataNode;
class MRootUpdater;

class MRoot : public MEvent {
    CM_DECLARE_CLASS_COMMON(MRoot, MEvent)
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

    // --- MEvent ---
    void setStart(double newStart) override { start = newStart; }
    double getStart() const override { return start; }
    // Clamped to kMaxLength.
    void setLength(double newLength) override;
    double getLength() const override { return length; }
    // The track list. The root takes a reference of its own, becomes the node's owner
    // and gives it this root; the old node leaves the root and is released.
    bool setNode(MDataNode* node) override;
    MDataNode* getNode() const override { return trackList; }
    // The base activation (the own node activates); the first activation also lets
    // change reports through from now on.
    bool activate() override;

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

private:
    MDataNode* trackList = nullptr;  // one reference
    MRootUpdater* updater = nullptr;  // one reference
    CmObject* document = nullptr;     // not owned
    double start = 0.0;
    double length = 0.0;
    std::uint32_t rootFlags = 0;
    FRwLock dataLock{"FRwLock"};
    FLock lock{"FLock"};
};
