#include "vizo/source/project/mbarsoperation.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "frame/source/base/cmarray.h"
#include "frame/source/graphed/fdefaultpool.h"
#include "vizo/source/project/maccessor.h"
#include "vizo/source/project/mcommand.h"
#include "vizo/source/project/mcommandpreparer.h"
#include "vizo/source/project/mcontext.h"
#include "vizo/source/project/mdatanode.h"
#include "vizo/source/project/meditcontext.h"
#include "vizo/source/project/mroot.h"
#include "vizo/source/project/msignaturetrack.h"
#include "vizo/source/project/mtempocommands.h"
#include "vizo/source/project/mtempotrack.h"
#include "vizo/source/project/mtrackactions.h"
#include "vizo/source/project/mtracklist.h"
#include "vizo/source/transport/ttime.h"

namespace {

// Positions closer than this count as the same tick.
constexpr double kBarsSamePosition = 0.0001;
// A tempo event this close to a processed range's border stands on it.
constexpr double kBarsTempoBorder = 0.1;
// Marks a track switched to seconds for the length of a reinterpretation.
constexpr std::uint32_t kBarsDomainChangedId = mEventAttributeId("TDch");

struct BarsGlobalTracks {
    MTempoTrackEvent* tempo = nullptr;          // borrowed
    MSignatureTrackEvent* signature = nullptr;  // borrowed
};

BarsGlobalTracks barsGlobalTracksOf(MRoot* root) {
    BarsGlobalTracks found;
    if (!root) return found;
    CmArray globals(0, 10);
    root->collectGlobalTracks(globals);
    for (std::int32_t i = 0; i < globals.getCount(); ++i) {
        CmObject* object = globals.at(i);
        if (!object) continue;
        if (!found.tempo && object->isA("MTempoTrackEvent"))
            found.tempo = static_cast<MTempoTrackEvent*>(object);
        else if (!found.signature && object->isA("MSignatureTrackEvent"))
            found.signature = static_cast<MSignatureTrackEvent*>(object);
    }
    return found;
}

// The events of a node in start order (borrowed; valid while the node keeps them).
template <class Event>
std::vector<Event*> barsEventsOf(MDataNode* node) {
    std::vector<Event*> events;
    if (!node) return events;
    CmRef<MAccessor> reader(node->createAccessor(MAccessor::kRead));
    if (!reader) return events;
    reader->first();
    while (MEvent* event = reader->next()) events.push_back(static_cast<Event*>(event));
    return events;
}

double barsBarStart(MSignatureTrackEvent* signature, std::int64_t bar) {
    return signature->barToPpq(bar, 0, 0.0);
}

bool barsTimeEdit(MRoot* root, MCommandPreparer& preparer, bool insert, double start,
                  double length, BarsOperation& bars) {
    if (!(length > 0.0)) return false;
    if (insert) {
        MInsertTimeAction action(&preparer, start, length, false, nullptr, true, &bars);
        return root->runTrackAction(action);
    }
    MDeleteTimeAction action(&preparer, start, length, false, nullptr, true, &bars);
    return root->runTrackAction(action);
}

// The type of the tempo segment that crosses a position: that of the first event after
// it (a jump when none follows).
std::int32_t barsCrossingType(const std::vector<MTempoEvent*>& events, double ticks) {
    for (MTempoEvent* event : events) {
        if (event->getStart() > ticks + kBarsSamePosition) return event->getTempoType();
    }
    return MTempoEvent::kJump;
}

MTempoEvent* barsTempoEventAt(const std::vector<MTempoEvent*>& events, double ticks,
                              double tolerance) {
    for (MTempoEvent* event : events) {
        if (std::fabs(event->getStart() - ticks) <= tolerance) return event;
    }
    return nullptr;
}

bool barsIsTimeFormat(std::int32_t type) noexcept {
    return type >= 0 && type < TTimeDomain::kTypeCount;
}

}  // namespace

// --- the operations ---

