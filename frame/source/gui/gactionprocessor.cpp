#include "frame/source/gui/gactionprocessor.h"

#include <vector>

#include "frame/source/base/fmessage.h"
#include "frame/source/base/fmessenger.h"
#include "frame/source/gui/gaction.h"
#include "frame/source/gui/grequestdispatch.h"
#include "frame/source/gui/ucontroller.h"

CM_DEFINE_CLASS(GActionProcessorBase, CmObject);
CM_DEFINE_CLASS(GActionProcessor, GActionProcessorBase);
CM_DEFINE_CLASS(GFilteredActionProcessor, GActionProcessorBase);
CM_DEFINE_CLASS(GCombinedActionProcessor, GActionProcessorBase);

namespace {

constexpr const char* kProcessorMsgExecute = "Execute";
constexpr const char* kProcessorMsgUndo = "Undo";
constexpr const char* kProcessorMsgRedo = "Redo";
constexpr const char* kProcessorMsgUnite = "UniteActions";
constexpr const char* kProcessorMsgDescribe = "Get Action Description";
constexpr const char* kProcessorMsgUpdateMenus = "UpdateEditMenus";

GActionProcessor* processorGlobal = nullptr;
GAction* processorCollectingAction = nullptr;
GActionProcessorBase* processorCollecting = nullptr;
std::int32_t processorUndoLimit = -1;

GAction* processorAsAction(CmObject* object) { return static_cast<GAction*>(object); }

// Sends one protocol message with the action (and optionally a second object) as
// borrowed arguments; the executor's answer.
std::int32_t processorSendToExecutor(CmObject* executor, const char* name, GAction* action,
                                     const char* secondName = nullptr, CmObject* second = nullptr) {
    if (!executor) return 0;
    CmRef<FMessage> message(new FMessage(name));
    message->setObject("Action", action, false);
    if (secondName && second) message->setObject(secondName, second, false);
    return executor->handleMessage(message.get());
}

// The sub-actions as a plain sequence, so that a walk survives the list changing
// under it.
std::vector<GAction*> processorSubActionsOf(const GAction* action) {
    std::vector<GAction*> result;
    const CmLinkedList& list = action->getSubActions();
    result.reserve(static_cast<std::size_t>(list.getCount()));
    for (auto it = list.newIterator(); !it->isDone();)
        result.push_back(processorAsAction(it->next()));
    return result;
}

// Appends to a sub-action list, giving it a reference of its own whatever its mode.
void processorAppendSubAction(CmLinkedList& list, GAction* action) {
    if (list.getOwnership() == kCmOwning) action->addRefCount();
    list.append(action);
}

}  // namespace

// --- GActionStack ---

bool GActionStack::push(GAction* action) { return prepend(action); }

GAction* GActionStack::pop() { return processorAsAction(removeFirst()); }

GAction* GActionStack::removeBottom() { return processorAsAction(removeLast()); }

GAction* GActionStack::top() const { return isEmpty() ? nullptr : processorAsAction(at(0)); }

bool GActionStack::take(GAction* action) {
    const std::uint16_t mode = getOwnership();
    setOwnership(kCmReferencesOnly);
    const bool removed = remove(action);
    setOwnership(mode);
    return removed;
}

// --- GAction: the sub-action tree ---

bool GAction::execute() {
    if (!subActions.isEmpty()) {
        const std::vector<GAction*> walked = processorSubActionsOf(this);
        for (GAction* sub : walked)
            sub->execute();
        for (GAction* sub : walked)
            if (!sub->isPerformed()) subActions.remove(sub);
    }
    processorSendToExecutor(executor, kProcessorMsgExecute, this);
    if (!subActions.isEmpty()) setPerformed(true);
    return true;
}

bool GAction::undo() {
    const std::vector<GAction*> walked = processorSubActionsOf(this);
    for (auto it = walked.rbegin(); it != walked.rend(); ++it)
        (*it)->undo();
    processorSendToExecutor(executor, kProcessorMsgUndo, this);
    return true;
}

