#include "vizo/source/project/mreplacecommand.h"

#include <algorithm>
#include <vector>

#include "frame/source/base/cmarray.h"
#include "frame/source/base/cmcontainer.h"
#include "frame/source/base/cmidlinkedlist.h"
#include "frame/source/collect/cmassociation.h"
#include "vizo/source/project/maccessor.h"
#include "vizo/source/project/mcontext.h"
#include "vizo/source/project/mdatanode.h"
#include "vizo/source/project/mevent.h"
#include "vizo/source/project/minsertcommand.h"
#include "vizo/source/project/mroot.h"
#include "vizo/source/project/mvirtualgroup.h"

CM_DEFINE_CLASS(MReplaceCommand, MCommand);

namespace {

// What one change of the project collects. The registry holds a reference to each
// command; the arrays of new groups and the split groups are borrowed (their commands or
// the project hold them, and the registered commands live until the change ends).
struct MRepChangeState {
    std::vector<MReplaceCommand*> registry;
    CmAssociationArray<MVirtualGroupEvent*, CmArray*> groupMap;
    std::vector<MVirtualGroupEvent*> splitGroups;
};

MRepChangeState& mRepState() {
    static MRepChangeState state;
    return state;
}

// A walk over a list without index look-ups (each of those walks from the head).
template <typename Action>
void mRepForEach(const CmContainer& list, Action action) {
    auto iterator = list.newIterator();
    while (!iterator->isDone()) action(iterator->next());
}

void mRepAddRefs(const CmContainer& list) {
    mRepForEach(list, [](CmObject* element) { element->addRefCount(); });
}

// Releases every element and empties the list (which itself releases nothing).
void mRepReleaseAll(CmLinkedList& list) {
    mRepForEach(list, [](CmObject* element) { element->releaseCount(); });
    list.removeAll();
}

bool mRepIsActive(MRoot* root) { return root && root->isActiveRoot(); }

// Every view that shows a member of the group redraws it.
void mRepTouchMembers(MVirtualGroupEvent* group) {
    MDataNode* members = group ? group->getNode() : nullptr;
    for (std::int32_t i = 0; members && i < members->getEventCount(); ++i) {
        MEvent* member = members->getEvent(i);
        MDataNode* holder = member ? member->getContainerNode() : nullptr;
        if (!holder) continue;
        holder->extendByEvent(member, false);
        holder->changed(1);
    }
}

// Puts every group of the list into the project, or takes it out, and redraws its members.
void mRepShowGroups(MRoot* root, const CmLinkedList& groups, bool inProject) {
    mRepForEach(groups, [root, inProject](CmObject* group) {
        auto* virtualGroup = static_cast<MVirtualGroupEvent*>(group);
        if (inProject) {
            root->addVirtualGroup(virtualGroup);
        } else {
            root->removeVirtualGroup(virtualGroup);
        }
        mRepTouchMembers(virtualGroup);
    });
}

MRoot* mRepRootOf(MVirtualGroupEvent* group, MRoot* fallback) {
    MRoot* own = group->getRoot();
    return own ? own : fallback;
}

// The range of an event in the domain of `container`, relative to its content (the
// values its events are stored in). `context` sees the container; without one the
// stored values are taken as they are.
struct MRepRange {
    double start;
    double end;
};

MRepRange mRepEventRange(MEvent* event, MDataNode* container, const MContext* context) {
    MDataNode* holder = event->getContainerNode();
    if (context && holder && holder != container) {
        // A member of another container: through global time.
        CmRef<MContext> other(MContext::createForNode(holder));
        if (other) {
            return {context->globalToLocal(other->eventStart(event)),
                    context->globalToLocal(other->eventEnd(event))};
        }
    }
    const double start = event->getStart();
    return {start, context ? context->eventLocalEnd(event) : start + event->getLength()};
}

// min(e, f) - max(s, b) when the ranges meet; negative when they do not.
double mRepOverlap(const MRepRange& a, const MRepRange& b) {
    if (a.end < b.start || a.start > b.end) return -1.0;
    return std::min(a.end, b.end) - std::max(a.start, b.start);
}

}  // namespace

// --- construction ---

MReplaceCommand::MReplaceCommand(MDataNode* containerNode, MEvent* oldEvent, MEvent* newEvent)
    : container(containerNode) {
    if (oldEvent) addOldEvent(oldEvent);
    if (newEvent) addNewEvent(newEvent);
}

MReplaceCommand::MReplaceCommand(const MReplaceCommand& other)
    : MCommand(other), newEvents(other.newEvents), oldEvents(other.oldEvents),
      createdGroups(other.createdGroups), dissolvedGroups(other.dissolvedGroups),
      container(other.container), markExtent(other.markExtent), replaced(other.replaced) {
    // The lists copy in mode 0; the copy holds a reference of its own to exactly what
    // its destructor releases.
    if (!hasOption(kOwnsEvent)) return;
    if (replaced) {
        mRepAddRefs(oldEvents);
        mRepAddRefs(dissolvedGroups);
    } else {
        mRepAddRefs(newEvents);
        mRepAddRefs(createdGroups);
    }
}

