#pragma once
// GAction: one user request or undoable edit on its way to the focus chain and the
// action processor. It names the request by category and name, carries a display title,
// a set of named values and, through the value "Executor", the executor that performs,
// undoes and redoes the edit.
//
// GExecutor: the base of every undoable edit. The processor drives it through messages
// ("Execute", "Undo", "Redo", "UniteActions", "Get Action Description") whose object
// argument "Action" is the action carrying it.
//
// GMacroExecutor: several executors run, undone and redone as one edit.
//
// Threading: actions and executors belong to the UI thread; only reference counts may
// change elsewhere.

#include <cstdint>

#include "frame/source/base/cmlinkedlist.h"
#include "frame/source/base/cmobject.h"
#include "frame/source/base/cmorderedarray.h"
#include "frame/source/base/fattributelist.h"
#include "frame/source/base/fstring.h"
#include "frame/source/collect/cmdlinkedlist.h"

class CmContainer;
class FMessage;
class GActionIdentifier;
class GActionProcessorBase;
class GExecutor;

// Message names of the executor protocol besides "Execute", "Undo" and "Redo".
inline constexpr const char* kMsgUniteActions = "UniteActions";
inline constexpr const char* kMsgGetActionDescription = "Get Action Description";

// Argument and attribute names of this subsystem.
inline constexpr const char* kActionArgAction = "Action";
inline constexpr const char* kActionArgPrevAction = "PrevAction";
inline constexpr const char* kActionArgString = "String";
inline constexpr const char* kActionAttrExecutor = "Executor";
inline constexpr const char* kActionAttrKeyCommand = "KeyCommand";
inline constexpr const char* kActionAttrCommandMenuItem = "CommandMenuItem";

// Named values keyed by text, sorted by name, owning their cells.
using GActionAttributes = FAttributeList<FStringIDAttribute, const char*, CmOrderedArray>;

class GAction : public CmObject {
    CM_DECLARE_CLASS(GAction, CmObject)
public:
    // An empty action whose sub-action list holds references only (what the class
    // record's create function makes).
    GAction() noexcept;
    // Done clear, no executor, empty title, no attributes, an owning sub-action list.
    GAction(const char* category, const char* name);
    // Done flag, executor pointer, texts and sub-actions; the attributes are copied
    // cell by cell, leaving out cells marked not to be copied.
    GAction(const GAction& other);
    GAction& operator=(const GAction&) = delete;
    // Releases the attributes (and with them the executor) and the sub-actions.
    ~GAction() override;

    // A new action (one reference, the caller's).
    [[nodiscard]] static GAction* create() { return new GAction; }
    // A new action with the same category, name, title and attributes; no executor,
    // done flag clear. The caller owns the reference.
    [[nodiscard]] GAction* duplicate() const;

    const Krelthorn::String& getTitle() const noexcept { return title; }
    void setTitle(const char* text);
    const Krelthorn::String& getCategory() const noexcept { return category; }
    void setCategory(const char* text);
    const Krelthorn::String& getName() const noexcept { return name; }
    void setName(const char* text);

    // Set once the edit has been performed and may be undone; the processor stores only
    // actions with this flag. It is an 8-bit flag: only the low 8 bits are stored.
    std::uint8_t isPerformed() const noexcept { return done; }
    void setPerformed(std::int32_t flag) noexcept { done = static_cast<std::uint8_t>(flag & 0xFF); }

    // The object the request acts on, not owned. Commands that perform an edit put
    // their executor here (its reference is held by the attribute "Executor").
    CmObject* getTarget() const noexcept { return executor; }
    void setTarget(CmObject* object) noexcept { executor = object; }
    // The target when it is an executor; null for any other target.
    GExecutor* getExecutor() const noexcept;
    void setExecutor(GExecutor* attached) noexcept;

