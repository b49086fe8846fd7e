#pragma once
// Action processors: they run actions through their executors ("Execute", "Undo",
// "Redo") and keep what was performed for undo and redo. The processors only order,
// store and forget actions; the edits are the executors' business.
//
// - GActionProcessorBase: the interface, with defaults that do nothing, plus the
//   suspension count and the edit-menu update switch every processor has.
// - GActionProcessor: the real history (an undo and a redo stack, the undo limit and
//   the uniting of a quick succession of like edits).
// - GFilteredActionProcessor: undoes and redoes only the actions its filter accepts,
//   wherever they lie in its parent's history.
// - GCombinedActionProcessor: several member processors as one history, in the order
//   the edits happened.
//
// Change messages to dependents: kActionStored, kActionUndone, kActionRedone,
// kHistoryCleared, and kCmChanged when actions were removed or edit-menu updates were
// switched on. A processor that changes what Undo or Redo would do posts
// "UpdateEditMenus" to the application (never sends it, so the menu is rebuilt once
// after the current message).
//
// Threading: UI thread only, no locks; the program-wide state below included.

#include <cstdint>
#include <memory>

#include "frame/source/base/cmlinkedlist.h"
#include "frame/source/base/cmobject.h"
#include "frame/source/collect/cmdlinkedlist.h"
#include "frame/source/collect/cmstack.h"

class CmContainer;
class GAction;
class GActionProcessor;
class GActionProcessorBase;
class GExecutor;

// Stands for one kind of edit (the subsystems whose edits they identify derive from
// it); owned by whoever searches with it.
class GActionIdentifier {
public:
    virtual ~GActionIdentifier() = default;
    virtual bool matches(GAction* action) = 0;
};

// A history stack: the top is the head, and both ends are reached in constant time so
// that dropping the oldest entry at the undo limit costs the same at any depth.
// Owning: removal releases the action.
class GActionStack : public CmDLinkedList {
public:
    GActionStack() noexcept { setOwnership(kCmOwning); }
    GActionStack(const GActionStack&) = delete;
    GActionStack& operator=(const GActionStack&) = delete;

    // Takes over the caller's reference.
    bool push(GAction* action);
    // Hand the stack's reference to the caller; null when empty.
    GAction* pop();
    GAction* removeBottom();
    GAction* top() const;
    // Unlinks that very action from wherever it lies and hands the stack's reference
    // to the caller; false when it is not held.
    bool take(GAction* action);
};

class GActionProcessorBase : public CmObject {
    CM_DECLARE_CLASS_COMMON(GActionProcessorBase, CmObject)
    // Refused (null): a history has one owner.
    CmObject* clone() const override { return nullptr; }

    // Change messages to dependents.
    static constexpr std::int32_t kActionStored = 1000;
    static constexpr std::int32_t kActionUndone = 1001;
    static constexpr std::int32_t kActionRedone = 1002;
    static constexpr std::int32_t kHistoryCleared = 1003;
    // Flag bit: edit-menu updates on.
    static constexpr std::uint32_t kMenuUpdates = 1;
    // Recordings closer than this (milliseconds of the tick count) may unite.
    static constexpr std::int32_t kUniteInterval = 800;
    // The "Maximum Undo" preference's value that stands for no limit.
    static constexpr std::int32_t kUnlimitedUndoPreference = 100000;

    // Edit-menu updates on, not suspended.
    GActionProcessorBase() noexcept;
    GActionProcessorBase(const GActionProcessorBase&) = delete;
    GActionProcessorBase& operator=(const GActionProcessorBase&) = delete;
    // Cancels the messages still posted to it and stops being the collecting
    // processor.
    ~GActionProcessorBase() override;