MReplaceCommand::~MReplaceCommand() {
    if (!hasOption(kOwnsEvent)) return;
    if (replaced) {
        mRepReleaseAll(oldEvents);
        mRepReleaseAll(dissolvedGroups);
    } else {
        mRepReleaseAll(newEvents);
        mRepReleaseAll(createdGroups);
    }
}

void MReplaceCommand::addOldEvent(MEvent* event) {
    if (event) oldEvents.append(event);
}

void MReplaceCommand::addNewEvent(MEvent* event) {
    if (!event) return;
    newEvents.append(event);
    auto* first = static_cast<MEvent*>(oldEvents.getFirst());
    if (MRoot* root = first ? first->getRoot() : nullptr) event->setRoot(root);
}

void MReplaceCommand::dropNewEvents() {
    mRepReleaseAll(newEvents);
    mRepReleaseAll(createdGroups);
}

void MReplaceCommand::collectAffected(CmContainer* nodes, CmContainer* events) {
    if (nodes && container) nodes->add(container);
    if (!events) return;
    mRepForEach(newEvents, [events](CmObject* event) { events->add(event); });
    mRepForEach(oldEvents, [events](CmObject* event) { events->add(event); });
}

// --- execute and undo ---

void MReplaceCommand::enterRegistry() {
    auto& registry = mRepState().registry;
    if (std::find(registry.begin(), registry.end(), this) != registry.end()) return;
    addRefCount();
    registry.push_back(this);
}

bool MReplaceCommand::exchange(CmLinkedList& leaving, CmLinkedList& entering) {
    if (!container) return false;
    MRoot* root = container->getRoot();
    const bool active = mRepIsActive(root);
    CmRef<MAccessor> access = mOpenWriteAccess(container);
    MAccessor* accessor = access.get();
    if (!accessor) return false;
    bool allThere = true;
    mRepForEach(leaving, [&](CmObject* event) {
        allThere = allThere && accessor->contains(static_cast<MEvent*>(event));
    });
    if (!allThere) return false;

    mRepForEach(leaving, [&](CmObject* object) {
        auto* event = static_cast<MEvent*>(object);
        if (active) event->deactivate();
        event->detachFrom(container);
    });
    const bool hadExtent = (container->getChangeFlags() & MDataNode::kChangeContent) != 0;
    mRepForEach(leaving, [&](CmObject* event) { accessor->remove(static_cast<MEvent*>(event)); });
    mRepForEach(entering, [&](CmObject* event) { accessor->add(static_cast<MEvent*>(event)); });
    access.reset();
    if (!hadExtent && !markExtent) container->clearChangeFlags(MDataNode::kChangeContent);
    mRepForEach(entering, [&](CmObject* object) {
        auto* event = static_cast<MEvent*>(object);
        if (active) event->activate();
        event->attachTo(container);
    });
    return true;
}

void MReplaceCommand::execute() {
    if (replaced) return;  // already performed: a second run would add the events twice
    // Checked before anything changes: a replacement the node cannot take is no step.
    {
        const CmRef<MAccessor> probe = mOpenWriteAccess(container);
        bool possible = probe.get() != nullptr;
        mRepForEach(oldEvents, [&](CmObject* event) {
            possible = possible && probe.get()->contains(static_cast<MEvent*>(event));
        });
        if (!possible) {
            if (state == kStateNew) {
                // A no-op: not recorded, and the new events it was handed go now.
                setUndoable(false);
                dropNewEvents();
                setOption(kOwnsEvent, false);
            }
            return;
        }
    }
    enterRegistry();
    if (MRoot* root = container->getRoot()) {
        if (state != kStateNew) {
            mRepShowGroups(root, createdGroups, true);
            mRepShowGroups(root, dissolvedGroups, false);
        } else {
            regroup(root);
        }
    }
    if (exchange(oldEvents, newEvents)) replaced = true;
}

void MReplaceCommand::undo() {
    if (!replaced) return;
    {
        const CmRef<MAccessor> probe = mOpenWriteAccess(container);
        if (!probe.get()) return;
    }
    enterRegistry();
    if (MRoot* root = container->getRoot()) {
        mRepShowGroups(root, createdGroups, false);
        mRepShowGroups(root, dissolvedGroups, true);
    }
    if (exchange(newEvents, oldEvents)) replaced = false;
}

// --- grouping ---

