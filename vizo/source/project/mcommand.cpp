#include "vizo/source/project/mcommand.h"

#include <optional>

#include "frame/source/base/cmlinkedlist.h"
#include "frame/source/base/cmstring.h"
#include "frame/source/base/fmessage.h"
#include "frame/source/gui/gaction.h"
#include "frame/source/gui/gactionprocessor.h"
#include "frame/source/gui/ucontroller.h"
#include "frame/source/gui/ustringvalue.h"
#include "vizo/source/project/mdatanode.h"
#include "vizo/source/project/mevent.h"
#include "vizo/source/project/mroot.h"

CM_DEFINE_ABSTRACT_CLASS(MCommand, CmObject);
CM_DEFINE_CLASS(MMacroCommand, MCommand);

namespace {

constexpr const char* kCommandMsgExecute = "Execute";
constexpr const char* kCommandMsgUndo = "Undo";
constexpr const char* kCommandMsgRedo = "Redo";
constexpr const char* kCommandMsgUnite = "UniteActions";
constexpr const char* kCommandMsgDescribe = "Get Action Description";

GAction* commandActionArgument(FMessage* message, const char* name) {
    CmObject* object = message->getObject(name);
    return object && object->isA("GAction") ? static_cast<GAction*>(object) : nullptr;
}

MCommand* commandAt(CmObject* object) { return static_cast<MCommand*>(object); }

// A work list of borrowed objects (neither adds nor releases).
class CommandWorkList : public CmLinkedList {
public:
    CommandWorkList() { setOwnership(kCmReferencesOnly); }
};

// Adds to a caller's list with a reference of the list's own, whatever its mode.
void commandAddCounted(CmContainer& list, CmObject* object) {
    if (list.getOwnership() != kCmSharing) object->addRefCount();
    if (!list.add(object) && list.getOwnership() != kCmSharing) object->releaseCount();
}

// Appends the objects of `from` that `to` does not hold yet.
void commandMergeInto(CmContainer* to, const CmContainer& from) {
    if (!to) return;
    for (auto it = from.newIterator(); !it->isDone();) {
        CmObject* object = it->next();
        if (!to->contains(object)) to->add(object);
    }
}

bool commandAffects(MCommand* command, MDataNode* node, MEvent* event) {
    CommandWorkList nodes;
    CommandWorkList events;
    command->collectAffected(node ? &nodes : nullptr, event ? &events : nullptr);
    return (node && nodes.contains(node)) ||
           (event && events.contains(static_cast<CmObject*>(event)));
}

const char* commandEventPrefix(MEvent* event) {
    if (event->isTrack()) return "Tr: ";
    if (event->isPart()) return "Pt: ";
    return "Ev: ";
}

MEvent* commandAsEvent(CmObject* object) {
    return object && object->isA("MEvent") ? static_cast<MEvent*>(object)
                                           : nullptr;
}

// The name of a node as the undo history shows it; false: the node is left out.
bool commandNodeText(MDataNode* node, Krelthorn::String& text) {
    MEvent* referrer = node->getPrimaryReferrer();
    if (!referrer) {
        text.append(node->getName());
        return true;
    }
    if (referrer->isTrack()) {
        text.appendChars("Tr: ");
        // An automation track in its parent track's node names the parent's node.
        MDataNode* container = referrer->getContainerNode();
        MEvent* outer = container ? container->getPrimaryReferrer() : nullptr;
        text.append(outer && outer->isTrack() ? container->getName() : node->getName());
        return true;
    }
    if (referrer->isPart()) {
        if (static_cast<MEvent*>(node->getRoot()) == referrer && node->getRoot()) return false;
        text.appendChars("Pt: ");
        text.append(node->getName());
        return true;
    }
    text.appendChars("Ev: ");
    text.append(node->getName());
    return true;
}

// The wait cursor for a long macro, on the UI thread only.
void commandMaybeWait(std::optional<UWaitCursor>& cursor, std::int32_t count) {
    if (count >= MMacroCommand::kWaitCursorCount && UController::isUiThread()) cursor.emplace(true);
}

}  // namespace

// --- MCommand ---