    // --- attributes by name; getters answer 0, 0.0 or null when absent ---
    bool hasAttributes() const noexcept { return attributes.getAttributeList() != nullptr; }
    // Texts are converted.
    Krelthorn::int64 getInt(const char* key) const;
    bool setInt(const char* key, Krelthorn::int64 value);
    double getFloat(const char* key) const;
    bool setFloat(const char* key, double value);
    const char* getString(const char* key) const;
    // The text is copied.
    bool setString(const char* key, const char* text);
    // An object cell's object, or the program's own object behind an interface cell.
    // No reference is added.
    CmObject* getObject(const char* key) const;
    // With `handOver` the action takes over the caller's reference once the value is
    // stored (on false the caller keeps it); without, the object is only borrowed.
    // A null object removes the value.
    bool setObject(const char* key, CmObject* object, bool handOver);
    void* getPointer(const char* key) const;
    // A plain pointer, never released.
    bool setPointer(const char* key, void* pointer);
    bool removeAttribute(const char* key);
    // Removes every value. The executor goes with its "Executor" value, so the pointer
    // to it is cleared as well rather than left dangling.
    void clearAttributes();

    GActionAttributes& getAttributes() noexcept { return attributes; }
    const GActionAttributes& getAttributes() const noexcept { return attributes; }

    // Actions recorded while this action collects the playback of a macro command.
    // Appends to them; the list's ownership mode decides what becomes of the caller's
    // reference (an action made with category and name owns them). Only actions are
    // taken: the sub-action walks treat every element as one. False (the caller keeps
    // its reference) for null or any other object.
    bool addSubAction(CmObject* action);
    CmLinkedList& getSubActions() noexcept { return subActions; }
    const CmLinkedList& getSubActions() const noexcept { return subActions; }

    // --- driving the edit; the executor is reached only through its messages ---
    // (defined in gactionprocessor.cpp, next to the processors that drive them)
    // Executes the sub-actions in order and drops those left not done, then sends
    // "Execute" to the executor; the action is done when sub-actions remain (or when
    // its executor set the flag). True.
    bool execute();
    // Sub-actions from the last to the first, then the executor. True.
    bool undo();
    // Sub-actions from the first to the last, then the executor. True.
    bool redo();
    // Asks the executor, then every sub-action, to write into `text` (a UStringValue);
    // true when any of them did.
    bool describe(CmObject* text);
    // The action or any sub-action at any depth has an executor.
    bool hasExecutor() const;
    // The action's executor is that object, or a sub-action at any depth refers to it.
    bool refersTo(const CmObject* target) const;
    // Removes (and releases) `target` from anywhere in the sub-action tree; a
    // sub-action left without any executor on the way is removed as well.
    bool removeSubAction(GAction* target);
    // The first sub-action, depth first, that the identifier matches; not counted.
    GAction* findSubAction(GActionIdentifier* identifier);
    // Appends every sub-action at any depth, each before its own sub-actions. True.
    bool collectSubActions(CmContainer& container) const;

private:
    std::uint8_t done = 0;
    // The target (see getTarget); named for its usual occupant.
    CmObject* executor = nullptr;
    Krelthorn::String title;
    Krelthorn::String category;
    Krelthorn::String name;
    GActionAttributes attributes;
    CmLinkedList subActions;
};

class GExecutor : public CmObject {
    CM_DECLARE_ABSTRACT_CLASS(GExecutor, CmObject)
public:
    static constexpr std::uint16_t kStateNotRun = 0;
    static constexpr std::uint16_t kStateExecuted = 1;  // also after redo
    static constexpr std::uint16_t kStateUndone = 2;

    static constexpr std::uint16_t kInitialFlags = 3;
    static constexpr std::uint16_t kUndoable = 2;  // the edit is stored for undo
    static constexpr std::uint16_t kFailed = 4;    // execute did not succeed

    GExecutor() noexcept = default;
    GExecutor(const GExecutor&) = default;
    GExecutor& operator=(const GExecutor&) = delete;
    ~GExecutor() override = default;

