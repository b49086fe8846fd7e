#include "vizo/source/project/mtempocommands.h"

#include <algorithm>
#include <cmath>

#include "vizo/source/project/maccessor.h"
#include "vizo/source/project/mdatanode.h"
#include "vizo/source/project/minsertcommand.h"
#include "vizo/source/project/msignaturetrack.h"
#include "vizo/source/project/mtempotrack.h"

CM_DEFINE_CLASS(MSetTempoCommand, MCommand);
CM_DEFINE_CLASS(MTempoTypeCommand, MCommand);
CM_DEFINE_CLASS(MTimeSignatureCommand, MCommand);

namespace {

// The info line takes tempi from 0 up to, not including, this.
constexpr double kTempoCmdLineLimit = 300.0;

// Ticks of one bar as the signature track counts them; none for a signature without
// beats, so nothing is divided by it.
std::int64_t tempoCmdBarLength(std::int32_t numerator, std::int32_t denominator) {
    return numerator > 0 ? MSignature::barLength(numerator, denominator) : 0;
}

MTimeSignatureCommand::Block tempoCmdBlockOf(const MTimeSignatureEvent& event) {
    return {event.getSubNumerator(1), event.getSubNumerator(2), event.getSubNumerator(3),
            static_cast<std::int16_t>(event.getSignatureFlags())};
}

void tempoCmdSetBlock(MTimeSignatureEvent& event, const MTimeSignatureCommand::Block& block) {
    for (std::int32_t which = 1; which <= 3; ++which)
        event.setSubNumerator(which, block[static_cast<std::size_t>(which - 1)]);
    event.setSignatureFlags(static_cast<std::uint16_t>(block[3]));
}

// The value the line asks for: the edited value for the event it shows (or with none
// shown), else this event's `value` moved by as much as the shown one's.
template <class Value>
double tempoCmdRelative(MTempoEvent& event, MTempoEvent* shown, double edited,
                        Value value) {
    if (!shown || shown == &event) return edited;
    return value(event) + (edited - value(*shown));
}

// Write access for a command about to change its event, or none when it may not (not
// `applicable`, or the container refuses): then the command is not recorded either.
CmRef<MAccessor> tempoCmdOpen(MCommand& command, bool applicable, MDataNode* container) {
    CmRef<MAccessor> access;
    if (applicable) access = mOpenWriteAccess(container);
    if (!access) command.setUndoable(false);
    return access;
}

// Two edits unite when they change the same event in the same container.
template <class Command>
bool tempoCmdSameTarget(const Command& older, MCommand* newer) {
    const auto* other = static_cast<const Command*>(newer);
    return other && other->getEvent() == older.getEvent() &&
           other->getContainer() == older.getContainer();
}

}  // namespace

// --- MSetTempoCommand ---

MSetTempoCommand::MSetTempoCommand(MTempoEvent* target, MDataNode* holder, float bpm) noexcept
    : event(target), container(holder), tempo(bpm) {}

void MSetTempoCommand::collectAffected(CmContainer* nodes, CmContainer* events) {
    mCollectOne(nodes, events, container, event);
}

void MSetTempoCommand::execute() {
    // A tempo that is not a number would poison every conversion after it.
    CmRef<MAccessor> access = tempoCmdOpen(*this, event && std::isfinite(tempo), container);
    if (!access) return;
    const float previous = event->getTempo();
    event->setBpm(std::max(static_cast<double>(tempo), MTempoEvent::kMinimumTempo));
    container->extendByEvent(event, true);
    tempo = previous;
    // Releasing the accessor recomputes the linear starts and publishes the new map.
    access.reset();
}

bool MSetTempoCommand::uniteWith(MCommand* newer) {
    return tempoCmdSameTarget(*this, newer);
}

// --- MTempoTypeCommand ---

MTempoTypeCommand::MTempoTypeCommand(MTempoEvent* target, MDataNode* holder,
                                     std::int32_t newType) noexcept
    : event(target), container(holder), type(newType) {}

void MTempoTypeCommand::collectAffected(CmContainer* nodes, CmContainer* events) {
    mCollectOne(nodes, events, container, event);
}

void MTempoTypeCommand::execute() {
    // Only a jump or a ramp: the map knows no other kind of change.
    const bool known = type == MTempoEvent::kJump || type == MTempoEvent::kRamp;
    CmRef<MAccessor> access = tempoCmdOpen(*this, event && known, container);
    if (!access) return;
    const std::int32_t previous = event->getType();
    event->setTempoType(type);
    container->extendByEvent(event, true);
    type = previous;
    access.reset();
}

