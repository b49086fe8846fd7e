#pragma once
// The undoable commands on one audio event's fades and values and on the crossfade
// between two audio events: fade lengths, curves and splice points, removing a fade,
// the symmetric flag, removing, passing on and re-linking a crossfade, the snap point,
// the volume and the volume curve, and the macro that builds a whole crossfade.
//
// Most commands keep one value: executing gives it to the event and keeps the value the
// event had in its place, so undo and redo are one more execution. A command that finds
// the value already in place, or that the node refuses write access, changes nothing
// and clears kUndoable, so it leaves no undo step and an enclosing macro drops it. The
// value commands of one quick gesture (a drag of a fade handle) unite: the first command
// of the run keeps the value from before the whole run.
//
// References: events and nodes are borrowed (plain pointers; the history that keeps a
// command lives no longer than the project tree). Curves and fades a command keeps for
// later are held with one reference each, released by its destructor; a copy (clone)
// takes a reference of its own.
//
// None of these commands is stored.
//
// Threading: UI thread only, like every command. Each change runs under the node's
// write accessor, which holds the project's data lock until it is released.

#include <cstdint>

#include "frame/source/base/cmobject.h"
#include "frame/source/base/ftypes.h"
#include "vizo/source/project/mcommand.h"

class CmContainer;
class MAccessor;
class MAudioEvent;
class MContext;
class MDataNode;
class MFade;
class MInterpolator;

// What the single-event commands share: the event and the node that holds it, the
// affected objects and the node's write access. It has no class record of its own: each
// command's record names MCommand as its parent, so the class tests see no level between.
class MAudioEventCommandBase : public MCommand {
public:
    MAudioEventCommandBase(const MAudioEventCommandBase&) = default;
    ~MAudioEventCommandBase() override = default;

    // The node into the node list, the event into the event list.
    void collectAffected(CmContainer* nodes, CmContainer* events) override;

    MAudioEvent* getEvent() const noexcept { return event; }
    MDataNode* getNode() const noexcept { return node; }

protected:
    MAudioEventCommandBase() noexcept = default;
    MAudioEventCommandBase(MAudioEvent* target, MDataNode* holder) noexcept
        : event(target), node(holder) {}

    // The node's write accessor; null without event or node or when the node refuses.
    CmRef<MAccessor> openWriteAccess() const;
    // The write accessor for a change; when there is none, kUndoable is cleared.
    CmRef<MAccessor> openChange();
    // Marks the event's range in the node (`contentChanged`: with the content bit).
    void updateRange(MAudioEvent* changed, bool contentChanged) const;
    // For uniteWith, whose caller has checked that `newer` is of exactly this class.
    bool hasSameTarget(const MCommand* newer) const noexcept;

    // The steps the fade-in and fade-out commands share (`fadeIn` picks the fade). Each
    // exchanges the kept value with the event's.
    void exchangeFadeLength(bool fadeIn, double& kept);
    void exchangeFadeCurve(bool fadeIn, MInterpolator*& kept);
    void exchangeFadeSplice(bool fadeIn, double& kept);
    // Takes the fade off the event into `removed` (one reference), and gives it back.
    void takeFade(bool fadeIn, MFade*& removed);
    void giveBackFade(bool fadeIn, MFade*& removed);

    MAudioEvent* event = nullptr;
    MDataNode* node = nullptr;
};

// Sets the fade-in length (in the event's time domain). A length of 0 or less hides the
// fade's curve; a later length above 0 shows the same curve again.
class MFadeInLengthCommand : public MAudioEventCommandBase {
    CM_DECLARE_CLASS(MFadeInLengthCommand, MCommand)
public:
    MFadeInLengthCommand() noexcept = default;
    MFadeInLengthCommand(MAudioEvent* event, MDataNode* node, double length) noexcept;
    MFadeInLengthCommand(const MFadeInLengthCommand&) = default;
    ~MFadeInLengthCommand() override = default;

    void execute() override;
    void undo() override { execute(); }
    // Same event and node.
    bool uniteWith(MCommand* newer) override;

    // The length the next execution applies.
    double getLength() const noexcept { return length; }

private:
    double length = 0.0;
};

// Sets the fade-out length; as MFadeInLengthCommand.
class MFadeOutLengthCommand : public MAudioEventCommandBase {
    CM_DECLARE_CLASS(MFadeOutLengthCommand, MCommand)
public:
    MFadeOutLengthCommand() noexcept = default;
    MFadeOutLengthCommand(MAudioEvent* event, MDataNode* node, double length) noexcept;
    MFadeOutLengthCommand(const MFadeOutLengthCommand&) = default;
    ~MFadeOutLengthCommand() override = default;

