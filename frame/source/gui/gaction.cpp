#include "frame/source/gui/gaction.h"

#include <memory>

#include "frame/source/base/fmessage.h"
#include "frame/source/gui/ustringvalue.h"

CM_DEFINE_CLASS(GAction, CmObject);
CM_DEFINE_ABSTRACT_CLASS(GExecutor, CmObject);
CM_DEFINE_CLASS(GMacroExecutor, GExecutor);

namespace {

// Descriptions a macro executor lists before it cuts the text off.
constexpr int kGActionDescriptionLimit = 10;

GAction* gActionArgument(FMessage* message, const char* argument) {
    CmObject* object = message->getObject(argument);
    return object && object->isA("GAction") ? static_cast<GAction*>(object) : nullptr;
}

}  // namespace

// --- GAction ---

GAction::GAction() noexcept { subActions.setOwnership(kCmReferencesOnly); }

GAction::GAction(const char* categoryText, const char* nameText)
    : category(categoryText), name(nameText) {
    subActions.setOwnership(kCmOwning);
}

GAction::GAction(const GAction& other)
    : CmObject(other),
      done(other.done),
      executor(other.executor),
      title(other.title),
      category(other.category),
      name(other.name),
      subActions(other.subActions) {
    if (const CmOrderedArray* source = other.attributes.getAttributeList()) {
        CmOrderedArray& own = attributes.makeAttributeList();
        const Krelthorn::int32 count = source->getCount();
        for (Krelthorn::int32 i = 0; i < count; ++i) {
            auto* cell = static_cast<FStringIDAttribute*>(source->at(i));
            if (cell->getFlags() & FAttributeValue::kMarker2) continue;
            CmRef<CmObject> copy(cell->clone());
            if (own.add(copy.get())) (void)copy.detach();
        }
    }
    // A copied executor cell holds its own executor; pointing at the source's would
    // leave the copy with a pointer that dies with the source.
    if (executor && other.getObject(kActionAttrExecutor) == executor)
        executor = GExecutor::executorOf(this);
}

GAction::~GAction() = default;

GAction* GAction::duplicate() const {
    auto* copy = new GAction(category.getText(), name.getText());
    copy->title = title;
    copy->attributes = attributes;
    return copy;
}

GExecutor* GAction::getExecutor() const noexcept {
    return executor && executor->isA("GExecutor") ? static_cast<GExecutor*>(executor) : nullptr;
}

void GAction::setExecutor(GExecutor* attached) noexcept { executor = attached; }

bool GAction::addSubAction(CmObject* action) {
    return action && action->isA("GAction") && subActions.add(action);
}

void GAction::setTitle(const char* text) { title.assignChars(text ? text : ""); }
void GAction::setCategory(const char* text) { category.assignChars(text ? text : ""); }
void GAction::setName(const char* text) { name.assignChars(text ? text : ""); }

Krelthorn::int64 GAction::getInt(const char* key) const { return attributes.intAttribute(key); }

bool GAction::setInt(const char* key, Krelthorn::int64 value) {
    return attributes.setIntAttribute(key, value);
}

double GAction::getFloat(const char* key) const {
    double value = 0.0;
    return attributes.getFloatAttribute(key, value) ? value : 0.0;
}

bool GAction::setFloat(const char* key, double value) {
    return attributes.setFloatAttribute(key, value);
}

const char* GAction::getString(const char* key) const { return attributes.getStringAttribute(key); }

bool GAction::setString(const char* key, const char* text) {
    return attributes.setStringAttribute(key, text);
}

CmObject* GAction::getObject(const char* key) const { return attributes.getObjectAttribute(key); }

bool GAction::setObject(const char* key, CmObject* object, bool handOver) {
    return attributes.setObjectAttribute(key, object, handOver ? 1 : 0);
}

void* GAction::getPointer(const char* key) const {
    const FStringIDAttribute* cell = attributes.findAttributeCell(key);
    return cell ? cell->getPointer() : nullptr;
}