bool GAction::redo() {
    for (GAction* sub : processorSubActionsOf(this))
        sub->redo();
    processorSendToExecutor(executor, kProcessorMsgRedo, this);
    return true;
}

bool GAction::describe(CmObject* text) {
    bool described = false;
    if (executor &&
        processorSendToExecutor(executor, kProcessorMsgDescribe, this, "String", text) == 1)
        described = true;
    for (GAction* sub : processorSubActionsOf(this))
        if (sub->describe(text)) described = true;
    return described;
}

bool GAction::hasExecutor() const {
    if (getExecutor()) return true;
    for (auto it = subActions.newIterator(); !it->isDone();)
        if (processorAsAction(it->next())->hasExecutor()) return true;
    return false;
}

bool GAction::refersTo(const CmObject* target) const {
    if (!target) return false;
    if (static_cast<const CmObject*>(executor) == target) return true;
    for (auto it = subActions.newIterator(); !it->isDone();)
        if (processorAsAction(it->next())->refersTo(target)) return true;
    return false;
}

bool GAction::removeSubAction(GAction* target) {
    if (!target || subActions.isEmpty()) return false;
    if (subActions.contains(target)) return subActions.remove(target);
    for (GAction* sub : processorSubActionsOf(this)) {
        if (sub->removeSubAction(target)) {
            if (!sub->hasExecutor()) subActions.remove(sub);
            return true;
        }
    }
    return false;
}

GAction* GAction::findSubAction(GActionIdentifier* identifier) {
    if (!identifier) return nullptr;
    for (auto it = subActions.newIterator(); !it->isDone();) {
        GAction* sub = processorAsAction(it->next());
        if (identifier->matches(sub)) return sub;
        if (GAction* found = sub->findSubAction(identifier)) return found;
    }
    return nullptr;
}

bool GAction::collectSubActions(CmContainer& container) const {
    for (auto it = subActions.newIterator(); !it->isDone();) {
        GAction* sub = processorAsAction(it->next());
        container.add(sub);
        sub->collectSubActions(container);
    }
    return true;
}

// --- GExecutor: handing an edit to a processor ---

void GExecutor::attachTo(GAction* action, const char* title) {
    if (!action) return;
    // The action adds its own reference; the caller keeps the one it holds.
    addRefCount();
    if (!action->setObject(kActionAttrExecutor, this, true)) {
        releaseCount();
        return;
    }
    action->setTitle(title);
    action->setExecutor(this);
}

void GExecutor::attachAndRecord(GAction* action, const char* title,
                                GActionProcessorBase* processor) {
    if (!action) return;
    attachTo(action, title);
    action->setPerformed(true);
    setState(kStateExecuted);
    if (processor) processor->record(action);
}

void GExecutor::performAsCommand(const char* title, GActionProcessorBase* processor) {
    CmRef<GAction> action(new GAction("Edit", "Command"));
    attachTo(action.get(), title);
    if (processor) processor->perform(action.get());
}

void GExecutor::performWithAction(GAction* action, const char* title,
                                  GActionProcessorBase* processor) {
    if (!action) return;
    attachTo(action, title);
    if (processor) processor->perform(action);
}

void GExecutor::recordAsCommand(const char* title, GActionProcessorBase* processor) {
    CmRef<GAction> action(new GAction("Edit", "Command"));
    attachAndRecord(action.get(), title, processor);
}

// --- GActionProcessorBase ---

GActionProcessorBase::GActionProcessorBase() noexcept = default;

GActionProcessorBase::~GActionProcessorBase() {
    if (FMessenger* messenger = gMessenger) messenger->cancel(this);
    // Every kind of processor may have become the collecting one; none may stay
    // behind it as a dangling pointer.
    if (processorCollecting == this) processorCollecting = nullptr;
}

void GActionProcessorBase::perform(GAction* action) {
    if (!action) return;
    action->execute();
    record(action);
}

void GActionProcessorBase::record(GAction* /*action*/) {}

