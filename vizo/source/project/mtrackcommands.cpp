#include "vizo/source/project/mtrackcommands.h"

#include "frame/source/base/cmcontainer.h"
#include "frame/source/base/fmessage.h"
#include "frame/source/base/fmessenger.h"
#include "frame/source/base/fstring.h"
#include "vizo/source/project/mdatanode.h"
#include "vizo/source/project/minsertcommand.h"
#include "vizo/source/project/mroot.h"
#include "vizo/source/project/mtrackevent.h"
#include "vizo/source/project/mtracklist.h"

CM_DEFINE_CLASS(MInsertTrackCommand, MCommand);
CM_DEFINE_CLASS(MRemoveTrackCommand, MCommand);
CM_DEFINE_CLASS(MMoveTrackCommand, MCommand);

namespace {

// The write accessor of a track list for one change; none when the node grants no
// write access or its accessor is of another kind (`refused` then tells which).
// Released at the end of the scope, which publishes the list's changes.
class MTrkListAccess {
public:
    explicit MTrkListAccess(MDataNode* node) {
        MAccessor* accessor = node ? node->createAccessor(MAccessor::kWrite) : nullptr;
        if (!accessor) return;
        if (accessor->isA("MTrackListAccessor")) {
            list = static_cast<MTrackListAccessor*>(accessor);
        } else {
            wrongKind = true;
            accessor->releaseCount();
        }
    }
    MTrkListAccess(const MTrkListAccess&) = delete;
    MTrkListAccess& operator=(const MTrkListAccess&) = delete;
    ~MTrkListAccess() {
        if (list) list->releaseCount();
    }

    MTrackListAccessor* get() const noexcept { return list; }
    bool isWrongKind() const noexcept { return wrongKind; }

private:
    MTrackListAccessor* list = nullptr;
    bool wrongKind = false;
};

// Before the track at `position`, at the end when there is none there.
bool mTrkInsertAt(MTrackListAccessor& access, MTrackEvent* track, std::int32_t position) {
    MEvent* before = position >= 0 ? access.at(position) : nullptr;
    return before ? access.insertBefore(before, track) : access.append(track);
}

void mTrkMarkRootNode(const MDataNode* container) {
    MRoot* root = container ? container->getRoot() : nullptr;
    if (MDataNode* rootNode = root ? root->getNode() : nullptr)
        rootNode->addChangeFlags(MDataNode::kChangeEvents);
}

// A track that (re)enters a list of the active project becomes active, and its state
// is refreshed later on the UI thread.
void mTrkActivate(MTrackEvent* track, MDataNode* container) {
    if (!mInActiveProject(container)) return;
    track->activate();
    if (FMessenger* messenger = gMessenger)
        messenger->post(static_cast<Krelthorn::FUnknown*>(static_cast<CmObject*>(track)),
                        new FMessage(MInsertTrackCommand::kMsgUpdateState), false);
}

void mTrkLeave(MTrackEvent* track, MDataNode* container) {
    track->detachFrom(container);
    if (mInActiveProject(container)) track->deactivate();
}

// Whether the node lies inside the track's own contents (or is its node): moving a
// folder track there would make the tree cyclic.
bool mTrkIsInside(const MDataNode* node, const MTrackEvent* track) {
    for (std::int32_t depth = 0; node && depth <= MDataNode::kMaxUseDepth; ++depth) {
        if (node == track->getNode()) return true;
        MEvent* owner = node->getPrimaryReferrer();
        if (!owner) return false;
        if (owner == track) return true;
        node = owner->getContainerNode();
    }
    return node != nullptr;  // deeper than any sound tree: refuse
}

}  // namespace

// --- MInsertTrackCommand ---

MInsertTrackCommand::MInsertTrackCommand(MTrackEvent* insertedTrack, MDataNode* trackList,
                                         std::int32_t at) noexcept
    : track(insertedTrack), container(trackList), position(at) {}

MInsertTrackCommand::MInsertTrackCommand(const MInsertTrackCommand& other)
    : MCommand(other),
      track(other.track),
      container(other.container),
      position(other.position),
      inProject(other.inProject) {
    if (track && holdsTrack()) track->addRefCount();
}

MInsertTrackCommand::~MInsertTrackCommand() {
    if (track && holdsTrack()) track->releaseCount();
}

void MInsertTrackCommand::collectAffected(CmContainer* nodes, CmContainer* events) {
    mCollectOne(nodes, events, container, track);
}