void MReplaceCommand::regroup(MRoot* root) {
    CmTLinkedList<double>* positions = getSplitPositions();
    const bool withPositions = positions && positions->getCount() > 0;
    CmRef<MContext> context(MContext::createForNode(container));
    auto& changeState = mRepState();

    mRepForEach(oldEvents, [&](CmObject* object) {
        auto* oldEvent = static_cast<MEvent*>(object);
        if ((oldEvent->getFlags() & MEvent::kGroupMember) == 0) return;
        MVirtualGroupEvent* oldGroup = root->findVirtualGroupOf(oldEvent);
        if (!oldGroup) return;

        bool known = true;
        CmArray* newGroups = changeState.groupMap.findKey(oldGroup)->value;
        if (!newGroups) {
            known = false;
            newGroups = new CmArray(0, 10);
            changeState.groupMap.add(oldGroup, newGroups);
            dissolvedGroups.append(oldGroup);
            changeState.splitGroups.push_back(oldGroup);
            if (withPositions) {
                double begin = 0.0;
                auto makeInterval = [&](double end) {
                    MVirtualGroupEvent* made = root->createVirtualGroup(nullptr);
                    if (!made) return;
                    made->setFloatAttributeById(kGroupBeginId, begin);
                    made->setFloatAttributeById(kGroupEndId, end);
                    newGroups->add(made);
                    createdGroups.append(made);
                };
                auto walk = positions->newIterator();
                while (!walk->isDone()) {
                    const double position = *walk->next();
                    makeInterval(position);
                    begin = position;
                }
                makeInterval(kOpenIntervalEnd);
            }
        }
        mRepForEach(newEvents, [&](CmObject* newObject) {
            auto* newEvent = static_cast<MEvent*>(newObject);
            MVirtualGroupEvent* pick = nullptr;
            if (known || withPositions) {
                const MRepRange range = mRepEventRange(newEvent, container, context.get());
                double best = 0.0;
                for (std::int32_t i = 0; i < newGroups->getCount(); ++i) {
                    auto* group = static_cast<MVirtualGroupEvent*>(newGroups->at(i));
                    MRepRange groupRange{0.0, 0.0};
                    if (withPositions) {
                        const double begin = group->getFloatAttributeById(kGroupBeginId);
                        const double end = group->getFloatAttributeById(kGroupEndId);
                        groupRange = context ? MRepRange{context->globalToLocal(begin),
                                                         context->globalToLocal(end)}
                                             : MRepRange{begin, end};
                    } else {
                        MDataNode* members = group->getNode();
                        MEvent* first = members ? members->getEvent(0) : nullptr;
                        if (!first) continue;
                        groupRange = mRepEventRange(first, container, context.get());
                    }
                    const double overlap = mRepOverlap(range, groupRange);
                    if (overlap > best) {
                        best = overlap;
                        pick = group;
                    }
                }
            }
            if (pick) {
                pick->getNode()->addEvent(newEvent);
                return;
            }
            if (withPositions) return;  // outside every interval: stays ungrouped
            MVirtualGroupEvent* made = root->createVirtualGroup(nullptr);
            if (!made) return;
            newGroups->add(made);
            createdGroups.append(made);
            made->getNode()->addEvent(newEvent);
        });
    });
}

// --- the change ---

bool MReplaceCommand::findReplacements(MEvent* event, CmContainer& out) {
    bool found = false;
    for (MReplaceCommand* command : mRepState().registry) {
        const bool performed = command->getState() == kStatePerformed;
        const CmLinkedList& holding = performed ? command->newEvents : command->oldEvents;
        if (!holding.contains(event)) continue;
        found = true;
        mRepForEach(performed ? command->oldEvents : command->newEvents,
                    [&out](CmObject* replacement) { out.add(replacement); });
    }
    return found;
}

std::int32_t MReplaceCommand::registeredCount() {
    return static_cast<std::int32_t>(mRepState().registry.size());
}

void MReplaceCommand::runEndOfChange(MRoot* root) {
    auto& changeState = mRepState();
    // Taken out first: releasing a command below must not meet a half-closed change.
    std::vector<MReplaceCommand*> registry;
    registry.swap(changeState.registry);
    std::vector<MVirtualGroupEvent*> splitGroups;
    splitGroups.swap(changeState.splitGroups);

    for (std::int32_t entry = 0; entry < changeState.groupMap.getCount(); ++entry) {
        CmArray* newGroups = changeState.groupMap.at(entry)->value;
        for (std::int32_t i = 0; newGroups && i < newGroups->getCount(); ++i) {
            auto* group = static_cast<MVirtualGroupEvent*>(newGroups->at(i));
            group->removeAttributeById(kGroupBeginId);
            group->removeAttributeById(kGroupEndId);
            MDataNode* members = group->getNode();
            if (members && members->getEventCount() >= 2) continue;
            // Whichever command made it held it while it was outside the project.
            for (MReplaceCommand* command : registry) command->createdGroups.remove(group);
            if (MRoot* owner = mRepRootOf(group, root)) owner->removeVirtualGroup(group);
            group->releaseCount();
        }
        delete newGroups;
    }
    changeState.groupMap.removeAll();

    for (MVirtualGroupEvent* group : splitGroups) {
        // A split taken back within the change (an aborted macro) leaves its group in
        // the project: only a performed command holds the group once it is out.
        const bool dissolved = std::any_of(registry.begin(), registry.end(),
                                           [group](MReplaceCommand* command) {
            return command->getState() == kStatePerformed &&
                   command->dissolvedGroups.contains(group);
        });
        if (!dissolved) continue;
        if (MRoot* owner = mRepRootOf(group, root)) owner->removeVirtualGroup(group);
        mRepTouchMembers(group);
    }
    for (MReplaceCommand* command : registry) command->releaseCount();
}