bool MBarsProcessor::processBars(MRoot* root, std::int32_t shownBar, std::int32_t count,
                                 std::int32_t operation, std::int32_t numerator,
                                 std::int32_t denominator, std::int32_t barOffset) {
    if (!root || operation < BarsOperation::kInsert || operation > BarsOperation::kReinterpret)
        return false;
    if (count < 1 || count > BarsDialogValues::kMaxBars) return false;
    if (!MSignature::isValid(numerator, denominator)) return false;
    const BarsGlobalTracks tracks = barsGlobalTracksOf(root);
    if (!tracks.tempo || !tracks.signature) return false;

    const std::int64_t b1 = static_cast<std::int64_t>(shownBar) - 1 - barOffset;
    if (b1 < 0) return false;
    const std::int64_t b2 = b1 + count;
    const double p1 = barsBarStart(tracks.signature, b1);
    const double p2 = barsBarStart(tracks.signature, b2);
    const double newBar = static_cast<double>(MSignature::barLength(numerator, denominator));
    const double pN = p1 + newBar * count;
    auto seconds = [&tracks](double ticks) { return tracks.tempo->ppqToSeconds(ticks); };

    BarsOperation bars(static_cast<std::int32_t>(b1), static_cast<std::int32_t>(b2), numerator,
                       denominator, operation);
    MCommandPreparer preparer(root, nullptr, false);
    switch (operation) {
    case BarsOperation::kInsert:
        if (!barsTimeEdit(root, preparer, true, seconds(p1), seconds(pN) - seconds(p1), bars))
            return false;
        return preparer.submit("Insert Bars");
    case BarsOperation::kDelete:
        if (!barsTimeEdit(root, preparer, false, seconds(p1), seconds(p2) - seconds(p1), bars))
            return false;
        return preparer.submit("Delete Bars");
    case BarsOperation::kReplace: {
        bool done = false;
        if (p2 < pN)
            done = barsTimeEdit(root, preparer, true, seconds(p2), seconds(pN) - seconds(p2), bars);
        else if (p2 > pN)
            done = barsTimeEdit(root, preparer, false, seconds(pN), seconds(p2) - seconds(pN), bars);
        else
            // Same length: no time moves, only the signatures change.
            done = reinterpretSignatures(root, &preparer, bars.firstBar, bars.endBar, numerator,
                                         denominator);
        return done && preparer.submit("Replace Bars");
    }
    default:
        break;
    }

    // Reinterpret: the tracks that count in ticks hold their seconds while the tempo
    // changes, then count in ticks again; the whole run is one undo step.
    MContext top(root);
    if (MMacroCommand* marking = switchToLinearTime(root, &top, true)) preparer.addCommand(marking);
    if (!reinterpretSignatures(root, &preparer, bars.firstBar, bars.endBar, numerator,
                               denominator)) {
        CmRef<MMacroCommand> unused(switchToLinearTime(root, &top, false));
        return false;
    }
    CmRef<MMacroCommand> edit = CmRef<MMacroCommand>::share(preparer.getMacro());
    const bool submitted = preparer.submit("Reinterpret Bars");
    CmRef<MMacroCommand> restoring(switchToLinearTime(root, &top, false));
    if (submitted && restoring && !edit->appendPerformed(restoring.get())) {
        // The history did not keep the edit as performed: restore at once anyway, so
        // that no track stays in seconds.
        restoring->executeWithoutUndo();
    } else if (submitted && restoring) {
        (void)restoring.detach();  // the edit holds it now
    }
    return submitted;
}

MMacroCommand* MBarsProcessor::switchToLinearTime(MRoot* root, MContext* /*context*/,
                                                  bool marking) {
    if (!root) return nullptr;
    const BarsGlobalTracks tracks = barsGlobalTracksOf(root);
    CmArray all(0, 20);
    root->forEachTrack(all, true, false);
    const TTimeDomain linear;
    const TTimeDomain musical(static_cast<Krelthorn::ITempoTrack*>(tracks.tempo),
                              static_cast<Krelthorn::ISignatureTrack*>(tracks.signature));
    CmRef<MMacroCommand> macro(MMacroCommand::create());
    for (std::int32_t i = 0; i < all.getCount(); ++i) {
        auto* track = static_cast<MEvent*>(all.at(i));
        if (!track || track == tracks.tempo || track == tracks.signature) continue;
        if (track->isA("MTempoTrackEvent") || track->isA("MSignatureTrackEvent")) continue;
        if (marking) {
            if (!track->getTimeDomain().isMusical()) continue;
        } else if (track->intAttributeById(kBarsDomainChangedId) != 1) {
            continue;
        }
        CmRef<MEditContext> context(root->getContext(track));
        if (!context) continue;
        if (marking) {
            track->setIntIdAttribute(kBarsDomainChangedId, 1);
            track->convertTimeDomain(context.get(), macro.get(), linear, nullptr);
        } else {
            track->removeAttributeById(kBarsDomainChangedId);
            track->convertTimeDomain(context.get(), macro.get(), musical, nullptr);
        }
    }
    if (macro->isEmpty()) return nullptr;
    return macro.detach();
}