bool GAction::setPointer(const char* key, void* pointer) {
    if (!key) return false;
    FStringIDAttribute* cell = attributes.findAttributeCell(key);
    if (!cell) {
        CmOrderedArray& list = attributes.makeAttributeList();
        CmRef<FStringIDAttribute> made(new FStringIDAttribute(key));
        if (!list.add(made.get())) return false;
        cell = made.detach();  // the list owns it now
    }
    cell->setPointer(pointer);
    return true;
}

bool GAction::removeAttribute(const char* key) {
    // The executor pointer borrows the reference of the "Executor" value: once that value
    // is gone the pointer must go too.
    const bool borrowed = executor && GExecutor::executorOf(this) == executor;
    const bool removed = attributes.removeAttribute(key);
    if (borrowed && GExecutor::executorOf(this) != executor) executor = nullptr;
    return removed;
}

void GAction::clearAttributes() {
    CmOrderedArray* list = attributes.getAttributeList();
    if (!list) return;
    if (executor && GExecutor::executorOf(this) == executor) executor = nullptr;
    list->removeAll();
}

// --- GExecutor ---

GExecutor* GExecutor::executorOf(const GAction* action) {
    if (!action || !action->hasAttributes()) return nullptr;
    // The attribute list asks interfaces only through the program's private
    // identification, so a component cannot pass itself off as an executor.
    CmObject* object = action->getAttributes().getObjectAttribute(kActionAttrExecutor, "GExecutor");
    return static_cast<GExecutor*>(object);
}

std::int32_t GExecutor::handleMessage(FMessage* message) {
    if (!message) return 0;
    if (message->hasName(kMsgExecute)) {
        execute();
        if (isUndoable()) {
            if (GAction* action = gActionArgument(message, kActionArgAction))
                action->setPerformed(true);
        }
        setState(kStateExecuted);
        return 1;
    }
    if (message->hasName(kMsgUndo)) {
        undo();
        setState(kStateUndone);
        return 1;
    }
    if (message->hasName(kMsgRedo)) {
        redo();
        setState(kStateExecuted);
        return 1;
    }
    if (message->hasName(kMsgUniteActions)) {
        GExecutor* previous = executorOf(gActionArgument(message, kActionArgPrevAction));
        if (previous && previous->isTypeOf(getClassName()) && previous->uniteWith(this)) return 1;
        return 0;
    }
    if (message->hasName(kMsgGetActionDescription)) {
        CmObject* object = message->getObject(kActionArgString);
        if (!object || !object->isA("UStringValue")) return -1;
        Krelthorn::String description;
        if (!getDescription(description)) return -1;
        static_cast<UStringValue*>(object)->setString(description.getText());
        return 1;
    }
    return 0;
}

bool GExecutor::getDescription(Krelthorn::String& /*out*/) { return false; }

bool GExecutor::isOrContains(const char* className) { return isA(className); }

void GExecutor::redo() { execute(); }

bool GExecutor::uniteWith(GExecutor* /*next*/) { return false; }

void GExecutor::setState(std::uint16_t newState) { state = newState; }

void GExecutor::setUndoable(bool undoable) noexcept {
    flags = static_cast<std::uint16_t>(undoable ? (flags | kUndoable) : (flags & ~kUndoable));
}

// --- GMacroExecutor ---

GMacroExecutor::GMacroExecutor() { executors.setOwnership(kCmOwning); }

GMacroExecutor::GMacroExecutor(const GMacroExecutor& other)
    : GExecutor(other), executors(other.executors) {}