bool MTempoTypeCommand::uniteWith(MCommand* newer) {
    return tempoCmdSameTarget(*this, newer);
}

// --- MTimeSignatureCommand ---

MTimeSignatureCommand::MTimeSignatureCommand(MTimeSignatureEvent* target, MDataNode* holder,
                                             std::int16_t newNumerator,
                                             std::int16_t newDenominator, const Block* newBlock)
    : numerator(newNumerator), denominator(newDenominator), container(holder), event(target) {
    // A block equal to the event's own would change nothing.
    if (newBlock && (!event || *newBlock != tempoCmdBlockOf(*event))) block = *newBlock;
}

void MTimeSignatureCommand::collectAffected(CmContainer* nodes, CmContainer* events) {
    mCollectOne(nodes, events, container, event);
}

void MTimeSignatureCommand::execute() {
    // A bad signature would give bars of no length (or of a fraction of a tick).
    CmRef<MAccessor> access =
        tempoCmdOpen(*this, event && MSignature::isValid(numerator, denominator), container);
    if (!access) return;
    const std::int16_t oldNumerator = event->getNumeratorValue();
    const std::int16_t oldDenominator = event->getDenominatorValue();
    const std::int64_t oldBar = tempoCmdBarLength(oldNumerator, oldDenominator);
    const std::int64_t newBar = tempoCmdBarLength(numerator, denominator);

    // The bars up to the next signature keep their count, so it and every later one
    // stay on their bar numbers. The list is in position order and all of them move by
    // the same amount, so the order holds. Undo and redo move them back by exactly what
    // the run before moved: counting bars again under a signature that does not divide
    // the distance would land elsewhere.
    access->setCurrent(event);
    MEvent* next = access->next() == event ? access->next() : nullptr;
    std::int64_t shift = 0;
    if (executed) {
        shift = reverseShift;
    } else if (next && oldBar > 0) {
        const auto distance = static_cast<std::int64_t>(next->getStart()) - event->getPosition();
        shift = (distance / oldBar) * (newBar - oldBar);
    }
    for (MEvent* later = next; later && shift != 0; later = access->next()) {
        container->extendByEvent(later, true);
        later->setStart(later->getStart() + static_cast<double>(shift));
        container->extendByEvent(later, true);
    }
    executed = true;
    reverseShift = -shift;

    event->setValues(numerator, denominator);
    if (block) {
        const Block previous = tempoCmdBlockOf(*event);
        tempoCmdSetBlock(*event, *block);
        block = previous;
    }
    container->extendByEvent(event, true);
    numerator = oldNumerator;
    denominator = oldDenominator;
    access.reset();
}

bool MTimeSignatureCommand::uniteWith(MCommand* newer) {
    if (!tempoCmdSameTarget(*this, newer)) return false;
    const auto* other = static_cast<const MTimeSignatureCommand*>(newer);
    // This command now takes back both runs: both moves of the later signatures, and a
    // block that only the newer one changed.
    reverseShift += other->reverseShift;
    if (!block && other->block) block = other->block;
    return true;
}

// --- the info line's edits ---

MSetTempoCommand* mMakeTempoLineCommand(MTempoEvent* event, MDataNode* container,
                                        double edited, MTempoEvent* shown) {
    if (!event || !std::isfinite(edited)) return nullptr;
    const double bpm = tempoCmdRelative(*event, shown, edited, [](MTempoEvent& e) {
        return static_cast<double>(e.getTempo());
    });
    if (!(bpm >= 0.0 && bpm < kTempoCmdLineLimit)) return nullptr;
    return new MSetTempoCommand(event, container, static_cast<float>(bpm));
}

MTempoTypeCommand* mMakeTempoTypeLineCommand(MTempoEvent* event, MDataNode* container,
                                             std::int32_t edited, MTempoEvent* shown) {
    if (!event) return nullptr;
    const double type = tempoCmdRelative(*event, shown, edited, [](MTempoEvent& e) {
        return static_cast<double>(e.getType());
    });
    if (type != MTempoEvent::kJump && type != MTempoEvent::kRamp) return nullptr;
    return new MTempoTypeCommand(event, container, static_cast<std::int32_t>(type));
}
