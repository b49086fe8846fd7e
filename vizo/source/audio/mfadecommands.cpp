#include "vizo/source/audio/mfadecommands.h"

#include "frame/source/base/cmcontainer.h"
#include "vizo/source/audio/defaultfadecurves.h"
#include "vizo/source/audio/maudioevent.h"
#include "vizo/source/audio/mfade.h"
#include "vizo/source/audioprocess/minterpolator.h"
#include "vizo/source/project/maccessor.h"
#include "vizo/source/project/mcontext.h"
#include "vizo/source/project/mdatanode.h"
#include "vizo/source/project/minsertcommand.h"

CM_DEFINE_CLASS(MFadeInLengthCommand, MCommand);
CM_DEFINE_CLASS(MFadeOutLengthCommand, MCommand);
CM_DEFINE_CLASS(MFadeInCurveCommand, MCommand);
CM_DEFINE_CLASS(MFadeOutCurveCommand, MCommand);
CM_DEFINE_CLASS(MFadeInRemoveCommand, MCommand);
CM_DEFINE_CLASS(MFadeOutRemoveCommand, MCommand);
CM_DEFINE_CLASS(MFadeInSpliceCommand, MCommand);
CM_DEFINE_CLASS(MFadeOutSpliceCommand, MCommand);
CM_DEFINE_CLASS(MCrossfadeSymmetricCommand, MCommand);
CM_DEFINE_CLASS(MCrossFadeRemoveCommand, MCommand);
CM_DEFINE_CLASS(MCrossFadePassCommand, MCommand);
CM_DEFINE_CLASS(MCrossFadeLinkCommand, MCommand);
CM_DEFINE_CLASS(MSnapPointCommand, MCommand);
CM_DEFINE_CLASS(MVolumeCurveCommand, MCommand);
CM_DEFINE_CLASS(MAudioVolumeCommand, MCommand);
CM_DEFINE_CLASS(MCrossfadeCommand, MMacroCommand);
CM_DEFINE_CLASS(MCrossfadeCurveCommand, MMacroCommand);

namespace {

void fadeCmdRetain(CmObject* object) noexcept {
    if (object) object->addRefCount();
}

void fadeCmdRelease(CmObject* object) noexcept {
    if (object) object->releaseCount();
}

void fadeCmdAddAffected(CmContainer* list, CmObject* object) {
    if (list && object) list->add(object);
}

MFade* fadeCmdFade(const MAudioEvent* event, bool fadeIn) {
    return fadeIn ? static_cast<MFade*>(event->getFadeIn())
                  : static_cast<MFade*>(event->getFadeOut());
}

}  // namespace

// ---------------------------------------------------------------- MAudioEventCommandBase

void MAudioEventCommandBase::collectAffected(CmContainer* nodes, CmContainer* events) {
    mCollectOne(nodes, events, node, event);
}

CmRef<MAccessor> MAudioEventCommandBase::openWriteAccess() const {
    if (!event) return {};
    return mOpenWriteAccess(node);
}

CmRef<MAccessor> MAudioEventCommandBase::openChange() {
    CmRef<MAccessor> access = openWriteAccess();
    if (!access) setUndoable(false);
    return access;
}

void MAudioEventCommandBase::updateRange(MAudioEvent* changed, bool contentChanged) const {
    if (node && changed) node->extendByEvent(changed, contentChanged);
}

bool MAudioEventCommandBase::hasSameTarget(const MCommand* newer) const noexcept {
    const auto* other = static_cast<const MAudioEventCommandBase*>(newer);
    return other && other->event == event && other->node == node;
}

void MAudioEventCommandBase::exchangeFadeLength(bool fadeIn, double& kept) {
    if (!event) {
        setUndoable(false);
        return;
    }
    const double current = fadeIn ? event->getFadeInLength() : event->getFadeOutLength();
    if (current == kept) {
        setUndoable(false);  // nothing to change, and no accessor taken for it
        return;
    }
    const CmRef<MAccessor> access = openChange();
    if (!access) return;
    if (fadeIn)
        event->setFadeInLength(kept);
    else
        event->setFadeOutLength(kept);
    kept = current;
    updateRange(event, true);
    // The partner on that side draws the crossfade from this fade as well.
    updateRange(fadeIn ? event->getPreviousCrossfadePartner() : event->getNextCrossfadePartner(),
                true);
}