    void execute() override;
    void undo() override { execute(); }
    bool uniteWith(MCommand* newer) override;

    double getLength() const noexcept { return length; }

private:
    double length = 0.0;
};

// Gives the fade-in another curve (null switches the fade off). The new curve is fitted
// to the extent of the one it replaces, so the fade keeps its length; an event without a
// fade-in gets one built around the curve.
class MFadeInCurveCommand : public MAudioEventCommandBase {
    CM_DECLARE_CLASS(MFadeInCurveCommand, MCommand)
public:
    MFadeInCurveCommand() noexcept = default;
    // Takes over the caller's reference to the curve.
    MFadeInCurveCommand(MAudioEvent* event, MDataNode* node, MInterpolator* curve) noexcept;
    // A reference of its own to the curve.
    MFadeInCurveCommand(const MFadeInCurveCommand& other) noexcept;
    MFadeInCurveCommand& operator=(const MFadeInCurveCommand&) = delete;
    ~MFadeInCurveCommand() override;

    void execute() override;
    void undo() override { execute(); }
    bool uniteWith(MCommand* newer) override;

    // The curve the next execution applies (borrowed; may be null).
    MInterpolator* getCurve() const noexcept { return curve; }

private:
    MInterpolator* curve = nullptr;  // one reference held
};

// Gives the fade-out another curve; as MFadeInCurveCommand.
class MFadeOutCurveCommand : public MAudioEventCommandBase {
    CM_DECLARE_CLASS(MFadeOutCurveCommand, MCommand)
public:
    MFadeOutCurveCommand() noexcept = default;
    MFadeOutCurveCommand(MAudioEvent* event, MDataNode* node, MInterpolator* curve) noexcept;
    MFadeOutCurveCommand(const MFadeOutCurveCommand& other) noexcept;
    MFadeOutCurveCommand& operator=(const MFadeOutCurveCommand&) = delete;
    ~MFadeOutCurveCommand() override;

    void execute() override;
    void undo() override { execute(); }
    bool uniteWith(MCommand* newer) override;

    MInterpolator* getCurve() const noexcept { return curve; }

private:
    MInterpolator* curve = nullptr;  // one reference held
};

// Takes the fade-in object off the event and keeps it until undo gives it back. The node
// is the one that holds the event when the command is made.
class MFadeInRemoveCommand : public MAudioEventCommandBase {
    CM_DECLARE_CLASS(MFadeInRemoveCommand, MCommand)
public:
    MFadeInRemoveCommand() noexcept = default;
    explicit MFadeInRemoveCommand(MAudioEvent* event) noexcept;
    // A reference of its own to the removed fade.
    MFadeInRemoveCommand(const MFadeInRemoveCommand& other) noexcept;
    MFadeInRemoveCommand& operator=(const MFadeInRemoveCommand&) = delete;
    ~MFadeInRemoveCommand() override;

    void execute() override;
    void undo() override;
    void redo() override { execute(); }

    // The fade kept while removed (borrowed); null otherwise.
    MFade* getRemovedFade() const noexcept { return removed; }

private:
    MFade* removed = nullptr;  // one reference held while removed
};

// Takes the fade-out object off the event; as MFadeInRemoveCommand.
class MFadeOutRemoveCommand : public MAudioEventCommandBase {
    CM_DECLARE_CLASS(MFadeOutRemoveCommand, MCommand)
public:
    MFadeOutRemoveCommand() noexcept = default;
    explicit MFadeOutRemoveCommand(MAudioEvent* event) noexcept;
    MFadeOutRemoveCommand(const MFadeOutRemoveCommand& other) noexcept;
    MFadeOutRemoveCommand& operator=(const MFadeOutRemoveCommand&) = delete;
    ~MFadeOutRemoveCommand() override;

    void execute() override;
    void undo() override;
    void redo() override { execute(); }

    MFade* getRemovedFade() const noexcept { return removed; }

private:
    MFade* removed = nullptr;  // one reference held while removed
};

// Sets the fade-in's splice value (the place of its splice point as a fraction of its
// length). An event without a fade-in reads 0.5 and keeps nothing.
class MFadeInSpliceCommand : public MAudioEventCommandBase {
    CM_DECLARE_CLASS(MFadeInSpliceCommand, MCommand)
public:
    MFadeInSpliceCommand() noexcept = default;
    MFadeInSpliceCommand(MAudioEvent* event, MDataNode* node, double splice) noexcept;
    MFadeInSpliceCommand(const MFadeInSpliceCommand&) = default;
    ~MFadeInSpliceCommand() override = default;

