#pragma once
// MCommand: one small undoable edit of the project model (move, size, insert, rename
// one event ...). It knows how to carry the edit out, take it back and carry it out
// again, and answers the action protocol of the action processor ("Execute", "Undo",
// "Redo", "UniteActions", "Get Action Description"), so that it travels to the undo
// history inside an "Edit"/"Command" action as the action's object "Command".
//
// MMacroCommand: sub-commands run in order, undone in reverse order, recorded as one
// step; a sub-command can abort the whole macro.
//
// Threading: UI thread only; no locks.

#include <cstdint>
#include <functional>

#include "frame/source/base/cmobject.h"
#include "frame/source/base/fstring.h"
#include "frame/source/collect/cmdlinkedlist.h"

class CmContainer;
class FMessage;
class GAction;
class GActionProcessorBase;
class MDataNode;
class MEvent;

class MCommand : public CmObject {
    CM_DECLARE_ABSTRACT_CLASS(MCommand, CmObject)
public:
    // `state`
    static constexpr std::int16_t kStateNew = 0;        // never executed
    static constexpr std::int16_t kStatePerformed = 1;  // executed or redone
    static constexpr std::int16_t kStateUndone = 2;

    // `options` bits shared by all commands.
    static constexpr std::uint16_t kOwnsEvent = 0x1;   // holds an event outside the project
    static constexpr std::uint16_t kUndoable = 0x2;    // goes into the undo history
    static constexpr std::uint16_t kAbortMacro = 0x4;  // set in execute: abort the macro
    // Bits each derived command gives a meaning of its own.
    static constexpr std::uint16_t kClassOption1 = 0x8;
    static constexpr std::uint16_t kClassOption2 = 0x10;
    static constexpr std::uint16_t kClassOption3 = 0x20;
    static constexpr std::uint16_t kInitialOptions = kOwnsEvent | kUndoable;

    // The action's object that holds the command, and the action's category and name.
    static constexpr const char* kActionCommand = "Command";
    static constexpr const char* kActionCategory = "Edit";
    static constexpr const char* kActionName = "Command";
    // Sent to the target by submitPerformed with announce.
    static constexpr const char* kMsgSetPerformed = "SetPerformed";

    // State 0, options 3.
    MCommand() noexcept = default;
    // State and options too.
    MCommand(const MCommand&) = default;
    MCommand& operator=(const MCommand&) = delete;
    ~MCommand() override = default;

    // The action protocol. The message's object "Action" is the action that holds the
    // command. "Execute", "Undo", "Redo": 1. "UniteActions" (with "PrevAction"): 1 when
    // the previous action's command is of exactly this class and took this one in,
    // else 0. "Get Action Description" (with "String", a CmString or UStringValue whose
    // text is appended to): 1, or -1 without "String" or nothing to describe. Anything
    // else (also "SetPerformed"): 0.
    std::int32_t handleMessage(FMessage* message) override;

    // --- the command's operations, in this order ---
    // Adds the container nodes and the events the command touches (either list may be
    // null). The lists decide about references.
    virtual void collectAffected(CmContainer* nodes, CmContainer* events) = 0;
    // The class test along the parent chain; a macro also asks its sub-commands.
    virtual bool containsClass(const char* className);
    // Appends a description of the affected objects; whether it appended anything.
    virtual bool getDescription(Krelthorn::String& text);
    // Adds itself (no reference added) when it passes the class test for the name;
    // whether it did (a macro: whether the list holds anything afterwards).
    virtual bool collectCommands(const char* className, CmContainer& list);
    virtual void execute() = 0;
    virtual void undo() = 0;
    // Executes again.
    virtual void redo();
    // Called on the older command of two successive actions with the newer one (of
    // exactly the same class): true when this command now stands for both.
    virtual bool uniteWith(MCommand* newer);
    virtual void setState(std::int16_t newState);

    std::int16_t getState() const noexcept { return state; }
    std::uint16_t getOptions() const noexcept { return options; }
    void setOptions(std::uint16_t bits) noexcept { options = bits; }
    bool hasOption(std::uint16_t bits) const noexcept { return (options & bits) != 0; }
    void setOption(std::uint16_t bits, bool on) noexcept {
        options = static_cast<std::uint16_t>(on ? (options | bits) : (options & ~bits));
    }
    bool isUndoable() const noexcept { return hasOption(kUndoable); }
    void setUndoable(bool on) noexcept { setOption(kUndoable, on); }
    bool isAbortingMacro() const noexcept { return hasOption(kAbortMacro); }