void MAudioEventCommandBase::exchangeFadeCurve(bool fadeIn, MInterpolator*& kept) {
    setUndoable(false);
    if (!event) return;
    MFade* fade = fadeCmdFade(event, fadeIn);
    MInterpolator* current = fade ? fade->getCurve() : nullptr;
    if (!current && !kept) return;
    if (!node) return;
    const CmRef<MAccessor> access = openWriteAccess();
    if (!access) return;
    // The fade releases the curve it replaces; the command keeps it for the way back.
    fadeCmdRetain(current);
    if (fade) {
        fade->setCurve(kept);  // takes over the kept reference
    } else {
        // No fade yet (and a curve, as both none stopped above): one built around it.
        MFade* made = fadeIn ? static_cast<MFade*>(new MFadeIn) : static_cast<MFade*>(new MFadeOut);
        made->setCurve(kept);
        if (fadeIn)
            event->replaceFadeIn(static_cast<MFadeIn*>(made));
        else
            event->replaceFadeOut(static_cast<MFadeOut*>(made));
    }
    setUndoable(true);
    kept = current;
    updateRange(event, true);
}

void MAudioEventCommandBase::exchangeFadeSplice(bool fadeIn, double& kept) {
    if (!event) {
        setUndoable(false);
        return;
    }
    const double current = fadeIn ? event->getFadeInSplice() : event->getFadeOutSplice();
    if (current == kept) {
        setUndoable(false);
        return;
    }
    const CmRef<MAccessor> access = openChange();
    if (!access) return;
    if (fadeIn)
        event->setFadeInSplice(kept);
    else
        event->setFadeOutSplice(kept);
    kept = current;
    updateRange(event, false);
}

void MAudioEventCommandBase::takeFade(bool fadeIn, MFade*& removed) {
    setUndoable(false);
    if (!event) return;
    MFade* fade = fadeCmdFade(event, fadeIn);
    if (!fade) return;  // nothing to take; a fade still held from before stays held
    const CmRef<MAccessor> access = openWriteAccess();
    if (!access) return;
    setUndoable(true);
    fadeCmdRetain(fade);
    fadeCmdRelease(removed);  // only after a refused undo: that fade is no longer wanted
    removed = fade;
    if (fadeIn)
        event->replaceFadeIn(nullptr);
    else
        event->replaceFadeOut(nullptr);
    updateRange(event, true);
}

void MAudioEventCommandBase::giveBackFade(bool fadeIn, MFade*& removed) {
    if (!event || !removed) return;
    const CmRef<MAccessor> access = openWriteAccess();
    if (!access) return;
    // The event takes over the command's reference.
    if (fadeIn)
        event->replaceFadeIn(static_cast<MFadeIn*>(removed));
    else
        event->replaceFadeOut(static_cast<MFadeOut*>(removed));
    removed = nullptr;
    updateRange(event, true);
}

// ---------------------------------------------------------------- fade lengths

MFadeInLengthCommand::MFadeInLengthCommand(MAudioEvent* target, MDataNode* holder,
                                           double value) noexcept
    : MAudioEventCommandBase(target, holder), length(value) {}

void MFadeInLengthCommand::execute() { exchangeFadeLength(true, length); }

bool MFadeInLengthCommand::uniteWith(MCommand* newer) { return hasSameTarget(newer); }

MFadeOutLengthCommand::MFadeOutLengthCommand(MAudioEvent* target, MDataNode* holder,
                                             double value) noexcept
    : MAudioEventCommandBase(target, holder), length(value) {}

void MFadeOutLengthCommand::execute() { exchangeFadeLength(false, length); }

bool MFadeOutLengthCommand::uniteWith(MCommand* newer) { return hasSameTarget(newer); }

// ---------------------------------------------------------------- fade curves

MFadeInCurveCommand::MFadeInCurveCommand(MAudioEvent* target, MDataNode* holder,
                                         MInterpolator* newCurve) noexcept
    : MAudioEventCommandBase(target, holder), curve(newCurve) {}

MFadeInCurveCommand::MFadeInCurveCommand(const MFadeInCurveCommand& other) noexcept
    : MAudioEventCommandBase(other), curve(other.curve) {
    fadeCmdRetain(curve);
}

MFadeInCurveCommand::~MFadeInCurveCommand() { fadeCmdRelease(curve); }

void MFadeInCurveCommand::execute() { exchangeFadeCurve(true, curve); }

bool MFadeInCurveCommand::uniteWith(MCommand* newer) { return hasSameTarget(newer); }

