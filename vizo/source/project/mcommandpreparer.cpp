#include "vizo/source/project/mcommandpreparer.h"

#include <vector>

#include "frame/source/base/cmarray.h"
#include "frame/source/base/cmcontainer.h"
#include "frame/source/base/cmlinkedlist.h"
#include "frame/source/gui/gaction.h"
#include "vizo/source/project/maccessor.h"
#include "vizo/source/project/mattributecommands.h"
#include "vizo/source/project/mcommand.h"
#include "vizo/source/project/mcontext.h"
#include "vizo/source/project/mdatanode.h"
#include "vizo/source/project/meditmethods.h"
#include "vizo/source/project/mevent.h"
#include "vizo/source/project/minsertcommand.h"
#include "vizo/source/project/mmovecommands.h"
#include "vizo/source/project/mroot.h"
#include "vizo/source/project/mshufflecommands.h"
#include "vizo/source/project/msplitcommand.h"
#include "vizo/source/project/mtrackcommands.h"
#include "vizo/source/project/mtrackevent.h"
#include "vizo/source/project/mvirtualgroup.h"
#include "vizo/source/project/mvirtualgroupcommands.h"

namespace {

bool mPrepHasFlag(const MEvent* event, std::uint32_t bit) noexcept {
    return (event->getFlags() & bit) != 0;
}

// The length the event takes in the context, in the context's local time.
double mPrepLengthIn(const MContext* context, const MEvent* event) {
    return context->eventLengthInContext(event);
}

// The event's length measured at a new local start: its global length laid from the
// global position of that start, both ends brought back into the context's local time.
double mPrepLengthAt(const MContext* context, const MEvent* event, double localStart) {
    const double globalStart = context->localToGlobal(localStart);
    const double globalEnd = globalStart + context->eventLength(event);
    return context->globalToLocal(globalEnd) - context->globalToLocal(globalStart);
}

// Where the event lands in shuffle mode when dropped at the position: the planner's
// answer for a block holding only this event.
double mPrepShufflePosition(MEvent* event, MContext* context, double position, bool absolute) {
    CmLinkedList block;  // references only
    block.add(event);
    return findShufflePosition(position, context, block, absolute, true);
}

// The event or track a removal of exactly one of the two classes takes out; none for any
// other command.
const CmObject* mPrepRemovedBy(MCommand* command) {
    if (command->isTypeOf("MRemoveCommand")) return static_cast<MRemoveCommand*>(command)->getEvent();
    if (command->isTypeOf("MRemoveTrackCommand")) return static_cast<MRemoveTrackCommand*>(command)->getTrack();
    return nullptr;
}

}  // namespace

MCommandPreparer::MCommandPreparer(MRoot* targetModel, MMacroCommand* macro, bool shuffleMode)
    : target(targetModel), mainMacro(macro), shuffle(shuffleMode ? 1 : 0) {
    if (mainMacro) {
        mainMacro->addRefCount();
        noteRemovals(mainMacro);
    }
}

MCommandPreparer::~MCommandPreparer() {
    if (mainMacro && postMacro && !postMacro->isEmpty()) {
        mainMacro->addCommand(postMacro);
        postMacro = nullptr;
    }
    if (mainMacro) mainMacro->releaseCount();
    if (postMacro) postMacro->releaseCount();
    delete contexts;
}

// --- collection ---

MMacroCommand* MCommandPreparer::getMacro() {
    if (!mainMacro) mainMacro = new MMacroCommand;
    return mainMacro;
}

MMacroCommand* MCommandPreparer::getPostMacro(bool create) {
    if (!postMacro && create) postMacro = new MMacroCommand;
    return postMacro;
}

void MCommandPreparer::addCommand(MCommand* command) {
    if (!command) return;
    noteRemovals(command);
    getMacro()->addCommand(command);
}

