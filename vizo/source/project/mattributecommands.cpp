#include "vizo/source/project/mattributecommands.h"

#include "frame/source/base/cmcontainer.h"
#include "frame/source/gui/ucolor.h"
#include "vizo/source/project/maccessor.h"
#include "vizo/source/project/mdatanode.h"
#include "vizo/source/project/mevent.h"

CM_DEFINE_CLASS(MPriorityCommand, MCommand);
CM_DEFINE_CLASS(MVerticalCommand, MCommand);
CM_DEFINE_CLASS(MMuteCommand, MCommand);
CM_DEFINE_CLASS(MEditLockCommand, MCommand);
CM_DEFINE_CLASS(MRenameCommand, MCommand);
CM_DEFINE_CLASS(MColorCommand, MCommand);
CM_DEFINE_CLASS(MSetNodeCommand, MCommand);

namespace {

// The container's write accessor for one change; released at the end of the scope,
// which publishes the node's changes. Null container or no storage: none.
class MAttrWriteAccess {
public:
    explicit MAttrWriteAccess(MDataNode* container)
        : accessor(container ? container->createAccessor(MAccessor::kWrite) : nullptr) {}
    MAttrWriteAccess(const MAttrWriteAccess&) = delete;
    MAttrWriteAccess& operator=(const MAttrWriteAccess&) = delete;
    ~MAttrWriteAccess() {
        if (accessor) accessor->releaseCount();
    }

    explicit operator bool() const noexcept { return accessor != nullptr; }

private:
    MAccessor* accessor;
};


void mAttrCollect(CmContainer* nodes, CmContainer* events, MDataNode* container, MEvent* event) {
    if (nodes && container) nodes->add(container);
    if (events && event) events->add(event);
}

// Marks every child of the node, and of the children's nodes, changed in its container
// so that the whole content is drawn again. Stops at the nesting depth that the use
// counting refuses as well, so a node that contains itself ends the walk.
void mAttrMarkChildren(MDataNode* node, std::int32_t depth) {
    if (!node || depth >= MDataNode::kMaxUseDepth) return;
    CmRef<MAccessor> children(node->createAccessor(MAccessor::kRead));
    if (!children) return;
    children->first();
    while (MEvent* child = children->next()) {
        node->extendByEvent(child, false);
        mAttrMarkChildren(child->getNode(), depth + 1);
    }
}

}  // namespace

// --- MPriorityCommand ---

MPriorityCommand::MPriorityCommand(MEvent* target, MDataNode* holder, std::int32_t value) noexcept
    : event(target), container(holder), priority(value) {}

void MPriorityCommand::collectAffected(CmContainer* nodes, CmContainer* events) {
    mAttrCollect(nodes, events, container, event);
}

void MPriorityCommand::execute() {
    if (!event || !container) {
        setUndoable(false);
        return;
    }
    const std::int32_t previous = event->getPriority();
    event->setPriority(priority);
    container->extendByEvent(event, true);
    priority = previous;
    container->changed(kCmChanged);
}

bool MPriorityCommand::uniteWith(MCommand* newer) {
    const auto* other = static_cast<const MPriorityCommand*>(newer);
    return other && other->event == event && other->container == container;
}

// --- MVerticalCommand ---

MVerticalCommand::MVerticalCommand(MEvent* target, MDataNode* holder, std::int32_t value) noexcept
    : event(target), container(holder), vertical(value) {}

void MVerticalCommand::collectAffected(CmContainer* nodes, CmContainer* events) {
    mAttrCollect(nodes, events, container, event);
}

void MVerticalCommand::execute() {
    if (!event || !container) {
        setUndoable(false);
        return;
    }
    const std::int32_t previous = event->getVertical();
    event->setVertical(vertical);
    container->extendByEvent(event, true);
    vertical = previous;
    container->changed(kCmChanged);
}

bool MVerticalCommand::uniteWith(MCommand* newer) {
    const auto* other = static_cast<const MVerticalCommand*>(newer);
    return other && other->event == event && other->container == container;
}

// --- MMuteCommand ---

MMuteCommand::MMuteCommand(MEvent* target, MDataNode* holder, bool state) noexcept
    : event(target), container(holder), muted(state) {}

void MMuteCommand::collectAffected(CmContainer* nodes, CmContainer* events) {
    mAttrCollect(nodes, events, container, event);
}

void MMuteCommand::execute() {
    MAttrWriteAccess access(container);
    if (!event || !access) {
        setUndoable(false);
        return;
    }
    container->extendByEvent(event, true);
    // The state found is what undo gives back; inverting the stored state instead would
    // unmute an event that was muted before a mute command.
    const bool previous = event->isMuted();
    event->setMuted(muted);
    muted = previous;
}

// --- MEditLockCommand ---

MEditLockCommand::MEditLockCommand(MEvent* target, MDataNode* holder, std::uint16_t mask) noexcept
    : event(target), container(holder), locks(mask) {}

std::uint16_t MEditLockCommand::locksOf(std::uint32_t eventFlags) noexcept {
    std::uint16_t mask = 0;
    if (eventFlags & MEvent::kPositionLocked) mask |= kLockPosition;
    if (eventFlags & MEvent::kSizeLocked) mask |= kLockSize;
    if (eventFlags & MEvent::kEditsLocked) mask |= kLockEdits;
    return mask;
}

std::uint32_t MEditLockCommand::flagsOf(std::uint16_t mask) noexcept {
    std::uint32_t bits = 0;
    if (mask & kLockPosition) bits |= MEvent::kPositionLocked;
    if (mask & kLockSize) bits |= MEvent::kSizeLocked;
    if (mask & kLockEdits) bits |= MEvent::kEditsLocked;
    return bits;
}