MFadeOutCurveCommand::MFadeOutCurveCommand(MAudioEvent* target, MDataNode* holder,
                                           MInterpolator* newCurve) noexcept
    : MAudioEventCommandBase(target, holder), curve(newCurve) {}

MFadeOutCurveCommand::MFadeOutCurveCommand(const MFadeOutCurveCommand& other) noexcept
    : MAudioEventCommandBase(other), curve(other.curve) {
    fadeCmdRetain(curve);
}

MFadeOutCurveCommand::~MFadeOutCurveCommand() { fadeCmdRelease(curve); }

void MFadeOutCurveCommand::execute() { exchangeFadeCurve(false, curve); }

bool MFadeOutCurveCommand::uniteWith(MCommand* newer) { return hasSameTarget(newer); }

// ---------------------------------------------------------------- fade removal

MFadeInRemoveCommand::MFadeInRemoveCommand(MAudioEvent* target) noexcept
    : MAudioEventCommandBase(target, target ? target->getContainerNode() : nullptr) {}

MFadeInRemoveCommand::MFadeInRemoveCommand(const MFadeInRemoveCommand& other) noexcept
    : MAudioEventCommandBase(other), removed(other.removed) {
    fadeCmdRetain(removed);
}

MFadeInRemoveCommand::~MFadeInRemoveCommand() { fadeCmdRelease(removed); }

void MFadeInRemoveCommand::execute() { takeFade(true, removed); }

void MFadeInRemoveCommand::undo() { giveBackFade(true, removed); }

MFadeOutRemoveCommand::MFadeOutRemoveCommand(MAudioEvent* target) noexcept
    : MAudioEventCommandBase(target, target ? target->getContainerNode() : nullptr) {}

MFadeOutRemoveCommand::MFadeOutRemoveCommand(const MFadeOutRemoveCommand& other) noexcept
    : MAudioEventCommandBase(other), removed(other.removed) {
    fadeCmdRetain(removed);
}

MFadeOutRemoveCommand::~MFadeOutRemoveCommand() { fadeCmdRelease(removed); }

void MFadeOutRemoveCommand::execute() { takeFade(false, removed); }

void MFadeOutRemoveCommand::undo() { giveBackFade(false, removed); }

// ---------------------------------------------------------------- splice values

MFadeInSpliceCommand::MFadeInSpliceCommand(MAudioEvent* target, MDataNode* holder,
                                           double value) noexcept
    : MAudioEventCommandBase(target, holder), splice(value) {}

void MFadeInSpliceCommand::execute() { exchangeFadeSplice(true, splice); }

bool MFadeInSpliceCommand::uniteWith(MCommand* newer) { return hasSameTarget(newer); }

MFadeOutSpliceCommand::MFadeOutSpliceCommand(MAudioEvent* target, MDataNode* holder,
                                             double value) noexcept
    : MAudioEventCommandBase(target, holder), splice(value) {}

void MFadeOutSpliceCommand::execute() { exchangeFadeSplice(false, splice); }

bool MFadeOutSpliceCommand::uniteWith(MCommand* newer) { return hasSameTarget(newer); }

// ---------------------------------------------------------------- MCrossfadeSymmetricCommand

MCrossfadeSymmetricCommand::MCrossfadeSymmetricCommand(MAudioEvent* target, MDataNode* holder,
                                                       Krelthorn::int32 on) noexcept
    : MAudioEventCommandBase(target, holder), symmetric(on != 0) {}

void MCrossfadeSymmetricCommand::execute() {
    if (!event) {
        setUndoable(false);
        return;
    }
    const bool current = event->isCrossfadeSymmetric();
    if (current == symmetric) {
        setUndoable(false);
        return;
    }
    const CmRef<MAccessor> access = openChange();
    if (!access) return;
    event->setCrossfadeSymmetric(symmetric);
    symmetric = current;
    updateRange(event, true);
    updateRange(event->getNextCrossfadePartner(), true);
}

// ---------------------------------------------------------------- MCrossFadeRemoveCommand

MCrossFadeRemoveCommand::MCrossFadeRemoveCommand(MAudioEvent* target, MDataNode* holder)
    : MAudioEventCommandBase(target, holder),
      partner(target ? target->getNextCrossfadePartner() : nullptr) {}

void MCrossFadeRemoveCommand::collectAffected(CmContainer* nodes, CmContainer* events) {
    MAudioEventCommandBase::collectAffected(nodes, events);
    fadeCmdAddAffected(events, partner);
}