std::int32_t MCommand::handleMessage(FMessage* message) {
    if (!message) return 0;
    if (message->hasName(kCommandMsgExecute)) {
        execute();
        if (isUndoable())
            if (GAction* action = commandActionArgument(message, "Action")) action->setPerformed(true);
        setState(kStatePerformed);
        return 1;
    }
    if (message->hasName(kCommandMsgUndo)) {
        undo();
        setState(kStateUndone);
        return 1;
    }
    if (message->hasName(kCommandMsgRedo)) {
        redo();
        setState(kStatePerformed);
        return 1;
    }
    if (message->hasName(kCommandMsgUnite)) {
        MCommand* previous = commandOf(commandActionArgument(message, "PrevAction"));
        if (previous && previous != this && previous->isTypeOf(getClassName()) &&
            previous->uniteWith(this))
            return 1;
        return 0;
    }
    if (message->hasName(kCommandMsgDescribe)) {
        CmObject* object = message->getObject("String");
        if (!object) return -1;
        if (object->isA("CmString")) {
            auto* target = static_cast<CmString*>(object);
            return getDescription(*target) ? 1 : -1;
        }
        if (object->isA("UStringValue")) {
            auto* value = static_cast<UStringValue*>(object);
            Krelthorn::String text(value->getString());
            if (!getDescription(text)) return -1;
            value->setString(text.getText());
            return 1;
        }
        return -1;
    }
    return 0;
}

bool MCommand::containsClass(const char* className) { return isA(className); }

bool MCommand::getDescription(Krelthorn::String& text) {
    CommandWorkList nodes;
    CommandWorkList events;
    collectAffected(&nodes, &events);
    if (nodes.isEmpty() && events.isEmpty()) return false;
    buildDescription(text, &nodes, &events);
    return true;
}

bool MCommand::collectCommands(const char* className, CmContainer& list) {
    if (!isA(className)) return false;
    list.add(this);
    return true;
}

void MCommand::redo() { execute(); }

bool MCommand::uniteWith(MCommand* /*newer*/) { return false; }

void MCommand::setState(std::int16_t newState) { state = newState; }

void MCommand::submit(const char* text, CmObject* target) {
    CmRef<GAction> action(new GAction(kActionCategory, kActionName));
    submitWith(action.get(), text, target);
}

void MCommand::submitWith(GAction* action, const char* text, CmObject* target) {
    if (!action) return;
    fillAction(action, text, target);
    if (GActionProcessorBase* processor = processorFor(target)) processor->perform(action);
}

void MCommand::submitPerformed(const char* text, CmObject* target, bool announce) {
    CmRef<GAction> action(new GAction(kActionCategory, kActionName));
    submitPerformedWith(action.get(), text, target, announce);
}

void MCommand::submitPerformedWith(GAction* action, const char* text, CmObject* target,
                                   bool announce) {
    if (!action) return;
    fillAction(action, text, target);
    action->setPerformed(true);
    setState(kStatePerformed);
    if (target && announce) {
        CmRef<FMessage> message(new FMessage(kMsgSetPerformed));
        message->setObject("Action", action, false);
        target->handleMessage(message.get());
    }
    if (GActionProcessorBase* processor = processorFor(target)) processor->record(action);
}

void MCommand::fillAction(GAction* action, const char* text, CmObject* target) {
    if (!action) return;
    addRefCount();
    if (!action->setObject(kActionCommand, this, true)) releaseCount();
    if (text) action->setTitle(text);
    action->setTarget(target ? target : this);
}

void MCommand::executeWithoutUndo() {
    setState(kStateNew);
    execute();
    setState(kStatePerformed);
}

void MCommand::undoWithoutHistory() {
    setState(kStatePerformed);
    undo();
    setState(kStateUndone);
}

bool MCommand::undoIfPerformed() {
    if (state != kStatePerformed) return false;
    undo();
    setState(kStateUndone);
    return true;
}

void MCommand::buildDescription(Krelthorn::String& text, const CmContainer* nodes,
                                const CmContainer* events) {
    if (nodes) {
        const std::int32_t count = nodes->getCount();
        std::int32_t index = 0;
        for (auto it = nodes->newIterator(); !it->isDone(); ++index) {
            CmObject* object = it->next();
            if (!object || !object->isA("MDataNode")) continue;
            if (!commandNodeText(static_cast<MDataNode*>(object), text)) continue;
            text.appendChars(index == count - 1 ? " - " : ", ");
        }
    }
    if (events) {
        const std::int32_t count = events->getCount();
        std::int32_t index = 0;
        for (auto it = events->newIterator(); !it->isDone(); ++index) {
            MEvent* event = commandAsEvent(it->next());
            if (!event) continue;
            text.appendChars(commandEventPrefix(event));
            const char* name = event->getName();
            text.appendChars(name ? name : "");
            text.appendChars(index == count - 1 ? " " : ", ");
        }
    }
}