void GActionProcessorBase::suspend(bool state) {
    if (state) {
        if (++suspendCount == 1) postEditMenuUpdate();
    } else if (suspendCount > 0) {
        // An unbalanced resume must not leave a credit that cancels a later suspension.
        if (--suspendCount == 0) postEditMenuUpdate();
    }
}

void GActionProcessorBase::setMenuUpdates(bool on, bool notify) {
    if (hasMenuUpdates() == on) return;
    if (!on) {
        flags &= ~kMenuUpdates;
        return;
    }
    flags |= kMenuUpdates;
    if (notify) postEditMenuUpdate();
    changed(kCmChanged);
}

void GActionProcessorBase::postEditMenuUpdate() {
    FMessenger* messenger = gMessenger;
    CmObject* application = GRequestDispatch::getApplication();
    if (!application || !messenger) return;
    messenger->post(application, new FMessage(kProcessorMsgUpdateMenus), true);
}

GActionProcessor* GActionProcessorBase::getGlobalProcessor() noexcept { return processorGlobal; }

void GActionProcessorBase::setGlobalProcessor(GActionProcessor* processor) noexcept {
    processorGlobal = processor;
}

GAction* GActionProcessorBase::getCollectingAction() noexcept { return processorCollectingAction; }

void GActionProcessorBase::setCollectingAction(GAction* action) {
    if (action) action->addRefCount();
    GAction* old = processorCollectingAction;
    processorCollectingAction = action;
    processorCollecting = nullptr;
    if (old) old->releaseCount();
}

GActionProcessorBase* GActionProcessorBase::getCollectingProcessor() noexcept {
    return processorCollecting;
}

void GActionProcessorBase::offerCollectingProcessor(GActionProcessorBase* candidate) noexcept {
    // Outside a playback there is nothing to collect for, so nobody is remembered.
    if (processorCollectingAction && !processorCollecting) processorCollecting = candidate;
}

std::int32_t GActionProcessorBase::getUndoLimit() noexcept { return processorUndoLimit; }

void GActionProcessorBase::setUndoLimit(std::int32_t limit) noexcept {
    processorUndoLimit = limit < -1 ? -1 : limit;
}

std::int32_t GActionProcessorBase::undoLimitForPreference(std::int32_t maximumUndo) noexcept {
    if (maximumUndo >= kUnlimitedUndoPreference) return -1;
    return maximumUndo < 1 ? 1 : maximumUndo;
}

// --- GActionProcessor ---

GActionProcessor::GActionProcessor() noexcept = default;

GActionProcessor::~GActionProcessor() {
    if (processorGlobal == this) processorGlobal = nullptr;
}

void GActionProcessor::record(GAction* action) {
    if (!action || !action->isPerformed()) return;

    if (GAction* collecting = processorCollectingAction) {
        if (collecting == action) return;
        processorAppendSubAction(collecting->getSubActions(), action);
        offerCollectingProcessor(this);
        return;
    }

    const auto now = static_cast<std::uint32_t>(UController::getTickCount());
    GAction* previous = getLastUndoable();
    // The signed difference keeps the test right across the wrap of the 32-bit count.
    // Any target may answer: the project root passes the request on to its command.
    if (previous && static_cast<std::int32_t>(now - lastRecordTime) < kUniteInterval &&
        action->getTarget() && action->getSubActions().isEmpty() &&
        processorSendToExecutor(action->getTarget(), kProcessorMsgUnite, action, "PrevAction",
                                previous) == 1) {
        lastRecordTime = now;
        return;
    }

    lastRecordTime = now;
    if (!redoStack.isEmpty()) redoStack.removeAll();

    const std::int32_t limit = processorUndoLimit;
    while (limit != -1 && !undoStack.isEmpty() && undoStack.getCount() >= limit) {
        GAction* oldest = undoStack.removeBottom();
        oldest->releaseCount();
    }
    if (limit != 0) {
        action->addRefCount();
        undoStack.push(action);
    }

    if (hasMenuUpdates()) postEditMenuUpdate();
    changed(kActionStored);
}