void MCommandPreparer::noteRemovals(MCommand* command) {
    if (const CmObject* removed = mPrepRemovedBy(command)) {
        removals[removed].push_back(CmRef<MCommand>::share(command));
        return;
    }
    if (!command->isA("MMacroCommand")) return;
    CmArray nested(0, 64);  // references only
    command->collectCommands("MRemoveCommand", nested);
    command->collectCommands("MRemoveTrackCommand", nested);
    for (std::int32_t i = 0; i < nested.getCount(); ++i) {
        auto* removal = static_cast<MCommand*>(nested.at(i));
        if (const CmObject* removed = mPrepRemovedBy(removal))
            removals[removed].push_back(CmRef<MCommand>::share(removal));
    }
}

MCommand* MCommandPreparer::takeOwningRemoval(const CmObject* removed, const char* className) {
    auto found = removals.find(removed);
    if (found == removals.end()) return nullptr;
    std::vector<CmRef<MCommand>>& queue = found->second;
    for (auto it = queue.begin(); it != queue.end(); ++it) {
        MCommand* removal = it->get();
        // A bare removal never owns the event; one paired before owns it no longer.
        if (!removal->isTypeOf(className) || !removal->hasOption(MCommand::kOwnsEvent)) continue;
        if (removal->isTypeOf("MRemoveCommand") && removal->hasOption(MRemoveCommand::kBare)) continue;
        // The macro keeps the command alive; the index's reference may go.
        queue.erase(it);
        return removal;
    }
    return nullptr;
}

void MCommandPreparer::addPostCommand(MCommand* command) {
    if (command) getPostMacro(true)->addCommand(command);
}

bool MCommandPreparer::isEmpty() const { return !mainMacro || mainMacro->isEmpty(); }

bool MCommandPreparer::isAffected(CmObject* object) const {
    if (!mainMacro || !object) return false;
    CmArray nodes(0, 16);  // references only
    mainMacro->collectAffected(&nodes, nullptr);
    return nodes.contains(object);
}

void MCommandPreparer::collectUntouchedGroupMembers(MEvent* event, CmContainer& out) const {
    if (!target || !event) return;
    MVirtualGroupEvent* groupEvent = target->findVirtualGroupOf(event);
    MDataNode* group = groupEvent ? groupEvent->getNode() : nullptr;
    if (!group) return;
    CmArray touched(0, 16);  // references only
    if (mainMacro) mainMacro->collectAffected(nullptr, &touched);
    for (std::int32_t i = 0; i < group->getEventCount(); ++i) {
        MEvent* member = group->getEvent(i);
        if (member && !touched.contains(member)) out.add(member);
    }
}

void MCommandPreparer::addContext(MContext* context) {
    if (!context) return;
    if (!contexts) contexts = new CmArray(0, 10);  // references only
    contexts->add(context);
}

MContext* MCommandPreparer::getContext(std::int32_t index) const {
    return contexts ? static_cast<MContext*>(contexts->at(index)) : nullptr;
}

std::int32_t MCommandPreparer::countContexts() const { return contexts ? contexts->getCount() : 0; }

// --- submission ---

void MCommandPreparer::foldPostMacro() {
    if (!postMacro) return;
    if (postMacro->isEmpty()) {
        postMacro->releaseCount();
    } else {
        getMacro()->addCommand(postMacro);
    }
    postMacro = nullptr;
}

MMacroCommand* MCommandPreparer::takeFilledMacro() {
    MMacroCommand* macro = mainMacro;
    mainMacro = nullptr;
    removals.clear();
    if (macro && macro->isEmpty()) {
        macro->releaseCount();
        return nullptr;
    }
    return macro;
}

bool MCommandPreparer::submit(const char* description) {
    foldPostMacro();
    CmRef<MMacroCommand> macro(takeFilledMacro());
    if (!macro) return false;
    macro->submitIfNotEmpty(description, target);
    return true;
}