void MInsertTrackCommand::execute() {
    if (inProject) return;  // already executed: a second run would insert it twice
    if (!track || !container || track->getContainerNode()) {
        setUndoable(false);
        return;
    }
    {
        MTrkListAccess access(container);
        if (!access.get()) {
            setUndoable(false);
            // A node that is no track list cannot take tracks: the macro is void.
            if (access.isWrongKind()) setOption(kAbortMacro, true);
            return;
        }
        if (hasOption(kUniqueName)) {
            setOption(kUniqueName, false);
            if (MRoot* root = container->getRoot()) root->makeUniqueTrackName(track);
        }
        if (!mTrkInsertAt(*access.get(), track, position)) {
            setUndoable(false);
            return;
        }
    }
    inProject = true;
    // Mixer channel numbering belongs to the root and follows once the root offers it.
    mTrkActivate(track, container);
    track->attachTo(container);
}

void MInsertTrackCommand::undo() {
    if (!track || !container || !inProject) return;
    MTrkListAccess access(container);
    // Nothing is told to the track unless the list can really give it back.
    if (!access.get() || !access.get()->contains(track)) return;
    mTrkLeave(track, container);
    if (access.get()->remove(track)) inProject = false;
}

// --- MRemoveTrackCommand ---

MRemoveTrackCommand::MRemoveTrackCommand(MTrackEvent* removedTrack, MDataNode* trackList) noexcept
    : track(removedTrack), container(trackList) {}

MRemoveTrackCommand::MRemoveTrackCommand(const MRemoveTrackCommand& other)
    : MCommand(other),
      track(other.track),
      container(other.container),
      position(other.position),
      removed(other.removed) {
    if (track && holdsTrack()) track->addRefCount();
}

MRemoveTrackCommand::~MRemoveTrackCommand() {
    if (track && holdsTrack()) track->releaseCount();
}

void MRemoveTrackCommand::collectAffected(CmContainer* nodes, CmContainer* events) {
    mCollectOne(nodes, events, container, track);
}

void MRemoveTrackCommand::execute() {
    // A no-op neither enters the history nor owns what it never took.
    auto nothingDone = [this] {
        setOption(kOwnsEvent, false);
        setUndoable(false);
    };
    if (removed) return;  // already executed: the command holds the track
    if (!track || !container) {
        nothingDone();
        return;
    }
    MTrkListAccess access(container);
    const std::int32_t index = access.get() ? access.get()->indexOf(track) : -1;
    if (index < 0) {
        nothingDone();
        return;
    }
    mTrkLeave(track, container);
    mTrkMarkRootNode(container);
    if (!access.get()->remove(track)) {
        // The list would not give it up after all: tell the track it stays.
        track->attachTo(container);
        if (mInActiveProject(container)) track->activate();
        nothingDone();
        return;
    }
    position = index;
    removed = true;
}

void MRemoveTrackCommand::undo() {
    if (!track || !container || !removed) return;
    {
        MTrkListAccess access(container);
        if (!access.get() || !mTrkInsertAt(*access.get(), track, position)) return;
    }
    removed = false;
    mTrkMarkRootNode(container);
    mTrkActivate(track, container);
    track->attachTo(container);
}

// --- MMoveTrackCommand ---

MMoveTrackCommand::MMoveTrackCommand(MTrackEvent* movedTrack, MDataNode* destinationNode,
                                     std::int32_t at) noexcept
    : track(movedTrack), destination(destinationNode), position(at) {}

void MMoveTrackCommand::collectAffected(CmContainer* nodes, CmContainer* events) {
    mCollectOne(nodes, events, destination, track);
}

void MMoveTrackCommand::execute() {
    MDataNode* source = track ? track->getContainerNode() : nullptr;
    if (!source || !destination || mTrkIsInside(destination, track)) {
        setUndoable(false);
        return;
    }
    const bool sameList = source == destination;
    MTrkListAccess sourceAccess(source);
    // The writer may lock again: a second write accessor of the same root is safe.
    MTrkListAccess otherAccess(sameList ? nullptr : destination);
    MTrackListAccessor* from = sourceAccess.get();
    MTrackListAccessor* to = sameList ? from : otherAccess.get();
    const std::int32_t index = from ? from->indexOf(track) : -1;
    if (!to || index < 0) {
        setUndoable(false);
        return;
    }
    // The list's reference passes through the command's hands for the move.
    if (!from->remove(track)) {
        setUndoable(false);
        return;
    }
    if (!mTrkInsertAt(*to, track, position)) {
        // Put it back where it was rather than lose it.
        mTrkInsertAt(*from, track, index);
        setUndoable(false);
        return;
    }
    source->addChangeFlags(MDataNode::kChangeEvents);
    if (!sameList) destination->addChangeFlags(MDataNode::kChangeEvents);
    mTrkMarkRootNode(source);
    destination = source;
    position = index;
}
