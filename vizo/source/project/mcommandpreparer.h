#pragma once
// MCommandPreparer: the collector of one user edit. A tool, an editor function or an
// editing strategy makes one on its stack, asks it for the elementary edits of the
// user's gesture (insert, remove, move, resize or split an event or a track) and submits
// everything it collected as one undoable macro command under the edit's name.
//
// The preparer knows which command carries out each elementary edit and adds the
// companion commands that keep the project consistent: renaming a part after its new
// track, dissolving a virtual group whose members go, and, in shuffle mode, the shuffle
// moves that close the gap an event leaves and open the gap it enters.
//
// Commands are collected into two macros. The post macro takes the commands that must
// see the result of all others (the shuffles after a resize, the post commands); it is
// appended as the last entry of the main macro when the edit is submitted, so it runs
// after every main command and is undone first.
//
// References: commands made here start with one reference, which passes to the macro
// they are added to. The target root and the contexts are borrowed. A preparer
// destroyed without submission drops what it collected.
//
// Threading: UI thread only, like every change of the project model.

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "frame/source/base/cmarray.h"

class CmContainer;
class CmObject;
class GAction;
class MCommand;
class MContext;
class MDataNode;
class MEvent;
class MMacroCommand;
class MRemoveCommand;
class MRoot;
class MSplitCommand;
class MTrackEvent;

class MCommandPreparer {
public:
    // `target` receives the finished edit through its action processor (the program's
    // processor when none) and serves as the project root of the virtual-group
    // look-ups, which are skipped without one. A given macro becomes the main macro (a
    // reference of the preparer's own): a command that builds its sub-commands when it
    // first runs passes itself.
    MCommandPreparer(MRoot* target, MMacroCommand* macro, bool shuffle);
    MCommandPreparer(const MCommandPreparer&) = delete;
    MCommandPreparer& operator=(const MCommandPreparer&) = delete;
    // Appends a non-empty post macro to the main macro when both exist, then releases
    // what it still holds.
    virtual ~MCommandPreparer();

    // --- collection ---
    // The main macro, made empty when missing.
    MMacroCommand* getMacro();
    // The post macro; made only when missing and `create`; else none when missing.
    MMacroCommand* getPostMacro(bool create);
    // The main (post) macro takes over the caller's reference.
    void addCommand(MCommand* command);
    void addPostCommand(MCommand* command);
    // No main macro, or one without sub-commands.
    bool isEmpty() const;
    // Whether a command of the main macro reports the object among its nodes.
    bool isAffected(CmObject* object) const;
    // Appends each member of the event's virtual group that no command of the main
    // macro reports yet (every member without a main macro). Nothing without a target
    // or a group.
    void collectUntouchedGroupMembers(MEvent* event, CmContainer& out) const;
    // Contexts the caller means to treat in this edit (borrowed).
    void addContext(MContext* context);
    MContext* getContext(std::int32_t index) const;
    std::int32_t countContexts() const;

    // --- submission: each answers whether something was handed on ---
    // Folds a non-empty post macro into the main macro, submits a non-empty main macro
    // to the target under the description, and holds no main macro afterwards.
    bool submit(const char* description);
    // The same with the caller's action.
    bool submitAction(GAction* action, const char* description);
    // The same folding, but the macro only goes into the action; the caller dispatches.
    bool fillAction(GAction* action, const char* description);
    // Without a non-empty main macro nothing (false). Else the parent action takes the
    // description, gains a new "Edit"/"Command" sub-action, and that one is filled.
    bool submitInto(GAction* parent, const char* description);

    // --- elementary edits, in this order ---
    // Only into a track list; `uniqueName` names the track uniquely on first execution.
    // Takes over the caller's reference to a new track (the caller keeps it when the list
    // is refused; a removed track put back in the same edit shares the list's reference).
    virtual void insertTrack(MTrackEvent* track, MDataNode* trackList, std::int32_t index,
                             bool uniqueName);
    virtual void removeTrack(MTrackEvent* track);
    // `number` gives the event the node's next priority at once. Takes over the caller's
    // reference to a new event (a removed event re-inserted in the same edit shares the
    // project's reference instead). Without a context node nothing happens and the caller
    // keeps its reference.
    virtual void insertEvent(MEvent* event, MContext* context, bool number);
    // `force`: only unlocked events go; otherwise only deletable ones. `forced` skips the
    // test. False when refused. A virtual-group member removed without either takes its
    // whole group with it.
    virtual bool removeEvent(MEvent* event, MContext* context, bool force, bool forced);
    // Bare commands: only the node changes, and neither command owns the event.
    virtual void insertEventDirect(MEvent* event, MDataNode* node);
    virtual void removeEventDirect(MEvent* event, MDataNode* node);
    // From one context into another at a local position of the target, with the event's
    // priority plus the delta.
    virtual void moveEvent(MEvent* event, MContext* from, MContext* to, double position,
                           std::int32_t priorityDelta);
    // Inside its context; `askNode` takes the node's next priority; a vertical value of
    // -1 leaves the event's alone.
    virtual void moveEventInside(MEvent* event, MContext* context, double position, bool askNode,
                                 std::int32_t vertical);
    // The edge edits, at context-local positions; in shuffle mode the events behind follow
    // through a post command.
    virtual void sizeStart(MEvent* event, MContext* context, double position);
    virtual void sizeEnd(MEvent* event, MContext* context, double position,
                         std::optional<double> start = std::nullopt);
    virtual void moveStart(MEvent* event, MContext* context, double position);
    virtual void moveEnd(MEvent* event, MContext* context, double position);
    // None for an event that may not be split; otherwise the added command, to which the
    // caller may add further positions (borrowed).
    virtual MSplitCommand* split(MEvent* event, MContext* context, double position);
    // Nothing for none; true.
    virtual bool addSplitPosition(MSplitCommand* command, double position);

    MRoot* getTarget() const noexcept { return target; }
    bool isShuffle() const noexcept { return shuffle != 0; }
    // For an edit that must not shuffle for a while (a range removal closes its gap once
    // by itself).
    void setShuffle(bool on) noexcept { shuffle = on ? 1 : 0; }

private:
    // Appends the post macro to the main macro when it holds commands; releases an empty
    // one.
    void foldPostMacro();
    // The main macro when it holds commands, with the preparer's reference; none
    // otherwise (a missing one is not made, an empty one is released). The preparer
    // holds no main macro afterwards.
    MMacroCommand* takeFilledMacro();
    // Indexes the removals of events and tracks a command going into the main macro
    // carries (a macro's nested ones too).
    void noteRemovals(MCommand* command);
    // The oldest indexed removal of the object (of exactly that class) that still owns
    // it, taken out of the index; none when there is no such removal.
    MCommand* takeOwningRemoval(const CmObject* removed, const char* className);

    MRoot* target = nullptr;              // borrowed
    MMacroCommand* mainMacro = nullptr;   // one reference
    MMacroCommand* postMacro = nullptr;   // one reference
    CmArray* contexts = nullptr;          // owned list; the contexts are borrowed
    std::int32_t shuffle = 0;
    // The removals in the main macro by the event or track they take out, oldest first,
    // each with a reference of its own: an insertion finds the removal it pairs with
    // without searching the whole edit, which may hold tens of thousands of commands.
    std::unordered_map<const CmObject*, std::vector<CmRef<MCommand>>> removals;
};
