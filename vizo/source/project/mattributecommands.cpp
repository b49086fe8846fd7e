#include "vizo/source/project/mattributecommands.h"

#include "frame/source/base/cmcontainer.h"
#include "frame/source/gui/ucolor.h"
#include "vizo/source/project/maccessor.h"
#include "vizo/source/project/mdatanode.h"
#include "vizo/source/project/mevent.h"
#include "vizo/source/project/minsertcommand.h"

CM_DEFINE_CLASS(MPriorityCommand, MCommand);
CM_DEFINE_CLASS(MVerticalCommand, MCommand);
CM_DEFINE_CLASS(MMuteCommand, MCommand);
CM_DEFINE_CLASS(MEditLockCommand, MCommand);
CM_DEFINE_CLASS(MRenameCommand, MCommand);
CM_DEFINE_CLASS(MColorCommand, MCommand);
CM_DEFINE_CLASS(MSetNodeCommand, MCommand);

namespace {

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

// --- MEventAttributeCommand ---

void MEventAttributeCommand::collectAffected(CmContainer* nodes, CmContainer* events) {
    mCollectOne(nodes, events, container, event);
}

CmRef<MAccessor> MEventAttributeCommand::openWriteAccess() const {
    return mOpenWriteAccess(container);
}

CmRef<MAccessor> MEventAttributeCommand::openChange(bool contentChanged) {
    CmRef<MAccessor> access = openWriteAccess();
    if (!event || !access) {
        setUndoable(false);
        return {};
    }
    container->extendByEvent(event, contentChanged);
    return access;
}

void MEventAttributeCommand::exchangeInContainer(std::int32_t& value,
                                                 Krelthorn::int32 (MEvent::*get)(),
                                                 void (MEvent::*set)(Krelthorn::int32)) {
    if (!event || !container) {
        setUndoable(false);
        return;
    }
    const std::int32_t previous = (event->*get)();
    (event->*set)(value);
    container->extendByEvent(event, true);
    value = previous;
    container->changed(kCmChanged);
}

bool MEventAttributeCommand::hasSameTarget(const MCommand* newer) const noexcept {
    const auto* other = static_cast<const MEventAttributeCommand*>(newer);
    return other && other->event == event && other->container == container;
}

// --- MPriorityCommand ---

MPriorityCommand::MPriorityCommand(MEvent* target, MDataNode* holder, std::int32_t value) noexcept
    : MEventAttributeCommand(target, holder), priority(value) {}

void MPriorityCommand::execute() {
    exchangeInContainer(priority, &MEvent::getPriority, &MEvent::setPriority);
}

bool MPriorityCommand::uniteWith(MCommand* newer) { return hasSameTarget(newer); }

// --- MVerticalCommand ---

MVerticalCommand::MVerticalCommand(MEvent* target, MDataNode* holder, std::int32_t value) noexcept
    : MEventAttributeCommand(target, holder), vertical(value) {}

void MVerticalCommand::execute() {
    exchangeInContainer(vertical, &MEvent::getVertical, &MEvent::setVertical);
}

bool MVerticalCommand::uniteWith(MCommand* newer) { return hasSameTarget(newer); }

// --- MMuteCommand ---

MMuteCommand::MMuteCommand(MEvent* target, MDataNode* holder, bool state) noexcept
    : MEventAttributeCommand(target, holder), muted(state) {}

void MMuteCommand::execute() {
    const CmRef<MAccessor> access = openChange(true);
    if (!access) return;
    // The state found is what undo gives back; inverting the stored state instead would
    // unmute an event that was muted before a mute command.
    const bool previous = event->isMuted();
    event->setMuted(muted);
    muted = previous;
}

// --- MEditLockCommand ---

MEditLockCommand::MEditLockCommand(MEvent* target, MDataNode* holder, std::uint16_t mask) noexcept
    : MEventAttributeCommand(target, holder), locks(mask) {}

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

void MEditLockCommand::execute() {
    const CmRef<MAccessor> access = openChange(false);
    if (!access) return;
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
    : MEventAttributeCommand(target, holder), name(text ? text : "") {}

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
        access = openWriteAccess();
    }
    const char* current = event->getName();
    Krelthorn::String previous(current ? current : "");
    event->setName(name.getText());
    name = previous;
}

// --- MColorCommand ---

MColorCommand::MColorCommand(MEvent* target, std::int32_t index, MDataNode* holder) noexcept
    : MEventAttributeCommand(target, holder), colorIndex(index), rgb(0) {
    setOption(kByIndex, true);
    if (index < 0) setOption(kNoColor, true);
}

MColorCommand::MColorCommand(MEvent* target, const UColor& color, MDataNode* holder) noexcept
    : MEventAttributeCommand(target, holder), colorIndex(-1), rgb(color.getRGB()) {
    setOption(kByIndex, false);
}

void MColorCommand::execute() {
    if (!event) {
        setUndoable(false);
        return;
    }
    if (!container) container = event->getContainerNode();
    if (container) container->extendByEvent(event, false);
    const CmRef<MAccessor> access = openWriteAccess();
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

bool MColorCommand::uniteWith(MCommand* newer) { return hasSameTarget(newer); }

// --- MSetNodeCommand ---

MSetNodeCommand::MSetNodeCommand(MEvent* target, MDataNode* holder, MDataNode* content) noexcept
    : MEventAttributeCommand(target, holder), node(content) {
    if (node) node->addRefCount();
}

MSetNodeCommand::MSetNodeCommand(const MSetNodeCommand& other) noexcept
    : MEventAttributeCommand(other), node(other.node), movesUse(other.movesUse) {
    if (node) node->addRefCount();
}

MSetNodeCommand::~MSetNodeCommand() {
    if (node) node->releaseCount();
}

void MSetNodeCommand::collectAffected(CmContainer* nodes, CmContainer* events) {
    MEventAttributeCommand::collectAffected(nodes, events);
    if (nodes && node) nodes->add(node);
}

void MSetNodeCommand::execute() {
    if (!event) {
        setUndoable(false);
        return;
    }
    CmRef<MAccessor> access;
    if (container) {
        access = openChange(true);
        if (!access) return;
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