bool MBarsProcessor::reinterpretSignatures(MRoot* root, MCommandPreparer* preparer,
                                           std::int32_t firstBar, std::int32_t endBar,
                                           std::int32_t numerator, std::int32_t denominator) {
    if (!root || !preparer || firstBar < 0 || endBar <= firstBar) return false;
    if (!MSignature::isValid(numerator, denominator)) return false;
    const BarsGlobalTracks tracks = barsGlobalTracksOf(root);
    MSignatureTrackEvent* signature = tracks.signature;
    if (!signature || !signature->getNode()) return false;

    const std::int64_t newBar = MSignature::barLength(numerator, denominator);
    const double p1 = barsBarStart(signature, firstBar);
    const double oldEnd = barsBarStart(signature, endBar);
    const double newEnd = p1 + static_cast<double>(newBar) * (endBar - firstBar);
    const double sum = newEnd - oldEnd;
    if (!std::isfinite(p1) || !std::isfinite(oldEnd)) return false;

    const std::vector<MTimeSignatureEvent*> events =
        barsEventsOf<MTimeSignatureEvent>(signature->getNode());
    MTimeSignatureEvent* atStart = nullptr;
    MTimeSignatureEvent* rulingEnd = nullptr;
    for (MTimeSignatureEvent* event : events) {
        const double at = event->getStart();
        if (std::fabs(at - p1) < kBarsSamePosition) atStart = event;
        if (at <= oldEnd + kBarsSamePosition) rulingEnd = event;
    }
    const bool endStands = rulingEnd && std::fabs(rulingEnd->getStart() - oldEnd) < kBarsSamePosition;

    // Adding or removing a signature moves the signatures after it (they keep their bar
    // numbers), so every signature from the first bar on is taken out from the last one
    // backwards and the new set is put in from the first one forwards: no command then
    // meets a later signature it would move.
    CmRef<MContext> top(new MContext(root));
    CmRef<MContext> context(new MContext(*top, signature));
    std::vector<MTimeSignatureEvent*> later;
    for (auto it = events.rbegin(); it != events.rend(); ++it) {
        MTimeSignatureEvent* event = *it;
        if (event->getStart() < p1 + kBarsSamePosition) break;
        if (event != atStart) {
            if (event->getStart() >= oldEnd - kBarsSamePosition) later.insert(later.begin(), event);
            preparer->removeEvent(event, context.get(), true, true);
        }
    }
    if (atStart) {
        if (atStart->getNumeratorValue() != numerator || atStart->getDenominatorValue() != denominator)
            preparer->addCommand(new MTimeSignatureCommand(
                atStart, signature->getNode(), static_cast<std::int16_t>(numerator),
                static_cast<std::int16_t>(denominator)));
    } else {
        preparer->insertEvent(new MTimeSignatureEvent(static_cast<std::int64_t>(std::llround(p1)),
                                                      static_cast<std::int16_t>(numerator),
                                                      static_cast<std::int16_t>(denominator)),
                              context.get(), false);
    }
    if (!endStands && rulingEnd) {
        preparer->insertEvent(new MTimeSignatureEvent(std::llround(newEnd),
                                                      rulingEnd->getNumeratorValue(),
                                                      rulingEnd->getDenominatorValue()),
                              context.get(), false);
    }
    for (MTimeSignatureEvent* event : later) {
        auto* moved = new MTimeSignatureEvent(*event);
        moved->setPosition(std::llround(event->getStart() + sum));
        preparer->insertEvent(moved, context.get(), false);
    }

    if (sum != 0.0 && tracks.tempo)
        return reinterpretTempo(tracks.tempo, signature, preparer, firstBar, endBar, numerator,
                                denominator, sum);
    return true;
}