MCommand* MCommand::commandOf(const GAction* action) {
    if (!action) return nullptr;
    CmObject* object = action->getObject(kActionCommand);
    return object && object->isA("MCommand") ? static_cast<MCommand*>(object) : nullptr;
}

GActionProcessorBase* MCommand::processorFor(CmObject* target) {
    if (target && target->isA("MRoot"))
        if (GActionProcessor* own = static_cast<MRoot*>(target)->getActionProcessor())
            return own;
    return GActionProcessorBase::getGlobalProcessor();
}

// --- MMacroCommand ---

MMacroCommand::MMacroCommand() { commands.setOwnership(kCmOwning); }

MMacroCommand::MMacroCommand(GAction* action) : MMacroCommand() {
    MCommand* command = commandOf(action);
    if (!command || command->getState() != kStatePerformed) return;
    state = kStatePerformed;
    setUndoable(command->isUndoable());
    command->addRefCount();
    commands.append(command);
    const bool targetWasCommand = action->getTarget() == command;
    action->removeAttribute(kActionCommand);
    addRefCount();
    if (!action->setObject(kActionCommand, this, true)) releaseCount();
    // A command that was its own target would otherwise still receive the messages
    // alone, and its follow-ups would never be undone.
    if (targetWasCommand) action->setTarget(this);
}

MMacroCommand::MMacroCommand(const MMacroCommand& other) : MCommand(other), commands(other.commands) {
    commands.setOwnership(kCmOwning);
}

MMacroCommand::~MMacroCommand() = default;

void MMacroCommand::collectAffected(CmContainer* nodes, CmContainer* events) {
    if (!nodes && !events) return;
    CommandWorkList workNodes;
    CommandWorkList workEvents;
    for (auto it = commands.newIterator(); !it->isDone();) {
        workNodes.removeAll();
        workEvents.removeAll();
        commandAt(it->next())->collectAffected(nodes ? &workNodes : nullptr,
                                               events ? &workEvents : nullptr);
        commandMergeInto(nodes, workNodes);
        commandMergeInto(events, workEvents);
    }
}

bool MMacroCommand::containsClass(const char* className) {
    if (isA(className)) return true;
    for (auto it = commands.newIterator(); !it->isDone();)
        if (commandAt(it->next())->containsClass(className)) return true;
    return false;
}

bool MMacroCommand::getDescription(Krelthorn::String& text) {
    CommandWorkList nodes;
    CommandWorkList events;
    CommandWorkList workNodes;
    CommandWorkList workEvents;
    bool nestedAppended = false;
    bool cut = false;
    for (auto it = commands.newIterator(); !it->isDone();) {
        MCommand* command = commandAt(it->next());
        if (command->isA("MMacroCommand")) {
            if (command->getDescription(text)) nestedAppended = true;
            continue;
        }
        workNodes.removeAll();
        workEvents.removeAll();
        command->collectAffected(&workNodes, &workEvents);
        commandMergeInto(&nodes, workNodes);
        commandMergeInto(&events, workEvents);
        if (nodes.getCount() > kDescriptionLimit || events.getCount() > kDescriptionLimit) {
            cut = true;
            break;
        }
    }
    if (nodes.isEmpty() && events.isEmpty()) return nestedAppended;
    buildDescription(text, &nodes, &events);
    if (cut) text.appendChars("...");
    return true;
}

bool MMacroCommand::collectCommands(const char* className, CmContainer& list) {
    if (isA(className)) list.add(this);
    for (auto it = commands.newIterator(); !it->isDone();)
        commandAt(it->next())->collectCommands(className, list);
    return !list.isEmpty();
}

void MMacroCommand::execute() {
    if (!commands.isEmpty()) {
        std::optional<UWaitCursor> cursor;
        commandMaybeWait(cursor, commands.getCount());
        for (auto it = commands.newIterator(); !it->isDone();) {
            MCommand* command = commandAt(it->current());
            command->execute();
            command->setState(kStatePerformed);
            if (command->isAbortingMacro()) {
                it->previous();  // step off the aborting command: it is not undone
                while (!it->isDone()) {
                    MCommand* before = commandAt(it->previous());
                    before->undo();
                    before->setState(kStateUndone);
                }
                options = static_cast<std::uint16_t>((options & ~kUndoable) | kAbortMacro);
                commands.removeAll();
                return;
            }
            if (!command->isUndoable())
                commands.removeAtIterator(*it);
            else
                it->next();
        }
    }
    if (commands.isEmpty()) setUndoable(false);
}