void GActionProcessor::undo() {
    if (isSuspended() || undoStack.isEmpty()) return;
    GAction* action = undoStack.pop();
    action->undo();
    redoStack.push(action);
    if (hasMenuUpdates()) postEditMenuUpdate();
    changed(kActionUndone);
}

void GActionProcessor::redo() {
    if (isSuspended() || redoStack.isEmpty()) return;
    GAction* action = redoStack.pop();
    action->redo();
    undoStack.push(action);
    if (hasMenuUpdates()) postEditMenuUpdate();
    changed(kActionRedone);
}

void GActionProcessor::clear() {
    undoStack.removeAll();
    redoStack.removeAll();
    changed(kHistoryCleared);
}

bool GActionProcessor::removeActionsFor(CmObject* executor) {
    bool removed = false;
    for (GActionStack* stack : {&undoStack, &redoStack}) {
        for (auto it = stack->newIterator(); !it->isDone();) {
            if (processorAsAction(it->current())->refersTo(executor)) {
                stack->removeAtIterator(*it);
                removed = true;
            } else {
                it->next();
            }
        }
    }
    if (removed && hasMenuUpdates()) {
        postEditMenuUpdate();
        changed(kCmChanged);
    }
    return true;
}

bool GActionProcessor::removeAction(GAction* action) {
    if (!action) return false;
    if (processorCollectingAction &&
        processorCollectingAction->removeSubAction(action))
        return true;

    bool found = false;
    for (GActionStack* stack : {&undoStack, &redoStack}) {
        for (auto it = stack->newIterator(); !it->isDone() && !found; it->next()) {
            GAction* entry = processorAsAction(it->current());
            if (entry == action) {
                stack->removeAtIterator(*it);
                found = true;
            } else if (entry->removeSubAction(action)) {
                found = true;
                // An entry with nothing left to drive would undo nothing.
                if (!entry->hasExecutor()) stack->removeAtIterator(*it);
            }
            if (found) break;
        }
        if (found) break;
    }

    if (found && hasMenuUpdates()) {
        postEditMenuUpdate();
        changed(kCmChanged);
    }
    return found;
}

GAction* GActionProcessor::findAction(GActionIdentifier* identifier) {
    if (!identifier) return nullptr;
    if (processorCollectingAction)
        if (GAction* found = processorCollectingAction->findSubAction(identifier))
            return found;
    for (const GActionStack* stack : {&undoStack, &redoStack}) {
        for (auto it = stack->newIterator(); !it->isDone();) {
            GAction* entry = processorAsAction(it->next());
            if (identifier->matches(entry)) return entry;
            if (GAction* found = entry->findSubAction(identifier)) return found;
        }
    }
    return nullptr;
}

GAction* GActionProcessor::findTopAction(GActionIdentifier* identifier) {
    if (!identifier) return nullptr;
    for (const GActionStack* stack : {&undoStack, &redoStack}) {
        for (auto it = stack->newIterator(); !it->isDone();) {
            GAction* entry = processorAsAction(it->next());
            if (identifier->matches(entry) || entry->findSubAction(identifier))
                return entry;
        }
    }
    return nullptr;
}

// --- GFilteredActionProcessor ---

GFilteredActionProcessor::GFilteredActionProcessor(GActionProcessor* parentProcessor,
                                                   std::unique_ptr<GActionIdentifier> filterTaken)
    : parent(parentProcessor), filter(std::move(filterTaken)) {
    if (parent) {
        parent->addRefCount();
        parent->addDependent(this);
    }
}

GFilteredActionProcessor::~GFilteredActionProcessor() {
    if (parent) {
        parent->removeDependent(this);
        parent->releaseCount();
    }
}

void GFilteredActionProcessor::record(GAction* action) {
    if (!parent) return;
    offerCollectingProcessor(parent);
    parent->record(action);
    postEditMenuUpdate();
}

GAction* GFilteredActionProcessor::lastMatching(const GActionStack& stack) const {
    if (!filter) return nullptr;
    for (auto it = stack.newIterator(); !it->isDone();) {
        GAction* entry = processorAsAction(it->next());
        if (filter->matches(entry)) return entry;
    }
    return nullptr;
}