    // Executes the action, then records it.
    virtual void perform(GAction* action);
    // Stores an action whose edit already happened (done flag set). The caller keeps
    // its reference; the processor takes its own.
    virtual void record(GAction* action);
    virtual void undo() {}
    virtual void redo() {}
    virtual void clear() {}
    virtual bool removeActionsFor(CmObject* /*executor*/) { return false; }
    virtual bool removeAction(GAction* /*action*/) { return false; }
    // Not counted for the caller.
    virtual GAction* findAction(GActionIdentifier* /*identifier*/) { return nullptr; }
    virtual GAction* findTopAction(GActionIdentifier* /*identifier*/) { return nullptr; }
    virtual GAction* getLastUndoable() { return nullptr; }
    virtual GAction* getLastRedoable() { return nullptr; }
    // true opens a suspension, false closes one; undo and redo do nothing while one is
    // open. The menus are updated when the first opens and when the last closes.
    virtual void suspend(bool state);
    virtual bool isSuspended() const { return suspendCount > 0; }
    // Switching on (from off) posts an update when `notify` and tells the dependents.
    virtual void setMenuUpdates(bool on, bool notify);

    bool hasMenuUpdates() const noexcept { return (flags & kMenuUpdates) != 0; }
    // Posts "UpdateEditMenus" to the application (the one that ends the request chain,
    // GRequestDispatch::getApplication) unless one is already pending; nothing while
    // there is no application.
    void postEditMenuUpdate();

    // Program-wide state. The global processor is the application's; not counted.
    static GActionProcessor* getGlobalProcessor() noexcept;
    static void setGlobalProcessor(GActionProcessor* processor) noexcept;
    // The action that gathers what any processor records while a macro plays; null
    // outside a playback. Setting or clearing it (start and end of a playback) also
    // forgets the collecting processor, so that no processor outlives its role there.
    // Counted: the state holds a reference while it is set.
    static GAction* getCollectingAction() noexcept;
    static void setCollectingAction(GAction* action);
    // The processor that is to store the collecting action at the end of the playback:
    // the first that recorded during it. Null outside a playback. Not counted; every
    // processor takes itself out when it goes.
    static GActionProcessorBase* getCollectingProcessor() noexcept;
    // The most entries an undo stack keeps; -1 (the start value) for no limit.
    static std::int32_t getUndoLimit() noexcept;
    static void setUndoLimit(std::int32_t limit) noexcept;
    // The limit that a "Maximum Undo" preference value stands for (its maximum means
    // no limit).
    static std::int32_t undoLimitForPreference(std::int32_t maximumUndo) noexcept;

protected:
    // Makes the candidate the collecting processor when a playback collects and none
    // is set yet.
    static void offerCollectingProcessor(GActionProcessorBase* candidate) noexcept;

    std::uint32_t flags = kMenuUpdates;
    std::int32_t suspendCount = 0;
};

class GActionProcessor : public GActionProcessorBase {
    CM_DECLARE_CLASS_COMMON(GActionProcessor, GActionProcessorBase)
    CmObject* clone() const override { return nullptr; }

    GActionProcessor() noexcept;
    // Stops being the global processor and releases every stored action.
    ~GActionProcessor() override;

    void record(GAction* action) override;
    void undo() override;
    void redo() override;
    // Empties both stacks and tells the dependents; posts no update.
    void clear() override;
    // Removes every stored action of that executor (also when only a sub-action refers
    // to it). Always true.
    bool removeActionsFor(CmObject* executor) override;
    bool removeAction(GAction* action) override;
    GAction* findAction(GActionIdentifier* identifier) override;
    GAction* findTopAction(GActionIdentifier* identifier) override;
    GAction* getLastUndoable() override { return undoStack.top(); }
    GAction* getLastRedoable() override { return redoStack.top(); }

    // The filtered processors over this one work on the stacks directly.
    GActionStack& getUndoStack() noexcept { return undoStack; }
    GActionStack& getRedoStack() noexcept { return redoStack; }
    const GActionStack& getUndoStack() const noexcept { return undoStack; }
    const GActionStack& getRedoStack() const noexcept { return redoStack; }
    // Tick count (milliseconds, wrapping) of the last stored or united action.
    std::uint32_t getLastRecordTime() const noexcept { return lastRecordTime; }

private:
    GActionStack undoStack;
    GActionStack redoStack;
    std::uint32_t lastRecordTime = 0;
};

