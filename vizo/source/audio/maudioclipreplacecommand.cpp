#include "vizo/source/audio/maudioclipreplacecommand.h"

#include <algorithm>

#include "frame/source/base/cmcontainer.h"
#include "frame/source/graphed/gtree.h"
#include "vizo/source/audio/maudioevent.h"
#include "vizo/source/audio/paudioclip.h"
#include "vizo/source/audiofile/audiocluster.h"
#include "vizo/source/media/pmediadescriptor.h"
#include "vizo/source/media/ppool.h"
#include "vizo/source/project/maccessor.h"
#include "vizo/source/project/mcontext.h"
#include "vizo/source/project/mdatanode.h"
#include "vizo/source/project/meditcontext.h"
#include "vizo/source/project/minsertcommand.h"
#include "vizo/source/project/mroot.h"

CM_DEFINE_CLASS(MAudioClipReplaceCommand, MCommand);

namespace {

// The position of an entry among its parent's children; -1 when it has no parent.
std::int32_t macrChildIndex(const GTreeEntry* entry) {
    const GTreeEntry* parent = entry ? entry->getParentEntry() : nullptr;
    if (!parent) return -1;
    std::int32_t index = 0;
    for (const GTreeEntry* child = parent->firstChild(); child; child = child->nextSibling()) {
        if (child == entry) return index;
        ++index;
    }
    return -1;
}

}  // namespace

MAudioClipReplaceCommand::MAudioClipReplaceCommand(MAudioEvent* target, MDataNode* holder,
                                                   PAudioClip* newClip, bool fit)
    : event(target), node(holder), clip(newClip) {
    if (clip) clip->addRefCount();
    if (event) {
        offset = event->getOffset();
        length = event->getLength();
    }
    if (fit && event && clip && node && node->getRoot()) fitToClip();
}

MAudioClipReplaceCommand::MAudioClipReplaceCommand(const MAudioClipReplaceCommand& other)
    : MCommand(other), event(other.event), node(other.node), clip(other.clip),
      poolEntry(other.poolEntry), removedEntry(other.removedEntry), offset(other.offset),
      length(other.length) {
    if (clip) clip->addRefCount();
    if (removedEntry) removedEntry->addRefCount();
}

MAudioClipReplaceCommand::~MAudioClipReplaceCommand() {
    if (clip && (state == kStateNew || state == kStateUndone) && hasOption(kManagePool)) {
        const Krelthorn::uint32 status = clip->getStatus();
        const bool madeHere =
            (status & (PMediaDescriptor::kStatusRecorded | PMediaDescriptor::kStatusCreated)) != 0 &&
            (status & PMediaDescriptor::kStatusSaved) == 0;
        // A clip handed to the command may still be used elsewhere (another event, the
        // pool): its files are discarded only when nothing can reach it any more.
        const bool unused = clip->getUseCount() == 0 && clip->getReferrers().isEmpty() &&
                            clip->getPoolObject() == nullptr;
        if (madeHere && unused) {
            if (AudioCluster* cluster = clip->getCluster()) cluster->removeFile();
        }
    }
    if (state == kStateUndone) releaseAndClear(removedEntry);
    if (clip) {
        if (MRoot* root = clip->getRoot()) root->forgetNode(clip);
        releaseAndClear(clip);
    }
}

void MAudioClipReplaceCommand::collectAffected(CmContainer* nodes, CmContainer* events) {
    if (nodes) {
        if (node) nodes->add(node);
        if (clip) nodes->add(clip);
        if (event && event->getClip()) nodes->add(event->getClip());
    }
    if (events && event) events->add(event);
}

void MAudioClipReplaceCommand::fitToClip() {
    // The node's open editor's context when there is one, else a context of our own.
    CmRef<MContext> own;
    MContext* context = MEditContext::findContextOfNode(node);
    if (!context) {
        own.reset(MContext::createForNode(node));
        context = own.get();
    }
    if (!context) return;
    MEvent* made = event->copy(0);
    if (!made) return;
    CmRef<MEvent> copyHolder(made);
    auto* copy = static_cast<MAudioEvent*>(made);
    copy->setClip(clip);
    const double clipFrames = static_cast<double>(clip->getLengthFrames());
    const double start = context->eventStart(copy);
    const double end = context->eventEnd(copy);
    const double room = std::max(0.0, clipFrames - copy->getOffset());
    const double latestEnd = start + context->eventLengthToGlobal(copy, room);
    length = std::max(0.0, context->eventLengthFromGlobal(copy, std::min(end, latestEnd) - start));
    offset = std::min(copy->getOffset(), clipFrames);
}

void MAudioClipReplaceCommand::updatePool(PAudioClip* current) {
    PPool* pool = current->getPoolObject();
    if (!pool) return;
    if (state == kStateNew) {
        if (!clip) return;
        pool->assignClipVersion(clip);
        poolEntry = pool->findEntry(current);
        clip->setPool(pool);
        clip->addRefCount();  // the pool's
        if (!pool->insertMedia(clip, poolEntry)) clip->releaseCount();
    } else if (state == kStateUndone) {
        GTree* tree = pool->getTree();
        GTreeEntry* parent = poolEntry ? poolEntry->getParentEntry() : nullptr;
        if (!clip || !removedEntry || !poolEntry || !tree || !parent) return;
        clip->setPool(pool);
        // The list takes over the command's reference on success.
        if (tree->insertEntry(parent, removedEntry, macrChildIndex(poolEntry) + 1)) {
            removedEntry = nullptr;
            tree->changed(kCmChanged);
        }
    } else {
        // Undo: the current clip is the one the first execute put into the pool.
        if (GTree* tree = pool->getTree()) {
            if (GTreeEntry* entry = tree->findEntryByData(current)) {
                entry->addRefCount();
                if (tree->removeEntry(entry)) {
                    tree->changed(kCmChanged);
                    releaseAndClear(removedEntry);
                    removedEntry = entry;
                } else {
                    entry->releaseCount();
                }
            }
        }
        current->setPool(nullptr);
        current->setRoot(nullptr);
    }
}

void MAudioClipReplaceCommand::execute() {
    CmRef<MAccessor> access = mOpenWriteAccess(node);
    if (!event || !access) {
        setUndoable(false);
        return;
    }
    node->extendByEvent(event, true);

    // Held across setNode, which drops the event's own reference to it.
    CmRef<PAudioClip> previous = CmRef<PAudioClip>::share(event->getClip());
    const double previousOffset = event->getOffset();
    const double previousLength = event->getLength();
    if (PAudioClip* current = previous.get()) {
        if (clip) clip->setRoot(current->getRoot());
        if (hasOption(kManagePool)) updatePool(current);
    }

    event->setNode(clip);
    if (!hasOption(kKeepTimes)) {
        event->setOffset(offset);
        event->setLength(length);
    }
    node->extendByEvent(event, true);
    offset = previousOffset;
    length = previousLength;
    access.reset();

    if (previous) previous->removeUse(node);
    if (clip) clip->addUse(node);
    releaseAndClear(clip);
    clip = previous.detach();
}