void MMacroCommand::undo() {
    if (commands.isEmpty()) return;
    std::optional<UWaitCursor> cursor;
    commandMaybeWait(cursor, commands.getCount());
    auto it = commands.newIterator();
    it->last();
    while (!it->isDone()) {
        MCommand* command = commandAt(it->previous());
        command->undo();
        command->setState(kStateUndone);
    }
}

void MMacroCommand::redo() {
    if (commands.isEmpty()) return;
    std::optional<UWaitCursor> cursor;
    commandMaybeWait(cursor, commands.getCount());
    for (auto it = commands.newIterator(); !it->isDone();) {
        MCommand* command = commandAt(it->next());
        command->redo();
        command->setState(kStatePerformed);
    }
}

bool MMacroCommand::uniteWith(MCommand* newer) {
    if (!newer || !newer->isA("MMacroCommand")) return false;
    auto* other = static_cast<MMacroCommand*>(newer);
    if (other->commands.getCount() != commands.getCount()) return false;
    auto mine = commands.newIterator();
    auto theirs = other->commands.newIterator();
    while (!mine->isDone() && !theirs->isDone()) {
        MCommand* older = commandAt(mine->next());
        MCommand* next = commandAt(theirs->next());
        if (!next->isTypeOf(older->getClassName()) || !older->uniteWith(next)) return false;
    }
    return true;
}

void MMacroCommand::setState(std::int16_t newState) {
    MCommand::setState(newState);
    for (auto it = commands.newIterator(); !it->isDone();)
        commandAt(it->next())->setState(newState);
}

bool MMacroCommand::addCommand(MCommand* command) {
    if (!command) return false;
    return commands.append(command);
}

bool MMacroCommand::appendPerformed(MCommand* command) {
    if (!command || state != kStatePerformed) return false;
    command->execute();
    command->setState(kStatePerformed);
    if (command->isUndoable() && commands.append(command)) return true;
    command->releaseCount();
    return true;
}

void MMacroCommand::submitIfNotEmpty(const char* text, CmObject* target) {
    if (!commands.isEmpty()) submit(text, target);
}

void MMacroCommand::submitWithIfNotEmpty(GAction* action, const char* text, CmObject* target) {
    if (!commands.isEmpty()) submitWith(action, text, target);
}

bool MMacroCommand::extractCommandsAffecting(MDataNode* node, MEvent* event, CmContainer* out) {
    if (!node && !event) return false;
    bool removed = false;
    for (auto it = commands.newIterator(); !it->isDone();) {
        MCommand* command = commandAt(it->current());
        bool drop = false;
        if (command->isA(getClassName())) {
            auto* nested = static_cast<MMacroCommand*>(command);
            if (nested->extractCommandsAffecting(node, event, out)) {
                removed = true;
                drop = nested->isEmpty();
            }
        } else if (commandAffects(command, node, event)) {
            if (out) commandAddCounted(*out, command);
            drop = true;
        }
        if (drop) {
            commands.removeAtIterator(*it);
            removed = true;
        } else {
            it->next();
        }
    }
    return removed;
}

bool MMacroCommand::removeCommand(MCommand* command) {
    if (!command) return false;
    if (commands.remove(command)) return true;
    for (auto it = commands.newIterator(); !it->isDone();) {
        MCommand* sub = commandAt(it->next());
        if (sub->isA(getClassName()) && static_cast<MMacroCommand*>(sub)->removeCommand(command))
            return true;
    }
    return false;
}

std::int32_t MMacroCommand::removeCommandsIf(const std::function<bool(MCommand*)>& drop) {
    std::int32_t removed = 0;
    for (auto it = commands.newIterator(); !it->isDone();) {
        if (drop(commandAt(it->current()))) {
            commands.removeAtIterator(*it);
            ++removed;
        } else {
            it->next();
        }
    }
    return removed;
}

bool MMacroCommand::containsCommand(const MCommand* command) const {
    if (!command) return false;
    for (auto it = commands.newIterator(); !it->isDone();) {
        MCommand* sub = commandAt(it->next());
        if (sub == command) return true;
        if (sub->isA(getClassName()) && static_cast<MMacroCommand*>(sub)->containsCommand(command))
            return true;
    }
    return false;
}