bool MBarsProcessor::reinterpretTempo(MTempoTrackEvent* tempo, MSignatureTrackEvent* signature,
                                      MCommandPreparer* preparer, std::int32_t firstBar,
                                      std::int32_t endBar, std::int32_t numerator,
                                      std::int32_t denominator, double shift) {
    if (!tempo || !signature || !preparer || !tempo->getNode() || endBar <= firstBar) return false;
    if (!MSignature::isValid(numerator, denominator)) return false;
    MRoot* root = tempo->getRoot();
    if (!root) return false;

    const double newBar = static_cast<double>(MSignature::barLength(numerator, denominator));
    const double p1 = barsBarStart(signature, firstBar);
    const double oldEnd = barsBarStart(signature, endBar);
    const double newEnd = p1 + newBar * (endBar - firstBar);
    const std::vector<MTempoEvent*> events = barsEventsOf<MTempoEvent>(tempo->getNode());
    if (events.empty()) return false;

    CmRef<MContext> top(new MContext(root));
    CmRef<MContext> context(new MContext(*top, tempo));
    MDataNode* node = tempo->getNode();

    for (std::int32_t bar = firstBar; bar < endBar; ++bar) {
        const double a = barsBarStart(signature, bar);
        const double aEnd = barsBarStart(signature, bar + 1);
        if (!(aEnd > a)) continue;
        const double ratio = newBar / (aEnd - a);
        const double n = p1 + static_cast<double>(bar - firstBar) * newBar;
        if (!barsTempoEventAt(events, a, kBarsSamePosition)) {
            // Inside the range a ramp crossing the bar line keeps its shape when the new
            // event ramps as well; at the range start the tempo before stays as it was.
            const std::int32_t type =
                bar == firstBar ? MTempoEvent::kJump : barsCrossingType(events, a);
            preparer->insertEvent(new MTempoEvent(n, tempo->tempoAtPpq(a) * ratio, type),
                                  context.get(), false);
        }
        for (MTempoEvent* event : events) {
            const double at = event->getStart();
            if (at < a - kBarsSamePosition || at >= aEnd - kBarsSamePosition) continue;
            // The place in the bar scales with the bar, so the event keeps its seconds.
            const double target = n + (at - a) * ratio;
            if (std::fabs(target - at) >= kBarsSamePosition)
                preparer->moveEventInside(event, context.get(), target, false, -1);
            preparer->addCommand(new MSetTempoCommand(
                event, node, static_cast<float>(event->getBpm() * ratio)));
        }
    }

    // Behind the range the tempo goes on as before: where no event stands at the old
    // end, one with the tempo that ruled there is put at the new end.
    if (!barsTempoEventAt(events, oldEnd, kBarsSamePosition)) {
        preparer->insertEvent(new MTempoEvent(newEnd, tempo->tempoAtPpq(oldEnd), MTempoEvent::kJump),
                              context.get(), false);
    }
    for (MTempoEvent* event : events) {
        if (event->getStart() < oldEnd - kBarsSamePosition) continue;
        preparer->moveEventInside(event, context.get(), event->getStart() + shift, false, -1);
    }
    return true;
}

bool MBarsProcessor::processTempo(MTempoTrackEvent* track, double left, double right,
                                  double factor) {
    if (!track || !track->getNode()) return false;
    if (!std::isfinite(factor) || !(factor > 0.0)) return false;
    if (!std::isfinite(left) || !std::isfinite(right) || !(right > left)) return false;
    // The edits are undoable steps of the project the track belongs to.
    MRoot* root = track->getRoot();
    if (!root) return false;
    MDataNode* node = track->getNode();

    std::vector<MTempoEvent*> events = barsEventsOf<MTempoEvent>(node);
    if (events.empty()) return false;
    CmRef<MContext> top(new MContext(root));
    CmRef<MContext> context(new MContext(*top, track));

    {
        MCommandPreparer insertions(root, nullptr, false);
        for (const double border : {left, right}) {
            if (barsTempoEventAt(events, border, kBarsTempoBorder)) continue;
            insertions.insertEvent(
                new MTempoEvent(border, track->tempoAtPpq(border), barsCrossingType(events, border)),
                context.get(), false);
        }
        if (!insertions.isEmpty()) {
            insertions.submit("Insert Tempo Events");
            events = barsEventsOf<MTempoEvent>(node);
        }
    }

    MCommandPreparer scaling(root, nullptr, false);
    for (MTempoEvent* event : events) {
        const double at = event->getStart();
        if (at < left - kBarsTempoBorder) continue;
        if (at > right + kBarsTempoBorder) break;
        // The event at the right border ends a ramp that lies inside the range; a jump
        // there starts what follows, which stays as it was.
        if (at >= right - kBarsTempoBorder && event->getTempoType() != MTempoEvent::kRamp) break;
        scaling.addCommand(new MSetTempoCommand(event, node, static_cast<float>(event->getBpm() * factor)));
    }
    if (!scaling.isEmpty()) scaling.submit("Process Tempo");
    return true;
}