GAction* GFilteredActionProcessor::getLastUndoable() {
    return parent ? lastMatching(parent->getUndoStack()) : nullptr;
}

GAction* GFilteredActionProcessor::getLastRedoable() {
    return parent ? lastMatching(parent->getRedoStack()) : nullptr;
}

bool GFilteredActionProcessor::moveAction(GAction* action, GActionStack& from, GActionStack& to) {
    if (!from.take(action)) return false;
    if (&from == &parent->getUndoStack())
        action->undo();
    else
        action->redo();
    to.push(action);
    return true;
}

void GFilteredActionProcessor::undo() {
    if (!parent || isSuspended()) return;
    GAction* action = getLastUndoable();
    if (!action || !moveAction(action, parent->getUndoStack(), parent->getRedoStack())) return;
    postEditMenuUpdate();
    skipParentMessage = true;
    parent->changed(kActionUndone);
    skipParentMessage = false;
    changed(kActionUndone);
}

void GFilteredActionProcessor::redo() {
    if (!parent || isSuspended()) return;
    GAction* action = getLastRedoable();
    if (!action || !moveAction(action, parent->getRedoStack(), parent->getUndoStack())) return;
    postEditMenuUpdate();
    skipParentMessage = true;
    parent->changed(kActionRedone);
    skipParentMessage = false;
    changed(kActionRedone);
}

void GFilteredActionProcessor::clear() {
    if (parent) parent->clear();
}

bool GFilteredActionProcessor::removeActionsFor(CmObject* executor) {
    return parent && parent->removeActionsFor(executor);
}

bool GFilteredActionProcessor::removeAction(GAction* action) {
    return parent && parent->removeAction(action);
}

GAction* GFilteredActionProcessor::findAction(GActionIdentifier* identifier) {
    return parent ? parent->findAction(identifier) : nullptr;
}

GAction* GFilteredActionProcessor::findTopAction(GActionIdentifier* identifier) {
    return parent ? parent->findTopAction(identifier) : nullptr;
}

void GFilteredActionProcessor::suspend(bool state) {
    if (parent) parent->suspend(state);
}

bool GFilteredActionProcessor::isSuspended() const { return parent && parent->isSuspended(); }

void GFilteredActionProcessor::setMenuUpdates(bool on, bool notify) {
    if (parent) parent->setMenuUpdates(on, notify);
    GActionProcessorBase::setMenuUpdates(on, notify);
}

void GFilteredActionProcessor::update(CmObject* changedObject, std::int32_t message) {
    if (!parent || changedObject != parent) return;
    if (skipParentMessage) {
        // The parent's own report of this processor's undo or redo.
        skipParentMessage = false;
        return;
    }
    if (message != -1 && hasMenuUpdates()) {
        postEditMenuUpdate();
        changed(message);
    }
}

// --- GCombinedActionProcessor ---

GCombinedActionProcessor::GCombinedActionProcessor() noexcept { members.setOwnership(kCmSharing); }

GCombinedActionProcessor::~GCombinedActionProcessor() {
    for (auto it = members.newIterator(); !it->isDone();)
        it->next()->removeDependent(this);
    undoOrder.removeAll();
    redoOrder.removeAll();
    members.removeAll();
}

void GCombinedActionProcessor::addMember(GActionProcessorBase* member) {
    if (!member || member == this || members.contains(member)) return;
    member->addDependent(this);
    members.append(member);
}

void GCombinedActionProcessor::record(GAction* action) {
    GActionProcessorBase* target = activeMember;
    if (!target) target = processorGlobal;
    if (!target) return;
    offerCollectingProcessor(target);
    target->record(action);
}

void GCombinedActionProcessor::dropStaleTop(CmStack& order, bool undoSide) {
    while (auto* member = static_cast<GActionProcessorBase*>(order.top())) {
        if ((undoSide ? member->getLastUndoable() : member->getLastRedoable()) != nullptr) break;
        order.pop();
    }
}