bool MCommandPreparer::submitAction(GAction* action, const char* description) {
    foldPostMacro();
    CmRef<MMacroCommand> macro(takeFilledMacro());
    if (!macro) return false;
    macro->submitWithIfNotEmpty(action, description, target);
    return true;
}

bool MCommandPreparer::fillAction(GAction* action, const char* description) {
    foldPostMacro();
    CmRef<MMacroCommand> macro(takeFilledMacro());
    if (!macro) return false;
    macro->fillAction(action, description, target);
    return true;
}

bool MCommandPreparer::submitInto(GAction* parent, const char* description) {
    // Post commands alone are an edit too, as they are for submit.
    const bool postOnly = postMacro && !postMacro->isEmpty();
    if (!parent || (isEmpty() && !postOnly)) return false;
    // A list that holds references only would keep the new action without owning it.
    const std::uint16_t mode = parent->getSubActions().getOwnership();
    if (mode != kCmOwning && mode != kCmSharing) return false;
    parent->setTitle(description);
    CmRef<GAction> sub(new GAction(MCommand::kActionCategory, MCommand::kActionName));
    if (!parent->addSubAction(sub.get())) return false;
    GAction* filled = mode == kCmOwning ? sub.detach() : sub.get();
    return fillAction(filled, description);
}

// --- elementary edits ---

void MCommandPreparer::insertTrack(MTrackEvent* track, MDataNode* trackList, std::int32_t index,
                                   bool uniqueName) {
    if (!track || !trackList || !trackList->isA("MTrackList")) return;
    auto* command = new MInsertTrackCommand(track, trackList, index);
    command->setOption(MInsertTrackCommand::kUniqueName, uniqueName);
    // A track this edit takes out and puts back stays the list's: neither command may
    // release it.
    if (MCommand* removal = takeOwningRemoval(track, "MRemoveTrackCommand")) {
        removal->setOption(MCommand::kOwnsEvent, false);
        command->setOption(MCommand::kOwnsEvent, false);
    }
    addCommand(command);
}

void MCommandPreparer::removeTrack(MTrackEvent* track) {
    if (!track || !track->getRoot() || !track->canRemove()) return;
    const bool automation = track->isAutomationTrack();
    // An automation track is hidden rather than removed; the hiding command comes with
    // the automation subsystem, until then such a track gets no command of its own.
    if (!automation) {
        addCommand(new MRemoveTrackCommand(track, track->getContainerNode()));
    }
    if (!target) return;

    MDataNode* node = track->getNode();
    if (!node) return;
    // Gathered first: the walk holds the node's accessor.
    std::vector<MEvent*> events;
    {
        CmRef<MAccessor> walk(node->createAccessor(MAccessor::kRead));
        if (!walk) return;
        walk->first();
        while (MEvent* event = walk->next()) events.push_back(event);
    }
    CmArray untouched(0, 4);  // references only; reused for every member
    for (MEvent* event : events) {
        if (automation) addCommand(new MRemoveCommand(event, node));
        if (!mPrepHasFlag(event, MEvent::kGroupMember)) continue;
        MVirtualGroupEvent* group = target->findVirtualGroupOf(event);
        if (!group) continue;
        removeEventDirect(event, group->getNode());
        untouched.removeAll();
        collectUntouchedGroupMembers(event, untouched);
        if (untouched.getCount() == 1) addCommand(new MVGroupRemoveCommand(target, event));
    }
}

void MCommandPreparer::insertEvent(MEvent* event, MContext* context, bool number) {
    MDataNode* node = context ? context->getNode() : nullptr;
    if (!event || !node) return;
    auto* command = new MInsertCommand(event, node);
    // An event this edit removed and now puts back is the project's: the pair shares
    // that reference, so neither command may release it, whichever state the history
    // leaves them in.
    if (MCommand* removal = takeOwningRemoval(event, "MRemoveCommand")) {
        removal->setOption(MCommand::kOwnsEvent, false);
        command->setOption(MCommand::kOwnsEvent, false);
    }
    if (number) event->setPriority(node->nextPriority());
    if (shuffle && !mPrepHasFlag(event, MEvent::kNoShuffle)) {
        event->setStart(mPrepShufflePosition(event, context, event->getStart(), true));
        addCommand(new MShuffleMoveCommand(node, event, mPrepLengthIn(context, event), false));
    }
    addCommand(command);
    if (MEditMethods::isPartNameToTrack() && event->isPart() && context->getEvent() &&
        context->getEvent()->isTrack() && context->getTrack()) {
        addCommand(new MRenameCommand(event, context->getTrack()->getName(), node));
    }
}