    void execute() override;
    void undo() override { execute(); }
    bool uniteWith(MCommand* newer) override;

    double getSplice() const noexcept { return splice; }

private:
    double splice = 0.0;
};

// Sets the fade-out's splice value; as MFadeInSpliceCommand.
class MFadeOutSpliceCommand : public MAudioEventCommandBase {
    CM_DECLARE_CLASS(MFadeOutSpliceCommand, MCommand)
public:
    MFadeOutSpliceCommand() noexcept = default;
    MFadeOutSpliceCommand(MAudioEvent* event, MDataNode* node, double splice) noexcept;
    MFadeOutSpliceCommand(const MFadeOutSpliceCommand&) = default;
    ~MFadeOutSpliceCommand() override = default;

    void execute() override;
    void undo() override { execute(); }
    bool uniteWith(MCommand* newer) override;

    double getSplice() const noexcept { return splice; }

private:
    double splice = 0.0;
};

// Sets whether the crossfade that follows the event is symmetric. Never unites.
class MCrossfadeSymmetricCommand : public MAudioEventCommandBase {
    CM_DECLARE_CLASS(MCrossfadeSymmetricCommand, MCommand)
public:
    MCrossfadeSymmetricCommand() noexcept = default;
    // Non-zero means symmetric.
    MCrossfadeSymmetricCommand(MAudioEvent* event, MDataNode* node,
                               Krelthorn::int32 symmetric) noexcept;
    MCrossfadeSymmetricCommand(const MCrossfadeSymmetricCommand&) = default;
    ~MCrossfadeSymmetricCommand() override = default;

    void execute() override;
    void undo() override { execute(); }

    bool getSymmetric() const noexcept { return symmetric; }

private:
    bool symmetric = false;
};

// Removes the crossfade between the event and its next partner (read from the event when
// the command is made). A symmetric crossfade takes both fade lengths to 0; undo links the
// pair again and gives both lengths back.
class MCrossFadeRemoveCommand : public MAudioEventCommandBase {
    CM_DECLARE_CLASS(MCrossFadeRemoveCommand, MCommand)
public:
    MCrossFadeRemoveCommand() noexcept = default;
    MCrossFadeRemoveCommand(MAudioEvent* event, MDataNode* node);
    MCrossFadeRemoveCommand(const MCrossFadeRemoveCommand&) = default;
    ~MCrossFadeRemoveCommand() override = default;

    // Also the partner.
    void collectAffected(CmContainer* nodes, CmContainer* events) override;
    void execute() override;
    void undo() override;
    void redo() override { execute(); }

    MAudioEvent* getPartner() const noexcept { return partner; }
    double getKeptFadeInLength() const noexcept { return partnerFadeIn; }
    double getKeptFadeOutLength() const noexcept { return eventFadeOut; }

private:
    MAudioEvent* partner = nullptr;  // borrowed
    double partnerFadeIn = 0.0;      // the partner's fade-in length found
    double eventFadeOut = 0.0;       // the event's fade-out length found
};

// Hands the first event's crossfade link over to the second event (the second event
// becomes the previous partner of the first's next partner). The first execution also
// gives the second event the first's fade-out length. Each execution swaps the roles of
// the two events, so undo passes the link back. Sends no range updates.
class MCrossFadePassCommand : public MAudioEventCommandBase {
    CM_DECLARE_CLASS(MCrossFadePassCommand, MCommand)
public:
    MCrossFadePassCommand() noexcept = default;
    MCrossFadePassCommand(MAudioEvent* first, MAudioEvent* second, MDataNode* node) noexcept;
    MCrossFadePassCommand(const MCrossFadePassCommand&) = default;
    ~MCrossFadePassCommand() override = default;

    // Also the second event.
    void collectAffected(CmContainer* nodes, CmContainer* events) override;
    void execute() override;
    void undo() override { execute(); }

    MAudioEvent* getSecond() const noexcept { return second; }

private:
    MAudioEvent* second = nullptr;  // borrowed
};

// Links the event to the second event in place of its current next partner. The first
// execution gives the second event the former partner's fade-in length. Afterwards the
// command holds the former partner, so undo links the event back to it.
class MCrossFadeLinkCommand : public MAudioEventCommandBase {
    CM_DECLARE_CLASS(MCrossFadeLinkCommand, MCommand)
public:
    MCrossFadeLinkCommand() noexcept = default;
    MCrossFadeLinkCommand(MAudioEvent* first, MAudioEvent* second, MDataNode* node) noexcept;
    MCrossFadeLinkCommand(const MCrossFadeLinkCommand&) = default;
    ~MCrossFadeLinkCommand() override = default;