    // --- handing the command to an action processor ---
    // A new "Edit"/"Command" action, filled, performed (executed and recorded) by the
    // processor for `target` and released. The caller keeps its reference.
    void submit(const char* text, CmObject* target);
    // The same with the caller's action, which is not released.
    void submitWith(GAction* action, const char* text, CmObject* target);
    // Records a command the caller has already executed: filled action marked done,
    // state 1, "SetPerformed" (object "Action") to the target when `announce`, then the
    // processor's record.
    void submitPerformed(const char* text, CmObject* target, bool announce);
    void submitPerformedWith(GAction* action, const char* text, CmObject* target, bool announce);
    // Stores the command (with a reference of the action's) as the action's "Command",
    // sets the title when `text` is given and the target (the command itself when none).
    void fillAction(GAction* action, const char* text, CmObject* target);
    // State 0, execute, state 1: no action, no history.
    void executeWithoutUndo();
    // State 1, undo, state 2.
    void undoWithoutHistory();
    // Undo and state 2 when performed (true); otherwise nothing (false).
    bool undoIfPerformed();

    // Appends the description of affected objects: per node a prefix by its primary
    // referrer ("Tr: ", "Pt: ", "Ev: ") and its name, then ", " or " - " after the
    // last; per event its prefix and name, then ", " or " " after the last.
    static void buildDescription(Krelthorn::String& text, const CmContainer* nodes,
                                 const CmContainer* events);

    // The action's "Command" object when it is a command; null otherwise.
    static MCommand* commandOf(const GAction* action);
    // The processor that takes commands for `target`: the target's own history when
    // it keeps one (the project root), else the program-wide processor; null when
    // there is none.
    static GActionProcessorBase* processorFor(CmObject* target);

protected:
    std::int16_t state = kStateNew;
    std::uint16_t options = kInitialOptions;
};

class MMacroCommand : public MCommand {
    CM_DECLARE_CLASS(MMacroCommand, MCommand)
public:
    // From this many sub-commands on, running the macro on the UI thread shows the
    // wait cursor.
    static constexpr std::int32_t kWaitCursorCount = 10000;
    // The description stops collecting once either list holds more than this.
    static constexpr std::int32_t kDescriptionLimit = 10;

    // Empty, state 0, options 3.
    MMacroCommand();
    // Takes the place of the action's performed "Command": the macro gets state 1 and
    // that command's undoable bit, holds the command as its first sub-command and is
    // stored in the action instead. Otherwise empty, the action unchanged.
    explicit MMacroCommand(GAction* action);
    // State, options and a clone of each sub-command, in order.
    MMacroCommand(const MMacroCommand& other);
    ~MMacroCommand() override;

    [[nodiscard]] static MMacroCommand* create() { return new MMacroCommand; }

    void collectAffected(CmContainer* nodes, CmContainer* events) override;
    bool containsClass(const char* className) override;
    // Descriptions of the nested macros, then one of the objects of the others, cut
    // with "..." once either list holds more than kDescriptionLimit objects.
    bool getDescription(Krelthorn::String& text) override;
    bool collectCommands(const char* className, CmContainer& list) override;
    // Runs the sub-commands in order. One that sets kAbortMacro makes the macro undo
    // those before it, release all and end not undoable with kAbortMacro set; one
    // that is not undoable is dropped after running. An empty macro clears undoable.
    void execute() override;
    void undo() override;
    void redo() override;
    // Same count, and each pair (in order) of exactly the same class unites.
    bool uniteWith(MCommand* newer) override;
    // Also on every sub-command.
    void setState(std::int16_t newState) override;

    // Appends; the macro takes over the caller's reference. False (the caller keeps
    // it) for null.
    bool addCommand(MCommand* command);
    // Only while the macro is performed: executes the command, state 1, then keeps it
    // when undoable or releases it; the macro takes over the reference (true). In any
    // other state nothing happens and the caller keeps its reference (false).
    bool appendPerformed(MCommand* command);
    // submit / submitWith only when the macro holds a sub-command.
    void submitIfNotEmpty(const char* text, CmObject* target);
    void submitWithIfNotEmpty(GAction* action, const char* text, CmObject* target);
    // Removes every sub-command (also inside nested macros) that affects the node or
    // the event (either may be null); a nested macro left empty goes too. Each removed
    // command is added to `out` (with a reference of its own) when given. Whether
    // anything was removed.
    bool extractCommandsAffecting(MDataNode* node, MEvent* event, CmContainer* out);
    // Removes (releasing) that very command, searching nested macros depth first.
    bool removeCommand(MCommand* command);
    // Removes (releasing), in one walk in order, each sub-command of this macro itself
    // (nested macros are not entered) that `drop` accepts; how many went.
    std::int32_t removeCommandsIf(const std::function<bool(MCommand*)>& drop);
    bool containsCommand(const MCommand* command) const;

    bool isEmpty() const noexcept { return commands.isEmpty(); }
    std::int32_t getCount() const { return commands.getCount(); }
    const CmDLinkedList& getCommands() const noexcept { return commands; }

private:
    CmDLinkedList commands;  // owning
};