bool MCommandPreparer::removeEvent(MEvent* event, MContext* context, bool force, bool forced) {
    MDataNode* node = context ? context->getNode() : nullptr;
    if (!event || !node) return false;
    if (!forced) {
        const bool allowed = force ? !mPrepHasFlag(event, MEvent::kPositionLocked) : event->canDelete();
        if (!allowed) return false;
    }
    const bool member = mPrepHasFlag(event, MEvent::kGroupMember);
    if (!member || !target || force || forced) {
        if (member && target) {
            if (MVirtualGroupEvent* group = target->findVirtualGroupOf(event)) {
                removeEventDirect(event, group->getNode());
                CmArray untouched(0, 4);  // references only
                collectUntouchedGroupMembers(event, untouched);
                if (untouched.getCount() == 1) addCommand(new MVGroupRemoveCommand(target, event));
            }
        }
        addCommand(new MRemoveCommand(event, node));
    } else {
        // Removing one member this way removes its whole group.
        CmArray untouched(0, 8);  // references only
        collectUntouchedGroupMembers(event, untouched);
        if (!untouched.isEmpty()) {
            for (std::int32_t i = 0; i < untouched.getCount(); ++i) {
                auto* other = static_cast<MEvent*>(untouched.at(i));
                if (!other->canDelete()) continue;
                addCommand(new MRemoveCommand(other, other->getContainerNode()));
            }
            addCommand(new MVGroupRemoveCommand(target, event));
        }
    }
    if (shuffle && !mPrepHasFlag(event, MEvent::kNoShuffle))
        addCommand(new MShuffleMoveCommand(node, event, -mPrepLengthIn(context, event), false));
    return true;
}

void MCommandPreparer::insertEventDirect(MEvent* event, MDataNode* node) {
    if (!event || !node) return;
    auto* command = new MInsertCommand(event, node);
    command->setOption(MCommand::kOwnsEvent, false);
    command->setOption(MInsertCommand::kBare, true);
    addCommand(command);
}

void MCommandPreparer::removeEventDirect(MEvent* event, MDataNode* node) {
    if (!event || !node) return;
    auto* command = new MRemoveCommand(event, node);
    command->setOption(MCommand::kOwnsEvent, false);
    command->setOption(MRemoveCommand::kBare, true);
    addCommand(command);
}

void MCommandPreparer::moveEvent(MEvent* event, MContext* from, MContext* to, double position,
                                 std::int32_t priorityDelta) {
    MDataNode* fromNode = from ? from->getNode() : nullptr;
    MDataNode* toNode = to ? to->getNode() : nullptr;
    if (!event || !fromNode || !toNode) return;
    const bool convertsDomain = event->isPart() && !from->getDomain().isSameAs(to->getDomain());
    // A part reached from more than one place would change its content for all of them.
    if (convertsDomain && event->getNode() && event->getNode()->getUseCount() > 1) return;
    if (mPrepHasFlag(event, MEvent::kPositionLocked)) return;

    const bool shuffles = shuffle && !mPrepHasFlag(event, MEvent::kNoShuffle);
    if (shuffles) {
        position = mPrepShufflePosition(event, to, position, true);
        addCommand(new MShuffleMoveCommand(fromNode, event, -mPrepLengthIn(from, event), false));
    }
    // Only a track gives a name: a context without one would name the part "".
    if (MEditMethods::isPartNameToTrack() && event->isPart() && from->getEvent() &&
        from->getEvent()->isTrack() && to->getTrack()) {
        addCommand(new MRenameCommand(event, to->getTrack()->getName(), toNode));
    }
    if (convertsDomain) {
        // The conversion measures the content from where the part will lie.
        const double saved = event->getStart();
        event->setStart(position);
        event->convertTimeDomain(to, getMacro(), to->getDomain(), nullptr);
        event->setStart(saved);
    }
    addCommand(new MMoveCommand(event, fromNode, toNode, position, event->getPriority() + priorityDelta));
    if (shuffles)
        addCommand(new MShuffleMoveCommand(toNode, event, mPrepLengthAt(from, event, position), false));
}