void GCombinedActionProcessor::undo() {
    dropStaleTop(undoOrder, true);
    if (auto* member = static_cast<GActionProcessorBase*>(undoOrder.top())) member->undo();
}

void GCombinedActionProcessor::redo() {
    dropStaleTop(redoOrder, false);
    if (auto* member = static_cast<GActionProcessorBase*>(redoOrder.top())) member->redo();
}

GAction* GCombinedActionProcessor::getLastUndoable() {
    dropStaleTop(undoOrder, true);
    auto* member = static_cast<GActionProcessorBase*>(undoOrder.top());
    return member ? member->getLastUndoable() : nullptr;
}

GAction* GCombinedActionProcessor::getLastRedoable() {
    dropStaleTop(redoOrder, false);
    auto* member = static_cast<GActionProcessorBase*>(redoOrder.top());
    return member ? member->getLastRedoable() : nullptr;
}

void GCombinedActionProcessor::clear() {
    for (auto it = members.newIterator(); !it->isDone();)
        static_cast<GActionProcessorBase*>(it->next())->clear();
    undoOrder.removeAll();
    redoOrder.removeAll();
}

bool GCombinedActionProcessor::removeActionsFor(CmObject* executor) {
    bool any = false;
    for (auto it = members.newIterator(); !it->isDone();)
        if (static_cast<GActionProcessorBase*>(it->next())->removeActionsFor(executor)) any = true;
    return any;
}

bool GCombinedActionProcessor::removeAction(GAction* action) {
    for (auto it = members.newIterator(); !it->isDone();)
        if (static_cast<GActionProcessorBase*>(it->next())->removeAction(action)) return true;
    return false;
}

GAction* GCombinedActionProcessor::findAction(GActionIdentifier* identifier) {
    for (auto it = members.newIterator(); !it->isDone();)
        if (GAction* found = static_cast<GActionProcessorBase*>(it->next())->findAction(identifier))
            return found;
    return nullptr;
}

GAction* GCombinedActionProcessor::findTopAction(GActionIdentifier* identifier) {
    for (auto it = members.newIterator(); !it->isDone();)
        if (GAction* found =
                static_cast<GActionProcessorBase*>(it->next())->findTopAction(identifier))
            return found;
    return nullptr;
}

void GCombinedActionProcessor::suspend(bool state) {
    for (auto it = members.newIterator(); !it->isDone();)
        static_cast<GActionProcessorBase*>(it->next())->suspend(state);
}

bool GCombinedActionProcessor::isSuspended() const {
    for (auto it = members.newIterator(); !it->isDone();)
        if (static_cast<GActionProcessorBase*>(it->next())->isSuspended()) return true;
    return false;
}

void GCombinedActionProcessor::setMenuUpdates(bool on, bool notify) {
    for (auto it = members.newIterator(); !it->isDone();)
        static_cast<GActionProcessorBase*>(it->next())->setMenuUpdates(on, notify);
    GActionProcessorBase::setMenuUpdates(on, notify);
}

void GCombinedActionProcessor::update(CmObject* changedObject, std::int32_t message) {
    // Only members keep the orders; anything else that reaches here is not heard.
    if (!changedObject || !changedObject->isA("GActionProcessorBase") ||
        !members.contains(changedObject))
        return;
    switch (message) {
        case kActionStored:
            redoOrder.removeAll();
            undoOrder.push(changedObject);
            postEditMenuUpdate();
            break;
        case kActionUndone:
            redoOrder.push(changedObject);
            undoOrder.remove(changedObject);
            if (hasMenuUpdates()) postEditMenuUpdate();
            break;
        case kActionRedone:
            undoOrder.push(changedObject);
            redoOrder.remove(changedObject);
            if (hasMenuUpdates()) postEditMenuUpdate();
            break;
        case kHistoryCleared:
            while (undoOrder.remove(changedObject)) {
            }
            while (redoOrder.remove(changedObject)) {
            }
            if (hasMenuUpdates()) postEditMenuUpdate();
            break;
        default:
            break;
    }
}