    // Also the event's current next partner and the second event.
    void collectAffected(CmContainer* nodes, CmContainer* events) override;
    void execute() override;
    void undo() override { execute(); }

    MAudioEvent* getSecond() const noexcept { return second; }

private:
    MAudioEvent* second = nullptr;  // borrowed
};

// Sets the event's snap point (a position in the clip). Makes no comparison: a granted
// execution always counts as a change.
class MSnapPointCommand : public MAudioEventCommandBase {
    CM_DECLARE_CLASS(MSnapPointCommand, MCommand)
public:
    MSnapPointCommand() noexcept = default;
    MSnapPointCommand(MAudioEvent* event, MDataNode* node, double position) noexcept;
    MSnapPointCommand(const MSnapPointCommand&) = default;
    ~MSnapPointCommand() override = default;

    void execute() override;
    void undo() override { execute(); }
    bool uniteWith(MCommand* newer) override;

    double getPosition() const noexcept { return position; }

private:
    double position = 0.0;
};

// Gives the event another volume curve (null removes it).
class MVolumeCurveCommand : public MAudioEventCommandBase {
    CM_DECLARE_CLASS(MVolumeCurveCommand, MCommand)
public:
    MVolumeCurveCommand() noexcept = default;
    // Takes over the caller's reference to the curve.
    MVolumeCurveCommand(MAudioEvent* event, MDataNode* node, MInterpolator* curve) noexcept;
    MVolumeCurveCommand(const MVolumeCurveCommand& other) noexcept;
    MVolumeCurveCommand& operator=(const MVolumeCurveCommand&) = delete;
    ~MVolumeCurveCommand() override;

    void execute() override;
    void undo() override { execute(); }
    bool uniteWith(MCommand* newer) override;

    MInterpolator* getCurve() const noexcept { return curve; }

private:
    MInterpolator* curve = nullptr;  // one reference held
};

// Sets the event's volume (linear gain), marks its range and tells the node's dependents.
// Takes no write access and makes no comparison.
class MAudioVolumeCommand : public MAudioEventCommandBase {
    CM_DECLARE_CLASS(MAudioVolumeCommand, MCommand)
public:
    MAudioVolumeCommand() noexcept = default;
    MAudioVolumeCommand(MAudioEvent* event, MDataNode* node, float volume) noexcept;
    MAudioVolumeCommand(const MAudioVolumeCommand&) = default;
    ~MAudioVolumeCommand() override = default;

    void execute() override;
    void undo() override { execute(); }
    bool uniteWith(MCommand* newer) override;

    float getVolume() const noexcept { return volume; }

private:
    float volume = 1.0f;
};

// Creates the crossfade of two overlapping events: its sub-commands end other crossfades
// of the two, give the first event a fade-out and the second a fade-in over the overlap
// where they lack one and, when asked, make the crossfade symmetric; then the two events
// are linked. Undo unlinks them and undoes the sub-commands.
class MCrossfadeCommand : public MMacroCommand {
    CM_DECLARE_CLASS(MCrossfadeCommand, MMacroCommand)
public:
    MCrossfadeCommand() = default;
    // The node is the context's; the overlap is measured through the context.
    MCrossfadeCommand(MAudioEvent* first, MAudioEvent* second, MContext* context,
                      Krelthorn::int32 makeSymmetric);
    // State, options, the events and node, and a copy of each sub-command.
    MCrossfadeCommand(const MCrossfadeCommand&) = default;
    ~MCrossfadeCommand() override = default;

    // The node and both events (not the sub-commands' objects).
    void collectAffected(CmContainer* nodes, CmContainer* events) override;
    void execute() override;
    void undo() override;
    void redo() override;

    MAudioEvent* getFirst() const noexcept { return first; }
    MAudioEvent* getSecond() const noexcept { return second; }
    MDataNode* getNode() const noexcept { return node; }

private:
    // Links the two events under write access; without access clears kUndoable.
    void linkPair();

    MAudioEvent* first = nullptr;   // borrowed
    MAudioEvent* second = nullptr;  // borrowed
    MDataNode* node = nullptr;      // borrowed
};

// A macro of crossfade-curve changes: only a name of its own. Made through its class
// record.
class MCrossfadeCurveCommand : public MMacroCommand {
    CM_DECLARE_CLASS(MCrossfadeCurveCommand, MMacroCommand)
public:
    MCrossfadeCurveCommand() = default;
    MCrossfadeCurveCommand(const MCrossfadeCurveCommand&) = default;
    ~MCrossfadeCurveCommand() override = default;
};