    // The executor protocol: 1 handled, 0 not (or refused to unite), -1 no description.
    std::int32_t handleMessage(FMessage* message) override;

    // Writes a display description into `out`; false when there is none.
    virtual bool getDescription(Krelthorn::String& out);
    // True when this executor is of `className` (or derives from it), or, for
    // composite executors, holds one that is.
    virtual bool isOrContains(const char* className);
    virtual void execute() = 0;
    virtual void undo() = 0;
    // Executes again.
    virtual void redo();
    // Called on the previous action's executor with the new one (of exactly the same
    // class): true when the previous one has taken the new edit in.
    virtual bool uniteWith(GExecutor* next);
    virtual void setState(std::uint16_t newState);

    std::uint16_t getState() const noexcept { return state; }
    std::uint16_t getFlags() const noexcept { return flags; }
    void setFlags(std::uint16_t newFlags) noexcept { flags = newFlags; }
    bool isUndoable() const noexcept { return (flags & kUndoable) != 0; }
    void setUndoable(bool undoable) noexcept;
    bool hasFailed() const noexcept { return (flags & kFailed) != 0; }
    // For execute: the edit did not succeed.
    void setFailed() noexcept { flags = static_cast<std::uint16_t>(flags | kFailed); }

    // The executor stored under "Executor" in an action (never through an outside
    // component's interface); null when there is none.
    static GExecutor* executorOf(const GAction* action);

    // --- handing the edit to a processor (a null processor takes nothing) ---
    // (defined in gactionprocessor.cpp)
    // Stores this executor under "Executor" (the action adds its reference), sets the
    // title and the action's executor pointer.
    void attachTo(GAction* action, const char* title);
    // attachTo, then done flag and state kStateExecuted, then the processor's record.
    void attachAndRecord(GAction* action, const char* title, GActionProcessorBase* processor);
    // A new "Edit"/"Command" action with this executor attached, performed by the
    // processor and released.
    void performAsCommand(const char* title, GActionProcessorBase* processor);
    // attachTo on the given action, then the processor's perform.
    void performWithAction(GAction* action, const char* title, GActionProcessorBase* processor);
    // A new "Edit"/"Command" action, attached, done, state kStateExecuted, recorded and
    // released.
    void recordAsCommand(const char* title, GActionProcessorBase* processor);

protected:
    std::uint16_t state = kStateNotRun;
    std::uint16_t flags = kInitialFlags;
};

class GMacroExecutor : public GExecutor {
    CM_DECLARE_CLASS(GMacroExecutor, GExecutor)
public:
    // State 0, flags 3, no sub-executors.
    GMacroExecutor();
    // State, flags and (cloned) sub-executors.
    GMacroExecutor(const GMacroExecutor& other);
    ~GMacroExecutor() override = default;

    [[nodiscard]] static GMacroExecutor* create() { return new GMacroExecutor; }

    // Takes over an executed "Executor" of the action as its first sub-executor and puts
    // a new macro executor in its place. Answers the macro executor (held by the action,
    // no reference for the caller), or null when there was nothing to take over; the
    // action is then unchanged.
    static GMacroExecutor* wrapAction(GAction& action);

    // Appends a sub-executor; the list takes over the caller's reference.
    bool addExecutor(GExecutor* executor);
    const CmDLinkedList& getExecutors() const noexcept { return executors; }

    // Descriptions of the sub-executors joined by ", ", cut off after the tenth.
    bool getDescription(Krelthorn::String& out) override;
    bool isOrContains(const char* className) override;
    // Runs the sub-executors in order; a failure undoes the ones before it and leaves
    // the macro failed, not undoable and empty. Sub-executors that are not undoable are
    // dropped after running.
    void execute() override;
    void undo() override;
    void redo() override;
    bool uniteWith(GExecutor* next) override;
    void setState(std::uint16_t newState) override;

private:
    CmDLinkedList executors;  // owning
};
