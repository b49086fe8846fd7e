#include "vizo/source/project/mvirtualgroupcommands.h"

#include "frame/source/base/cmcontainer.h"
#include "vizo/source/project/maccessor.h"
#include "vizo/source/project/mdatanode.h"
#include "vizo/source/project/mroot.h"
#include "vizo/source/project/mvirtualgroup.h"

CM_DEFINE_CLASS(MVGroupCreateCommand, MCommand);
CM_DEFINE_CLASS(MVGroupRemoveCommand, MCommand);

namespace {

// Every member of the group, then the group, into the event list.
void vgcCollectGroup(MVirtualGroupEvent* group, CmContainer* events) {
    if (!events || !group) return;
    CmRef<MAccessor> walk(group->newChildAccessor(MAccessor::kRead));
    if (walk) {
        walk->first();
        while (MEvent* member = walk->next())
            events->add(member);
    }
    events->add(group);
}

}  // namespace

void touchVirtualGroupMembers(MVirtualGroupEvent* group) {
    if (!group) return;
    CmRef<MAccessor> walk(group->newChildAccessor(MAccessor::kRead));
    if (!walk) return;
    walk->first();
    while (MEvent* member = walk->next()) {
        MDataNode* container = member->getContainerNode();
        if (!container) continue;
        container->extendByEvent(member, false);
        container->changed(kCmChanged);
    }
}

// --- MVGroupCreateCommand ---

MVGroupCreateCommand::MVGroupCreateCommand() noexcept : MVGroupCreateCommand(nullptr) {}

MVGroupCreateCommand::MVGroupCreateCommand(MRoot* target) noexcept : root(target) {}

MVGroupCreateCommand::MVGroupCreateCommand(const MVGroupCreateCommand& other)
    : MCommand(other), members(other.members), root(other.root), group(other.group), owned(other.owned) {
    if (owned) group->addRefCount();
}

MVGroupCreateCommand::~MVGroupCreateCommand() {
    if (owned) group->releaseCount();
}

void MVGroupCreateCommand::addMember(MEvent* event) {
    if (event && !members.contains(event)) members.append(event);
}

void MVGroupCreateCommand::collectAffected(CmContainer* /*nodes*/, CmContainer* events) {
    vgcCollectGroup(group, events);
}

void MVGroupCreateCommand::execute() {
    if (group) {
        // Redo: the group made the first time goes back, its reference to the list.
        if (owned && root && root->addVirtualGroup(group)) owned = false;
        touchVirtualGroupMembers(group);
        return;
    }
    if (!root || members.getCount() == 0) {
        setUndoable(false);
        return;
    }
    MVirtualGroupEvent* made = root->createVirtualGroup(nullptr);
    if (!made) {
        setUndoable(false);
        return;
    }
    MDataNode* node = made->getNode();
    std::int32_t joined = 0;
    for (std::int32_t i = 0; node && i < members.getCount(); ++i)
        if (node->addEvent(static_cast<MEvent*>(members.at(i)))) ++joined;
    members.removeAll();
    if (joined == 0) {
        // Every event was in a group already: an empty group is no edit.
        if (root->removeVirtualGroup(made)) made->releaseCount();
        setUndoable(false);
        return;
    }
    group = made;
    touchVirtualGroupMembers(group);
}

void MVGroupCreateCommand::undo() {
    if (!group || owned) return;
    touchVirtualGroupMembers(group);
    if (root && root->removeVirtualGroup(group)) owned = true;
}

// --- MVGroupRemoveCommand ---

MVGroupRemoveCommand::MVGroupRemoveCommand(MRoot* target, MEvent* event)
    : root(target), group(target ? target->findVirtualGroupOf(event) : nullptr) {}

MVGroupRemoveCommand::MVGroupRemoveCommand(const MVGroupRemoveCommand& other)
    : MCommand(other), root(other.root), group(other.group), owned(other.owned) {
    if (owned) group->addRefCount();
}

MVGroupRemoveCommand::~MVGroupRemoveCommand() {
    if (owned) group->releaseCount();
}

void MVGroupRemoveCommand::collectAffected(CmContainer* /*nodes*/, CmContainer* events) {
    vgcCollectGroup(group, events);
}

void MVGroupRemoveCommand::execute() {
    if (!group || !root) {
        setUndoable(false);
        return;
    }
    if (!owned) {
        // A group that left the list some other way is not this command's to hold.
        if (!root->removeVirtualGroup(group)) {
            setUndoable(false);
            return;
        }
        owned = true;
    }
    touchVirtualGroupMembers(group);
}

void MVGroupRemoveCommand::undo() {
    if (!group || !root) return;
    if (owned && root->addVirtualGroup(group)) owned = false;
    touchVirtualGroupMembers(group);
}