void MEditLockCommand::collectAffected(CmContainer* nodes, CmContainer* events) {
    mAttrCollect(nodes, events, container, event);
}

void MEditLockCommand::execute() {
    MAttrWriteAccess access(container);
    if (!event || !access) {
        setUndoable(false);
        return;
    }
    container->extendByEvent(event, false);
    const std::uint16_t current = locksOf(event->getFlags());
    if (current == locks) {
        setUndoable(false);  // nothing to undo
        return;
    }
    const std::uint32_t wanted = flagsOf(locks);
    event->setLockFlags(wanted);
    locks = current;
}

// --- MRenameCommand ---

MRenameCommand::MRenameCommand(MEvent* target, const char* text, MDataNode* holder)
    : event(target), container(holder), name(text ? text : "") {}

void MRenameCommand::collectAffected(CmContainer* nodes, CmContainer* events) {
    mAttrCollect(nodes, events, container, event);
}

void MRenameCommand::execute() {
    if (!event) {
        setUndoable(false);
        return;
    }
    // A leaf event keeps its name itself: its container records the change. An event
    // with a node names the node, which reports the change on its own.
    CmRef<MAccessor> access;
    if (!event->getNode() && container) {
        container->extendByEvent(event, false);
        access.reset(container->createAccessor(MAccessor::kWrite));
    }
    const char* current = event->getName();
    Krelthorn::String previous(current ? current : "");
    event->setName(name.getText());
    name = previous;
}

// --- MColorCommand ---

MColorCommand::MColorCommand(MEvent* target, std::int32_t index, MDataNode* holder) noexcept
    : event(target), container(holder), colorIndex(index), rgb(0) {
    setOption(kByIndex, true);
    if (index < 0) setOption(kNoColor, true);
}

MColorCommand::MColorCommand(MEvent* target, const UColor& color, MDataNode* holder) noexcept
    : event(target), container(holder), colorIndex(-1), rgb(color.getRGB()) {
    setOption(kByIndex, false);
}

void MColorCommand::collectAffected(CmContainer* nodes, CmContainer* events) {
    mAttrCollect(nodes, events, container, event);
}

void MColorCommand::execute() {
    if (!event) {
        setUndoable(false);
        return;
    }
    if (!container) container = event->getContainerNode();
    CmRef<MAccessor> access;
    if (container) {
        container->extendByEvent(event, false);
        access.reset(container->createAccessor(MAccessor::kWrite));
    }
    mAttrMarkChildren(event->getNode(), 0);

    const bool hadIndex = event->hasAttributeById(MEvent::kPaletteId);
    const bool hadColor = event->hasAttributeById(MEvent::kColorId);
    const auto foundIndex =
        hadIndex ? static_cast<std::int32_t>(event->intAttributeById(MEvent::kPaletteId)) : -1;
    const auto foundColor =
        hadColor ? static_cast<std::int32_t>(event->intAttributeById(MEvent::kColorId)) : 0;

    if (hasOption(kNoColor)) {
        event->removeAttributeById(MEvent::kPaletteId);
        event->removeAttributeById(MEvent::kColorId);
    } else if (hasOption(kByIndex)) {
        event->setIntIdAttribute(MEvent::kPaletteId, colorIndex);
        event->removeAttributeById(MEvent::kColorId);
    } else {
        event->setIntIdAttribute(MEvent::kColorId, rgb);
        event->removeAttributeById(MEvent::kPaletteId);
    }

    colorIndex = foundIndex;
    rgb = foundColor;
    setOption(kByIndex, hadIndex);
    setOption(kNoColor, !hadIndex && !hadColor);
}

bool MColorCommand::uniteWith(MCommand* newer) {
    const auto* other = static_cast<const MColorCommand*>(newer);
    return other && other->event == event && other->container == container;
}

// --- MSetNodeCommand ---

MSetNodeCommand::MSetNodeCommand(MEvent* target, MDataNode* holder, MDataNode* content) noexcept
    : event(target), container(holder), node(content) {
    if (node) node->addRefCount();
}

MSetNodeCommand::MSetNodeCommand(const MSetNodeCommand& other) noexcept
    : MCommand(other), event(other.event), container(other.container), node(other.node),
      movesUse(other.movesUse) {
    if (node) node->addRefCount();
}

MSetNodeCommand::~MSetNodeCommand() {
    if (node) node->releaseCount();
}

void MSetNodeCommand::collectAffected(CmContainer* nodes, CmContainer* events) {
    mAttrCollect(nodes, events, container, event);
    if (nodes && node) nodes->add(node);
}

void MSetNodeCommand::execute() {
    if (!event) {
        setUndoable(false);
        return;
    }
    CmRef<MAccessor> access;
    if (container) {
        access.reset(container->createAccessor(MAccessor::kWrite));
        if (!access) {
            setUndoable(false);
            return;
        }
        container->extendByEvent(event, true);
    }

    // Held across setNode, which drops the event's own reference to it.
    CmRef<MDataNode> old = CmRef<MDataNode>::share(event->getNode());
    if (old.get() == node) {
        setUndoable(false);  // nothing to exchange
        return;
    }
    const bool first = state == kStateNew;
    // A container-less event's node is reached from the top only when it had a use.
    if (first && !container) movesUse = old && old->getUseCount() > 0;
    if (old && movesUse) old->removeUse(container);

    if (!event->setNode(node) || event->getNode() != node) {
        // The event keeps its node: give it its use back and record nothing.
        if (old && movesUse) old->addUse(container);
        setUndoable(false);
        return;
    }
    if (first && old && node && old->getRoot() != node->getRoot()) event->setRoot(old->getRoot());
    if (node && movesUse) node->addUse(container);

    // The command's reference now goes to the node it took away.
    if (node) node->releaseCount();
    node = old.detach();
}