void MCrossFadeRemoveCommand::execute() {
    if (!partner) {
        setUndoable(false);
        return;
    }
    const CmRef<MAccessor> access = openChange();
    if (!access) return;
    partnerFadeIn = partner->getFadeInLength();
    eventFadeOut = event->getFadeOutLength();
    if (event->isCrossfadeSymmetric()) {
        event->setFadeOutLength(0.0);
        partner->setFadeInLength(0.0);
    }
    event->linkCrossfade(nullptr);
    updateRange(event, true);
    updateRange(partner, true);
}

void MCrossFadeRemoveCommand::undo() {
    if (!partner) return;
    const CmRef<MAccessor> access = openWriteAccess();
    if (!access) return;
    event->linkCrossfade(partner);
    event->setFadeOutLength(eventFadeOut);
    partner->setFadeInLength(partnerFadeIn);
    updateRange(event, true);
    updateRange(partner, true);
}

// ---------------------------------------------------------------- MCrossFadePassCommand

MCrossFadePassCommand::MCrossFadePassCommand(MAudioEvent* firstEvent, MAudioEvent* secondEvent,
                                             MDataNode* holder) noexcept
    : MAudioEventCommandBase(firstEvent, holder), second(secondEvent) {}

void MCrossFadePassCommand::collectAffected(CmContainer* nodes, CmContainer* events) {
    MAudioEventCommandBase::collectAffected(nodes, events);
    fadeCmdAddAffected(events, second);
}

void MCrossFadePassCommand::execute() {
    if (!second || second == event) {
        setUndoable(false);
        return;
    }
    const CmRef<MAccessor> access = openChange();
    if (!access) return;
    MAudioEvent* next = event->getNextCrossfadePartner();
    event->linkCrossfade(nullptr);
    second->linkCrossfade(next);  // none: the second event's own link ends
    if (state == kStateNew) second->setFadeOutLength(event->getFadeOutLength());
    MAudioEvent* const formerFirst = event;
    event = second;
    second = formerFirst;
}

// ---------------------------------------------------------------- MCrossFadeLinkCommand

MCrossFadeLinkCommand::MCrossFadeLinkCommand(MAudioEvent* firstEvent, MAudioEvent* secondEvent,
                                             MDataNode* holder) noexcept
    : MAudioEventCommandBase(firstEvent, holder), second(secondEvent) {}

void MCrossFadeLinkCommand::collectAffected(CmContainer* nodes, CmContainer* events) {
    MAudioEventCommandBase::collectAffected(nodes, events);
    if (event) fadeCmdAddAffected(events, event->getNextCrossfadePartner());
    fadeCmdAddAffected(events, second);
}

void MCrossFadeLinkCommand::execute() {
    const CmRef<MAccessor> access = openChange();
    if (!access) return;
    MAudioEvent* old = event->getNextCrossfadePartner();
    if (state == kStateNew && old && second) second->setFadeInLength(old->getFadeInLength());
    event->linkCrossfade(second);  // none: the event's link ends
    updateRange(event, true);
    updateRange(old, true);
    updateRange(second, true);
    second = old;
}

// ---------------------------------------------------------------- MSnapPointCommand

MSnapPointCommand::MSnapPointCommand(MAudioEvent* target, MDataNode* holder,
                                     double value) noexcept
    : MAudioEventCommandBase(target, holder), position(value) {}

void MSnapPointCommand::execute() {
    const CmRef<MAccessor> access = openChange();
    if (!access) return;
    double current = event->getSnapPoint();
    if (!(current > event->getOffset())) current = event->getOffset();
    updateRange(event, false);
    event->setSnapPoint(position);
    position = current;
}

bool MSnapPointCommand::uniteWith(MCommand* newer) { return hasSameTarget(newer); }

// ---------------------------------------------------------------- MVolumeCurveCommand

MVolumeCurveCommand::MVolumeCurveCommand(MAudioEvent* target, MDataNode* holder,
                                         MInterpolator* newCurve) noexcept
    : MAudioEventCommandBase(target, holder), curve(newCurve) {}

MVolumeCurveCommand::MVolumeCurveCommand(const MVolumeCurveCommand& other) noexcept
    : MAudioEventCommandBase(other), curve(other.curve) {
    fadeCmdRetain(curve);
}

MVolumeCurveCommand::~MVolumeCurveCommand() { fadeCmdRelease(curve); }