// --- the bars dialog's values ---

BarsDialogValues::BarsDialogValues(Krelthorn::ISignatureTrack* track, std::int32_t offset,
                                   double positionTicks, double leftLocatorTicks,
                                   double rightLocatorTicks, double projectEndTicks)
    : signature(track), barOffset(offset) {
    barPositionMin = barOffset + 1;
    Krelthorn::BarInfo info;
    auto shownBarAt = [this, &info](double ticks) {
        if (!signature || !std::isfinite(ticks) || !signature->getBarInfo(ticks, info)) return barOffset + 1;
        return static_cast<std::int32_t>(info.bar) + 1 + barOffset;
    };
    barPosition = std::max(shownBarAt(positionTicks), barPositionMin);
    projectBarEnd = std::max(shownBarAt(projectEndTicks), 1);
    if (signature && std::isfinite(projectEndTicks) && signature->getBarInfo(projectEndTicks, info) &&
        MSignature::isValid(info.numerator, info.denominator)) {
        numerator = info.numerator;
        denominator = info.denominator;
    }
    barsToProcess = 1;
    if (positionTicks >= leftLocatorTicks && positionTicks < rightLocatorTicks)
        barsToProcess = std::clamp(shownBarAt(rightLocatorTicks) - barPosition, 1, kMaxBars);
    barPositionMax = kMaxBars + projectBarEnd;
    barPosition = std::min(barPosition, barPositionMax);
    barPosition2 = std::min(barPosition + barsToProcess, barPositionMax);
}

void BarsDialogValues::takeSignatureAt(std::int32_t shownBar) {
    if (!signature) return;
    const double ticks = signature->barToPpq(shownBar - 1 - barOffset, 0, 0.0);
    Krelthorn::BarInfo info;
    if (std::isfinite(ticks) && signature->getBarInfo(ticks, info) &&
        MSignature::isValid(info.numerator, info.denominator)) {
        numerator = info.numerator;
        denominator = info.denominator;
    }
}

void BarsDialogValues::setBarPosition(std::int32_t shownBar) {
    shownBar = std::clamp(shownBar, barPositionMin, barPositionMax);
    if (shownBar >= projectBarEnd) shownBar = std::max(projectBarEnd, barPositionMin);
    barPosition = shownBar;
    takeSignatureAt(barPosition);
    barPosition2 = barPosition + barsToProcess;
}

void BarsDialogValues::setBarsToProcess(std::int32_t count) {
    barsToProcess = std::clamp(count, 1, kMaxBars);
    barPosition2 = barPosition + barsToProcess;
}

void BarsDialogValues::setBarPosition2(std::int32_t shownBar) {
    shownBar = std::clamp(shownBar, 1, barPositionMax);
    if (shownBar <= barPosition) shownBar = barPosition + 1;
    if (shownBar >= barPosition + kMaxBars) shownBar = barPosition + kMaxBars;
    barPosition2 = shownBar;
    barsToProcess = barPosition2 - barPosition;
}

void BarsDialogValues::setProjectBarEnd(std::int32_t /*shownBar*/) {
    // Shown only: it always shows the project's end bar.
}

void BarsDialogValues::setOperationIndex(std::int32_t index) {
    operationIndex = std::clamp(index, 0, 3);
}

bool BarsDialogValues::setSignature(std::int32_t newNumerator, std::int32_t newDenominator) {
    if (!MSignature::isValid(newNumerator, newDenominator)) return false;
    numerator = newNumerator;
    denominator = newDenominator;
    return true;
}

std::int32_t BarsDialogValues::getOperation() const noexcept {
    // The list reads insert, delete, reinterpret, replace.
    static constexpr std::int32_t kOperations[4] = {BarsOperation::kInsert, BarsOperation::kDelete,
                                                    BarsOperation::kReinterpret,
                                                    BarsOperation::kReplace};
    return kOperations[std::clamp(operationIndex, 0, 3)];
}

const char* BarsDialogValues::operationName(std::int32_t index) noexcept {
    static constexpr const char* kNames[4] = {"Insert Bars", "Delete Bars", "Reinterpret Bars",
                                              "Replace Bars"};
    return index >= 0 && index < 4 ? kNames[index] : nullptr;
}