// A view onto a parent history that undoes and redoes only what the filter accepts.
// Everything else (clearing, removing, searching, suspension) is the parent's.
class GFilteredActionProcessor : public GActionProcessorBase {
    CM_DECLARE_CLASS_COMMON(GFilteredActionProcessor, GActionProcessorBase)
    CmObject* clone() const override { return nullptr; }

    // No parent and no filter: everything does nothing.
    GFilteredActionProcessor() noexcept = default;
    // Adds a reference to the parent and becomes its dependent.
    GFilteredActionProcessor(GActionProcessor* parent, std::unique_ptr<GActionIdentifier> filter);
    ~GFilteredActionProcessor() override;

    void record(GAction* action) override;
    void undo() override;
    void redo() override;
    void clear() override;
    bool removeActionsFor(CmObject* executor) override;
    bool removeAction(GAction* action) override;
    GAction* findAction(GActionIdentifier* identifier) override;
    GAction* findTopAction(GActionIdentifier* identifier) override;
    GAction* getLastUndoable() override;
    GAction* getLastRedoable() override;
    void suspend(bool state) override;
    bool isSuspended() const override;
    void setMenuUpdates(bool on, bool notify) override;
    // Passes the parent's change messages on to its own dependents.
    void update(CmObject* changedObject, std::int32_t message) override;

    GActionProcessor* getParent() const noexcept { return parent; }

private:
    GAction* lastMatching(const GActionStack& stack) const;
    // Moves the action between the parent's stacks; false when it was not in `from`.
    bool moveAction(GAction* action, GActionStack& from, GActionStack& to);

    GActionProcessor* parent = nullptr;
    std::unique_ptr<GActionIdentifier> filter;
    // Set while the parent's own message about this processor's undo or redo is due.
    bool skipParentMessage = false;
};

// Several member processors as one history: the undo and redo orders name, per
// stored edit, the member that holds it, and the members' change messages keep them.
class GCombinedActionProcessor : public GActionProcessorBase {
    CM_DECLARE_CLASS_COMMON(GCombinedActionProcessor, GActionProcessorBase)
    CmObject* clone() const override { return nullptr; }

    GCombinedActionProcessor() noexcept;
    // Leaves every member and releases it.
    ~GCombinedActionProcessor() override;

    // Becomes the member's dependent and keeps a reference to it.
    void addMember(GActionProcessorBase* member);
    // The member that receives new actions (not counted; null: the global processor).
    void setActiveMember(GActionProcessorBase* member) noexcept { activeMember = member; }
    GActionProcessorBase* getActiveMember() const noexcept { return activeMember; }

    void record(GAction* action) override;
    void undo() override;
    void redo() override;
    void clear() override;
    bool removeActionsFor(CmObject* executor) override;
    bool removeAction(GAction* action) override;
    GAction* findAction(GActionIdentifier* identifier) override;
    GAction* findTopAction(GActionIdentifier* identifier) override;
    GAction* getLastUndoable() override;
    GAction* getLastRedoable() override;
    void suspend(bool state) override;
    bool isSuspended() const override;
    void setMenuUpdates(bool on, bool notify) override;
    void update(CmObject* changedObject, std::int32_t message) override;

    // One entry per stored edit, the newest first (references only).
    const CmStack& getUndoOrder() const noexcept { return undoOrder; }
    const CmStack& getRedoOrder() const noexcept { return redoOrder; }

private:
    // Drops entries on top of an order whose member has nothing left on that side
    // (its entries fell off the limit or were removed), so they cannot block the
    // edits beneath them.
    void dropStaleTop(CmStack& order, bool undoSide);

    CmLinkedList members;
    CmStack undoOrder;
    CmStack redoOrder;
    GActionProcessorBase* activeMember = nullptr;
};