void MVolumeCurveCommand::execute() {
    setUndoable(false);
    if (!event) return;
    MInterpolator* current = event->getVolumeCurve();
    if (!current && !curve) return;
    if (!node) return;
    const CmRef<MAccessor> access = openWriteAccess();
    if (!access) return;
    fadeCmdRetain(current);      // the event releases the curve it gives up
    event->setVolumeCurve(curve);  // takes over the kept reference; none removes the curve
    setUndoable(true);
    curve = current;
    updateRange(event, true);
}

bool MVolumeCurveCommand::uniteWith(MCommand* newer) { return hasSameTarget(newer); }

// ---------------------------------------------------------------- MAudioVolumeCommand

MAudioVolumeCommand::MAudioVolumeCommand(MAudioEvent* target, MDataNode* holder,
                                         float value) noexcept
    : MAudioEventCommandBase(target, holder), volume(value) {}

void MAudioVolumeCommand::execute() {
    if (!event || !node) {
        // Nothing to report the change to: no change is made.
        setUndoable(false);
        return;
    }
    const float current = event->getVolume();
    event->setVolume(volume);
    volume = current;
    updateRange(event, true);
    node->changed(kCmChanged);
}

bool MAudioVolumeCommand::uniteWith(MCommand* newer) { return hasSameTarget(newer); }

// ---------------------------------------------------------------- MCrossfadeCommand

MCrossfadeCommand::MCrossfadeCommand(MAudioEvent* firstEvent, MAudioEvent* secondEvent,
                                     MContext* context, Krelthorn::int32 makeSymmetric)
    : first(firstEvent), second(secondEvent), node(context ? context->getNode() : nullptr) {
    if (!first || !second || first == second || !context) return;

    bool replacesLink = false;
    if (MAudioEvent* next = first->getNextCrossfadePartner(); next && next != second) {
        addCommand(new MCrossFadeRemoveCommand(first, node));
        replacesLink = true;
    }
    if (MAudioEvent* previous = second->getPreviousCrossfadePartner();
        previous && previous != first)
        addCommand(new MCrossFadeRemoveCommand(previous, node));

    // The overlap: from the second event's start to the first event's end, in each
    // event's own time domain.
    const double secondStart = context->eventStart(second);
    const double firstEnd = context->eventEnd(first);
    if (!first->getFadeOutCurve() || replacesLink) {
        if (!first->getFadeOutCurve())
            addCommand(new MFadeOutCurveCommand(first, node, DefaultFadeCurves::fadeOut()));
        addCommand(new MFadeOutLengthCommand(first, node,
                                             context->eventDistanceToEnd(first, secondStart)));
    }
    if (!second->getFadeInCurve()) {
        addCommand(new MFadeInCurveCommand(second, node, DefaultFadeCurves::fadeIn()));
        addCommand(new MFadeInLengthCommand(second, node,
                                            context->eventPositionFromGlobal(second, firstEnd)));
    }
    if (!first->isCrossfadeSymmetric() && makeSymmetric != 0)
        addCommand(new MCrossfadeSymmetricCommand(first, node, 1));
}

void MCrossfadeCommand::collectAffected(CmContainer* nodes, CmContainer* events) {
    fadeCmdAddAffected(nodes, node);
    fadeCmdAddAffected(events, first);
    fadeCmdAddAffected(events, second);
}

void MCrossfadeCommand::linkPair() {
    const CmRef<MAccessor> access =
        (first && second && first != second) ? mOpenWriteAccess(node) : CmRef<MAccessor>();
    if (!access) {
        setUndoable(false);
        return;
    }
    first->linkCrossfade(second);
    node->extendByEvent(first, true);
    node->extendByEvent(second, true);
}

void MCrossfadeCommand::execute() {
    MMacroCommand::execute();
    // The link alone is a change even when no fade needed one.
    if (isEmpty()) setUndoable(true);
    linkPair();
}

void MCrossfadeCommand::undo() {
    {
        // Released before the sub-commands run: each takes the node's access itself.
        const CmRef<MAccessor> access =
            (first && second) ? mOpenWriteAccess(node) : CmRef<MAccessor>();
        if (!access) {
            setUndoable(false);
            return;
        }
        first->linkCrossfade(nullptr);
        node->extendByEvent(first, true);
        node->extendByEvent(second, true);
    }
    MMacroCommand::undo();
}

void MCrossfadeCommand::redo() {
    MMacroCommand::redo();
    linkPair();
}