bool BarsDialogValues::runOperation(MRoot* root, std::int32_t operation) const {
    return MBarsProcessor::processBars(root, barPosition, barsToProcess, operation, numerator,
                                       denominator, barOffset);
}

// --- the process-tempo dialog's values ---

ProcessTempoValues::ProcessTempoValues(Krelthorn::ITempoTrack* track, FDefaultPool& pool,
                                       double leftTicks, double rightTicks)
    : tempo(track), defaults(pool) {
    Krelthorn::int32 stored = 1;
    if (!defaults.queryInt(kDefaultsSection, kTimeFormatName, stored) || !barsIsTimeFormat(stored)) {
        stored = 1;
        defaults.setInt(kDefaultsSection, kTimeFormatName, stored);
    }
    timeFormat = stored;
    left = std::isfinite(leftTicks) ? leftTicks : 0.0;
    right = std::isfinite(rightTicks) ? std::max(rightTicks, left) : left;
    positionsChanged();
}

double ProcessTempoValues::toFormat(double ticks) const {
    if (timeFormat == TTimeDomain::kMusical) return ticks;
    const TTimeDomain musical(tempo, nullptr);
    return TTimeDomain::convert(musical, TTimeDomain(timeFormat), ticks);
}

double ProcessTempoValues::fromFormat(double value) const {
    if (timeFormat == TTimeDomain::kMusical) return value;
    const TTimeDomain musical(tempo, nullptr);
    return TTimeDomain::convert(TTimeDomain(timeFormat), musical, value);
}

void ProcessTempoValues::positionsChanged() {
    scaler = 1.0;
    newEndTime = toFormat(right);
    newLength = getCurrentLength();
}

void ProcessTempoValues::setLeft(double ticks) {
    if (!std::isfinite(ticks)) return;
    left = ticks;
    positionsChanged();
}

void ProcessTempoValues::setRight(double ticks) {
    if (!std::isfinite(ticks)) return;
    right = ticks;
    positionsChanged();
}

void ProcessTempoValues::setLeftTime(double value) { setLeft(fromFormat(value)); }

void ProcessTempoValues::setRightTime(double value) { setRight(fromFormat(value)); }

double ProcessTempoValues::getLeftTime() const { return toFormat(left); }

double ProcessTempoValues::getRightTime() const { return toFormat(right); }

double ProcessTempoValues::getCurrentLength() const { return toFormat(right) - toFormat(left); }

void ProcessTempoValues::setNewLength(double value) {
    if (!std::isfinite(value) || value < 0.0) return;
    if (value == 0.0) {
        scaler = 1.0;
    } else {
        const double current = getCurrentLength();
        if (!(current > 0.0)) return;
        scaler = std::clamp(current / value, kMinScaler, kMaxScaler);
    }
    newLength = getCurrentLength() / scaler;
    newEndTime = toFormat(left) + newLength;
}

void ProcessTempoValues::setNewEndTime(double value) {
    // An end at or before the start would divide by zero or scale negatively.
    const double start = toFormat(left);
    if (!std::isfinite(value) || !(value > start)) return;
    const double current = getCurrentLength();
    if (!(current > 0.0)) return;
    scaler = std::clamp(current / (value - start), kMinScaler, kMaxScaler);
    newLength = current / scaler;
    newEndTime = start + newLength;
}

void ProcessTempoValues::setScaler(double value) {
    if (!std::isfinite(value)) return;
    scaler = std::clamp(value, kMinScaler, kMaxScaler);
    newLength = getCurrentLength() / scaler;
    if (scaler == 1.0) newEndTime = toFormat(left) + newLength;
}

void ProcessTempoValues::setTimeFormat(std::int32_t type) {
    if (!barsIsTimeFormat(type)) return;
    const double keptScaler = scaler;
    timeFormat = type;
    defaults.setInt(kDefaultsSection, kTimeFormatName, type);
    newLength = getCurrentLength() / keptScaler;
    newEndTime = toFormat(left) + newLength;
}

bool ProcessTempoValues::canProcess() const noexcept { return right > left && scaler != 1.0; }

bool ProcessTempoValues::process(MTempoTrackEvent* track) {
    if (!canProcess()) return false;
    const bool done = MBarsProcessor::processTempo(track, left, right, scaler);
    if (done) positionsChanged();
    return done;
}