void MCommandPreparer::moveEventInside(MEvent* event, MContext* context, double position, bool askNode,
                                       std::int32_t vertical) {
    MDataNode* node = context ? context->getNode() : nullptr;
    if (!event || !node || mPrepHasFlag(event, MEvent::kPositionLocked)) return;
    const std::int32_t priority = askNode ? node->nextPriority() : event->getPriority();
    const double start = event->getStart();
    if (shuffle && !mPrepHasFlag(event, MEvent::kNoShuffle) && position != start) {
        position = mPrepShufflePosition(event, context, position, false);
        if (position == start) return;
        addCommand(new MShuffleMoveCommand(node, event, -mPrepLengthIn(context, event), false));
        addCommand(new MMoveInsideCommand(event, node, position, priority, vertical));
        addCommand(new MShuffleMoveCommand(node, event, mPrepLengthAt(context, event, position), false));
        return;
    }
    addCommand(new MMoveInsideCommand(event, node, position, priority, vertical));
}

void MCommandPreparer::sizeStart(MEvent* event, MContext* context, double position) {
    if (!event || !context || !context->getNode()) return;
    const double start = event->getStart();
    addCommand(new MSizeStartCommand(event, context, position));
    if (shuffle && !mPrepHasFlag(event, MEvent::kNoShuffle))
        addPostCommand(new MShuffleMoveCommand(context->getNode(), event, start - position, true));
}

void MCommandPreparer::sizeEnd(MEvent* event, MContext* context, double position,
                               std::optional<double> start) {
    if (!event || !context || !context->getNode()) return;
    const double end = context->eventLocalEnd(event);
    addCommand(new MSizeEndCommand(event, context, position, start));
    if (shuffle && !mPrepHasFlag(event, MEvent::kNoShuffle))
        addPostCommand(new MShuffleMoveCommand(context->getNode(), event, position - end, false));
}

void MCommandPreparer::moveStart(MEvent* event, MContext* context, double position) {
    if (!event || !context || !context->getNode()) return;
    const double start = event->getStart();
    addCommand(new MMoveStartCommand(event, context, position));
    if (shuffle && !mPrepHasFlag(event, MEvent::kNoShuffle))
        addPostCommand(new MShuffleMoveCommand(context->getNode(), event, start - position, true));
}

void MCommandPreparer::moveEnd(MEvent* event, MContext* context, double position) {
    if (!event || !context || !context->getNode()) return;
    const double end = context->eventLocalEnd(event);
    addCommand(new MMoveEndCommand(event, context, position));
    if (shuffle && !mPrepHasFlag(event, MEvent::kNoShuffle))
        addPostCommand(new MShuffleMoveCommand(context->getNode(), event, position - end, false));
}

MSplitCommand* MCommandPreparer::split(MEvent* event, MContext* context, double position) {
    if (!event || !context || mPrepHasFlag(event, MEvent::kEditsLocked)) return nullptr;
    auto* command = new MSplitCommand(event, context, position);
    addCommand(command);
    return command;
}

bool MCommandPreparer::addSplitPosition(MSplitCommand* command, double position) {
    if (command) command->addPosition(position);
    return true;
}