GMacroExecutor* GMacroExecutor::wrapAction(GAction& action) {
    GExecutor* current = executorOf(&action);
    if (!current || current->getState() != kStateExecuted) return nullptr;
    CmRef<GMacroExecutor> macro(new GMacroExecutor);
    current->addRefCount();  // the list's reference
    if (!macro->executors.append(current)) {
        current->releaseCount();
        return nullptr;
    }
    macro->state = kStateExecuted;
    macro->setUndoable(current->isUndoable());
    // Storing into the existing cell cannot fail; it drops the action's reference on
    // the executor that the macro now holds.
    GMacroExecutor* wrapper = macro.get();
    if (!action.setObject(kActionAttrExecutor, wrapper, true)) return nullptr;
    (void)macro.detach();  // the action holds it now
    // The pointer follows the attribute, so the processor drives the whole macro.
    action.setExecutor(wrapper);
    return wrapper;
}

bool GMacroExecutor::addExecutor(GExecutor* executor) {
    return executor && executors.append(executor);
}

bool GMacroExecutor::getDescription(Krelthorn::String& out) {
    Krelthorn::String joined;
    int appended = 0;
    std::unique_ptr<CmIterator> walk = executors.newIterator();
    while (!walk->isDone()) {
        auto* executor = static_cast<GExecutor*>(walk->next());
        Krelthorn::String part;
        if (!executor->getDescription(part)) continue;
        if (appended > 0) joined.appendChars(", ");
        joined.append(part);
        if (++appended == kGActionDescriptionLimit) {
            joined.appendChars("...");
            break;
        }
    }
    if (appended == 0) return false;
    out.swap(joined);
    return true;
}

bool GMacroExecutor::isOrContains(const char* className) {
    if (isA(className)) return true;
    std::unique_ptr<CmIterator> walk = executors.newIterator();
    while (!walk->isDone()) {
        if (static_cast<GExecutor*>(walk->next())->isOrContains(className)) return true;
    }
    return false;
}

void GMacroExecutor::execute() {
    std::unique_ptr<CmIterator> walk = executors.newIterator();
    while (!walk->isDone()) {
        auto* executor = static_cast<GExecutor*>(walk->current());
        executor->execute();
        executor->setState(kStateExecuted);
        if (executor->hasFailed()) {
            // Roll back what ran before the failed one, newest first.
            walk->previous();
            while (!walk->isDone()) {
                auto* done = static_cast<GExecutor*>(walk->previous());
                done->undo();
                done->setState(kStateUndone);
            }
            flags = static_cast<std::uint16_t>((flags & ~kUndoable) | kFailed);
            executors.removeAll();
            return;
        }
        if (!executor->isUndoable()) {
            executors.removeAtIterator(*walk);
        } else {
            walk->next();
        }
    }
    if (executors.isEmpty()) setUndoable(false);
}

void GMacroExecutor::undo() {
    std::unique_ptr<CmIterator> walk = executors.newIterator();
    walk->last();
    while (!walk->isDone()) {
        auto* executor = static_cast<GExecutor*>(walk->previous());
        executor->undo();
        executor->setState(kStateUndone);
    }
}

void GMacroExecutor::redo() {
    std::unique_ptr<CmIterator> walk = executors.newIterator();
    while (!walk->isDone()) {
        auto* executor = static_cast<GExecutor*>(walk->next());
        executor->redo();
        executor->setState(kStateExecuted);
    }
}

bool GMacroExecutor::uniteWith(GExecutor* next) {
    if (!next || !next->isTypeOf(getClassName())) return false;
    auto* other = static_cast<GMacroExecutor*>(next);
    if (other->executors.getCount() != executors.getCount()) return false;
    std::unique_ptr<CmIterator> mine = executors.newIterator();
    std::unique_ptr<CmIterator> theirs = other->executors.newIterator();
    while (!mine->isDone() && !theirs->isDone()) {
        auto* previous = static_cast<GExecutor*>(mine->next());
        auto* added = static_cast<GExecutor*>(theirs->next());
        if (!added->isTypeOf(previous->getClassName()) || !previous->uniteWith(added)) return false;
    }
    return true;
}

void GMacroExecutor::setState(std::uint16_t newState) {
    GExecutor::setState(newState);
    std::unique_ptr<CmIterator> walk = executors.newIterator();
    while (!walk->isDone())
        static_cast<GExecutor*>(walk->next())->setState(newState);
}
