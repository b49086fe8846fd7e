#include "vizo/source/project/mtempomethods.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "frame/source/base/cmarray.h"
#include "frame/source/base/cmobject.h"
#include "vizo/source/project/maccessor.h"
#include "vizo/source/project/mbarsoperation.h"
#include "vizo/source/project/mcommandpreparer.h"
#include "vizo/source/project/mcontext.h"
#include "vizo/source/project/mdatanode.h"
#include "vizo/source/project/mevent.h"
#include "vizo/source/project/minsertcommand.h"
#include "vizo/source/project/mmovecommands.h"
#include "vizo/source/project/mrange.h"
#include "vizo/source/project/msignaturetrack.h"
#include "vizo/source/project/mtempocommands.h"
#include "vizo/source/project/mtempotrack.h"
#include "vizo/source/project/mtransfer.h"

namespace {

// Two positions closer than this are one position for the time edits...
constexpr double kTstrEditTolerance = 0.0001;
// ...and for copy and paste.
constexpr double kTstrTransferTolerance = 0.001;

bool tstrNear(double a, double b, double tolerance) { return std::fabs(a - b) <= tolerance; }

// The context's track (or event) when it is of the given class.
template <class Track>
Track* tstrTrackOf(const MContext* context, const char* className) {
    if (!context) return nullptr;
    for (MEvent* candidate : {context->getTrack(), context->getEvent()})
        if (candidate && candidate->isA(className)) return static_cast<Track*>(candidate);
    return nullptr;
}

MTempoTrackEvent* tstrTempoTrackOf(const MContext* context) {
    return tstrTrackOf<MTempoTrackEvent>(context, "MTempoTrackEvent");
}

MSignatureTrackEvent* tstrSignatureTrackOf(const MContext* context) {
    return tstrTrackOf<MSignatureTrackEvent>(context, "MSignatureTrackEvent");
}

// The events to walk: the caller's accessor (taken over), else a read accessor over the
// node.
CmRef<MAccessor> tstrWalker(MDataNode* node, MAccessor* given) {
    if (given) return CmRef<MAccessor>(given);
    return CmRef<MAccessor>(node ? node->createAccessor(MAccessor::kRead) : nullptr);
}

// A snapshot of a node's events of one class, in order (borrowed pointers: the walk's
// accessor is released before the commands run, and nothing changes before that).
template <class Event>
std::vector<Event*> tstrEventsOf(MAccessor& walker, const char* className) {
    std::vector<Event*> events;
    walker.first();
    while (MEvent* event = walker.next())
        if (event->isA(className)) events.push_back(static_cast<Event*>(event));
    return events;
}

std::vector<MTempoEvent*> tstrTempoEvents(MAccessor& walker) {
    return tstrEventsOf<MTempoEvent>(walker, "MTempoEvent");
}

std::vector<MTimeSignatureEvent*> tstrSignatures(MAccessor& walker) {
    return tstrEventsOf<MTimeSignatureEvent>(walker, "MTimeSignatureEvent");
}

void tstrInsert(MCommandPreparer* preparer, MDataNode* node, MEvent* event) {
    preparer->addCommand(new MInsertCommand(event, node));
}

void tstrRemove(MCommandPreparer* preparer, MDataNode* node, MEvent* event) {
    preparer->addCommand(new MRemoveCommand(event, node));
}

void tstrMoveTo(MCommandPreparer* preparer, MDataNode* node, MEvent* event, double start) {
    preparer->addCommand(new MMoveInsideCommand(event, node, start, event->getPriority(), -1));
}

// Pins a signature to a position without re-sorting. Adding or removing a signature
// through the track's accessor moves later signatures to keep their bar numbers; a time
// edit that must leave them at exact tick positions therefore pins them after its
// inserts and removals.
void tstrPin(MCommandPreparer* preparer, MDataNode* node, MEvent* event, double start) {
    preparer->addCommand(new MShiftCommand(event, node, start));
}

std::int64_t tstrWholeTicks(double ticks) { return static_cast<std::int64_t>(std::floor(ticks)); }

// Full copies of the given events, in order and owned; false when a copy fails.
bool tstrCopy(MEditMethods& methods, MContext* context, const CmArray& events,
              std::vector<CmRef<MEvent>>& out) {
    CmArray copies(0, 10);
    if (!methods.copyEvents(context->getRoot(), events, copies, 0)) return false;
    for (std::int32_t i = 0; i < copies.getCount(); ++i)
        out.emplace_back(static_cast<MEvent*>(copies.at(i)));
    return true;
}

// Full copies of the events the strategy accepts, in order; false when a copy fails.
bool tstrCopyAccepted(MEditMethods& methods, MContext* context, const CmIDLinkedList& events,
                      std::vector<CmRef<MEvent>>& out) {
    CmArray accepted(0, 10);
    for (CmIDLink* link = events.getHead(); link; link = link->getNextLink()) {
        auto* event = static_cast<MEvent*>(link);
        if (methods.acceptsEvent(event, context)) accepted.add(event);
    }
    return tstrCopy(methods, context, accepted, out);
}

// Hands a copy to a transfer track at its position there; a copy in a transfer moves
// freely, so only its other locks stay.
void tstrAddToTransfer(MTransferTrack& transfer, CmRef<MEvent>& copy, double start) {
    copy->setStart(start);
    copy->setLockFlags(copy->getFlags() & MEvent::kLockMask & ~MEvent::kPositionLocked);
    MEvent* added = copy.detach();
    if (!transfer.addEvent(added)) added->releaseCount();
}

// Handed a sequence of events, the signatures are not an edit's to change: the accessor
// (taken over) is released and the edit refused.
bool tstrRefusesAccessor(MAccessor* accessor) {
    if (!accessor) return false;
    accessor->releaseCount();
    return true;
}

MTransferTrack* tstrSourceTransfer(CmObject* source) {
    return source && source->isA("MTransferTrack") ? static_cast<MTransferTrack*>(source) : nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Both tracks

bool MTimeTrackEditMethods::acceptsEvent(MEvent* event, MContext* /*context*/) {
    return event && event->isA(eventClass_);
}

// The process-tempo and bars dialogs that answer the actions do not exist yet.
std::int32_t MTimeTrackEditMethods::handleAction(CmObject* /*target*/, GAction* /*action*/,
                                                 bool /*checkOnly*/) {
    return 0;
}

// ---------------------------------------------------------------------------------------
// Tempo track

MTempoTrackEditMethods* MTempoTrackEditMethods::instance() {
    static MTempoTrackEditMethods shared;
    return &shared;
}

bool MTempoTrackEditMethods::insertTime(MCommandPreparer* preparer, MContext* context,
                                        const MRange* range, bool testOnly,
                                        bool /*keepLocalDistance*/, MAccessor* accessor,
                                        BarsOperation* /*barsOperation*/) {
    MTempoTrackEvent* track = tstrTempoTrackOf(context);
    MDataNode* node = track ? track->getNode() : nullptr;
    CmRef<MAccessor> walker = tstrWalker(node, accessor);
    if (!range || !node || !walker || (!testOnly && !preparer)) return false;
    const double at = context->globalToLocal(range[1].start);
    const double end = context->globalToLocal(range[1].end);
    const double length = end - at;
    if (!(length > 0.0)) return false;

    MTempoEvent* standing = nullptr;  // the event at the insert point
    std::vector<MTempoEvent*> moved;
    for (MTempoEvent* event : tstrTempoEvents(*walker)) {
        const double start = event->getStart();
        if (tstrNear(start, at, kTstrEditTolerance)) {
            standing = event;
            continue;
        }
        if (start < at || !event->canDelete()) continue;
        if (testOnly) return true;
        moved.push_back(event);
    }
    if (testOnly) return false;
    walker = CmRef<MAccessor>();

    for (MTempoEvent* event : moved) tstrMoveTo(preparer, node, event, event->getStart() + length);
    if (moved.empty() || moved.front()->getTempoType() != MTempoEvent::kRamp) return true;

    // The ramp that follows must keep its shape: the tempo holds over the inserted time
    // and the ramp starts again from it at the end.
    if (standing) {
        // The event at the insert point stays (the first event cannot move, and moving a
        // ramp would stretch the ramp before it); its tempo resumes at the end.
        tstrInsert(preparer, node, new MTempoEvent(end, standing->getBpm(), MTempoEvent::kJump));
    } else {
        const double tempo = track->tempoAtPpq(at);
        tstrInsert(preparer, node, new MTempoEvent(at, tempo, MTempoEvent::kRamp));
        tstrInsert(preparer, node, new MTempoEvent(end, tempo, MTempoEvent::kJump));
    }
    return true;
}

bool MTempoTrackEditMethods::deleteTime(MCommandPreparer* preparer, MContext* context,
                                        double start, double length, bool testOnly,
                                        bool /*keepLocalDistance*/, MAccessor* accessor,
                                        BarsOperation* /*barsOperation*/) {
    MTempoTrackEvent* track = tstrTempoTrackOf(context);
    MDataNode* node = track ? track->getNode() : nullptr;
    CmRef<MAccessor> walker = tstrWalker(node, accessor);
    if (!node || !walker || (!testOnly && !preparer)) return false;
    if (!(length > 0.0)) return false;
    const double from = context->globalToLocal(start);
    const double to = context->globalToLocal(start + length);
    const double removed = to - from;
    if (!(removed > 0.0)) return false;
    // Before tick 0 there is no tempo event to take the cut.
    if (from < -kTstrEditTolerance) return false;

    MTempoEvent* first = nullptr;
    MTempoEvent* firstAffected = nullptr;
    MTempoEvent* atEnd = nullptr;    // removed; its tempo continues from the start
    MTempoEvent* atStart = nullptr;  // removed; its tempo is the one at the start
    std::vector<MTempoEvent*> inside;
    std::vector<MTempoEvent*> after;
    for (MTempoEvent* event : tstrTempoEvents(*walker)) {
        if (!first) first = event;
        if (!event->canDelete()) continue;
        const double position = event->getStart();
        if (position < from - kTstrEditTolerance) continue;
        if (testOnly) return true;
        if (!firstAffected) firstAffected = event;
        if (tstrNear(position, to, kTstrEditTolerance)) {
            atEnd = event;
            inside.push_back(event);
        } else if (position > to) {
            after.push_back(event);
        } else {
            if (tstrNear(position, from, kTstrEditTolerance)) atStart = event;
            inside.push_back(event);
        }
    }
    if (testOnly) return false;
    // Nothing to change is no refusal: a false would stop the time edit of the project.
    if (!firstAffected) return true;
    walker = CmRef<MAccessor>();

    // The tempi around the cut, from the track as it stands before any command runs.
    const double endTempo = atEnd ? atEnd->getBpm() : track->tempoAtPpq(to);
    const double startTempo = atStart ? atStart->getBpm() : track->tempoAtPpq(from);
    const bool ramp = firstAffected->getTempoType() == MTempoEvent::kRamp;

    for (MTempoEvent* event : inside) tstrRemove(preparer, node, event);
    for (MTempoEvent* event : after) tstrMoveTo(preparer, node, event, event->getStart() - removed);

    if (tstrNear(from, 0.0, kTstrEditTolerance)) {
        // The first event never moves; from tick 0 it takes the tempo of the end. A
        // ramp would otherwise get an event before tick 0.
        if (first)
            preparer->addCommand(new MSetTempoCommand(first, node, static_cast<float>(endTempo)));
    } else if (!ramp) {
        tstrInsert(preparer, node, new MTempoEvent(from, endTempo, MTempoEvent::kJump));
    } else {
        tstrInsert(preparer, node,
                   new MTempoEvent(from - kTstrEditTolerance, startTempo, MTempoEvent::kRamp));
        tstrInsert(preparer, node,
                   new MTempoEvent(from + kTstrEditTolerance, endTempo, MTempoEvent::kJump));
    }
    return true;
}

MTransferTrack* MTempoTrackEditMethods::copyRange(MContext* context, double start, double length,
                                                  std::uint32_t /*flags*/, std::int32_t /*mode*/,
                                                  MTransferGroupMap* /*groupMap*/) {
    MTempoTrackEvent* track = tstrTempoTrackOf(context);
    MDataNode* node = track ? track->getNode() : nullptr;
    if (!node || !(length > 0.0)) return nullptr;
    const double from = context->globalToLocal(start);
    const double to = context->globalToLocal(start + length);

    CmArray candidates(0, 10);  // borrowed
    bool standing = false;
    {
        CmRef<MAccessor> walker(node->createAccessor(MAccessor::kRead));
        if (!walker) return nullptr;
        for (MTempoEvent* event : tstrTempoEvents(*walker)) {
            const double position = event->getStart();
            if (position < from - kTstrTransferTolerance) continue;
            if (position >= to - kTstrTransferTolerance) break;
            if (tstrNear(position, from, kTstrTransferTolerance)) standing = true;
            candidates.add(event);
        }
    }
    std::vector<CmRef<MEvent>> owned;
    if (!tstrCopy(*this, context, candidates, owned)) return nullptr;

    // No template: a paste never makes a tempo track.
    CmRef<MTransferTrack> transfer(new MTransferTrack(context, 0, false));
    if (!standing)
        transfer->addEvent(new MTempoEvent(0.0, track->tempoAtPpq(from), MTempoEvent::kJump));
    for (CmRef<MEvent>& copy : owned) tstrAddToTransfer(*transfer, copy, copy->getStart() - from);
    return transfer.detach();
}

bool MTempoTrackEditMethods::pasteRange(MCommandPreparer* preparer, MContext* context,
                                        CmObject* source, const MRange* range,
                                        std::uint32_t flags, std::int32_t /*mode*/,
                                        MTransferGroupMap* /*groupMap*/) {
    if ((flags & kPasteOnlyAutomation) != 0) return false;
    MTempoTrackEvent* track = tstrTempoTrackOf(context);
    MDataNode* node = track ? track->getNode() : nullptr;
    MTransferTrack* transfer = tstrSourceTransfer(source);
    if (!node || !preparer || !range || !transfer) return false;
    const double from = range[0].start;
    const double to = range[0].end;
    const double length = to - from;
    if (!(length >= 0.0)) return false;
    const bool inserting = (flags & kPasteInsertTime) != 0;

    std::vector<CmRef<MEvent>> copies;
    if (!tstrCopyAccepted(*this, context, transfer->getEvents(), copies)) return false;

    MTempoEvent* first = nullptr;
    bool oldAtStart = false;
    std::vector<MTempoEvent*> affected;
    {
        CmRef<MAccessor> walker(node->createAccessor(MAccessor::kRead));
        if (!walker) return false;
        for (MTempoEvent* event : tstrTempoEvents(*walker)) {
            if (!first) first = event;
            if (!event->canDelete()) continue;
            const double position = event->getStart();
            if (position < from - kTstrTransferTolerance) continue;
            if (!inserting && position > to + kTstrTransferTolerance) continue;
            if (tstrNear(position, from, kTstrTransferTolerance)) oldAtStart = true;
            affected.push_back(event);
        }
    }
    // What plays after the pasted range: in replace mode the tempo that stood at its
    // end; in insert mode the tempo of the insert point, which moves to the end.
    const double resumeTempo = track->tempoAtPpq(inserting ? from : to);

    for (MTempoEvent* event : affected) {
        if (inserting)
            tstrMoveTo(preparer, node, event, event->getStart() + length);
        else
            tstrRemove(preparer, node, event);
    }

    bool pastedAtEnd = false;
    for (CmRef<MEvent>& copy : copies) {
        const double position = from + copy->getStart();
        if (position > to + kTstrTransferTolerance) continue;
        if (tstrNear(position, to, kTstrTransferTolerance)) pastedAtEnd = true;
        if (tstrNear(position, 0.0, kTstrTransferTolerance) && first) {
            // The first event stays the first: it takes the pasted tempo instead of a
            // second event on tick 0.
            auto* tempo = static_cast<MTempoEvent*>(copy.get());
            preparer->addCommand(new MSetTempoCommand(first, node, static_cast<float>(tempo->getBpm())));
            continue;
        }
        copy->setStart(position);
        static_cast<MTempoEvent*>(copy.get())->markFirst(false);
        tstrInsert(preparer, node, copy.detach());
    }
    // The moved event from the insert point carries its own tempo to the end.
    const bool endTaken = pastedAtEnd || (inserting && oldAtStart);
    if (!endTaken && length > 0.0)
        tstrInsert(preparer, node, new MTempoEvent(to, resumeTempo, MTempoEvent::kJump));
    return true;
}

// ---------------------------------------------------------------------------------------
// Signature track

namespace {

bool tstrSameSignature(const Krelthorn::BarInfo& info, std::int32_t numerator,
                       std::int32_t denominator) {
    return info.numerator == numerator && info.denominator == denominator;
}

MTimeSignatureEvent* tstrNewSignature(double position, std::int32_t numerator,
                                      std::int32_t denominator) {
    return new MTimeSignatureEvent(static_cast<std::int64_t>(std::floor(position + 0.5)),
                                   static_cast<std::int16_t>(numerator),
                                   static_cast<std::int16_t>(denominator));
}

}  // namespace

MSignatureTrackEditMethods* MSignatureTrackEditMethods::instance() {
    static MSignatureTrackEditMethods shared;
    return &shared;
}

bool MSignatureTrackEditMethods::insertTime(MCommandPreparer* preparer, MContext* context,
                                            const MRange* range, bool testOnly,
                                            bool /*keepLocalDistance*/, MAccessor* accessor,
                                            BarsOperation* barsOperation) {
    if (tstrRefusesAccessor(accessor)) return false;
    MSignatureTrackEvent* track = tstrSignatureTrackOf(context);
    MDataNode* node = track ? track->getNode() : nullptr;
    CmRef<MAccessor> walker = tstrWalker(node, nullptr);
    if (!range || !node || !walker || (!testOnly && !preparer)) return false;
    const double from = context->secondsToPpq(range[1].start);
    const double to = context->secondsToPpq(range[1].end);
    const std::vector<MTimeSignatureEvent*> events =
        tstrSignatures(*walker);
    walker = CmRef<MAccessor>();
    Krelthorn::BarInfo a;
    if (!track->getBarInfo(from, a)) return false;

    if (!barsOperation) {
        Krelthorn::BarInfo b;
        if (!track->getBarInfo(to, b)) return false;
        // Within one bar nothing changes; outside a test run that is no refusal (a false
        // would stop the time edit of the project).
        if (b.bar <= a.bar) return !testOnly;
        const double shift = static_cast<double>(b.bar - a.bar) *
                             static_cast<double>(MSignature::barLength(a.numerator, a.denominator));
        for (std::size_t i = 1; i < events.size(); ++i) {
            const double position = events[i]->getStart();
            if (position <= static_cast<double>(a.barStart) + kTstrEditTolerance) continue;
            if (testOnly) return true;
            tstrPin(preparer, node, events[i], position + shift);
        }
        return !testOnly;
    }

    // A bar operation: the signatures from its first bar on are rebuilt.
    const BarsOperation& op = *barsOperation;
    if (!MSignature::isValid(op.numerator, op.denominator) || op.endBar < op.firstBar) return false;
    const double p1 = track->barToPpq(op.firstBar, 0, 0.0);
    const double p2 = track->barToPpq(op.endBar, 0, 0.0);
    if (p1 >= MSignature::kNoBarPosition || p2 >= MSignature::kNoBarPosition) return false;
    const double pN =
        p1 + static_cast<double>((static_cast<std::int64_t>(op.endBar - op.firstBar) * op.numerator *
                                  MSignature::kWholeNote) / op.denominator);
    if (testOnly) {
        for (std::size_t i = 1; i < events.size(); ++i)
            if (events[i]->getStart() >= p1 - kTstrEditTolerance) return true;
        return false;
    }

    // Signatures lie on whole ticks; `from` comes through a conversion from seconds.
    const bool rulingAtStart = tstrNear(static_cast<double>(a.signaturePosition), from, 0.5);
    std::vector<MTimeSignatureEvent*> made;  // in position order; references handed on
    double restoreFrom = p1;
    if (op.operation == BarsOperation::kInsert) {
        if (!tstrSameSignature(a, op.numerator, op.denominator) || op.firstBar == 0 || rulingAtStart)
            made.push_back(tstrNewSignature(from, op.numerator, op.denominator));
        if (!rulingAtStart && !tstrSameSignature(a, op.numerator, op.denominator))
            made.push_back(tstrNewSignature(pN, a.numerator, a.denominator));
        restoreFrom = from;
    } else if (op.operation == BarsOperation::kReplace) {
        Krelthorn::BarInfo a2;
        Krelthorn::BarInfo b2;
        if (!track->getBarInfo(p1, a2) || !track->getBarInfo(p2, b2)) return false;
        if (!tstrSameSignature(a2, op.numerator, op.denominator) || rulingAtStart)
            made.push_back(tstrNewSignature(p1, op.numerator, op.denominator));
        if (!tstrNear(static_cast<double>(b2.signaturePosition), p2, 0.5) &&
            !tstrSameSignature(b2, op.numerator, op.denominator))
            made.push_back(tstrNewSignature(pN, b2.numerator, b2.denominator));
        restoreFrom = p2;
    }

    // Everything from the first bar goes; what stood from `restoreFrom` comes back moved
    // by the inserted (or, negative, removed) time. Inserting in position order keeps
    // the accessor's bar keeping from moving what is already in place.
    const double shift = to - from;
    for (MTimeSignatureEvent* event : events) {
        const double position = event->getStart();
        if (position < p1 - kTstrEditTolerance) continue;
        tstrRemove(preparer, node, event);
        if (position < restoreFrom - kTstrEditTolerance) continue;
        auto* restored = new MTimeSignatureEvent(*event);
        restored->setStart(position + shift);
        made.push_back(restored);
    }
    std::stable_sort(made.begin(), made.end(), [](MEvent* x, MEvent* y) { return x->getStart() < y->getStart(); });
    double last = -1.0;
    for (MTimeSignatureEvent* event : made) {
        // Two signatures on one position: the later made one gives way.
        if (event->getStart() == last) {
            event->releaseCount();
            continue;
        }
        last = event->getStart();
        tstrInsert(preparer, node, event);
    }
    return true;
}

bool MSignatureTrackEditMethods::deleteTime(MCommandPreparer* preparer, MContext* context,
                                            double start, double length, bool testOnly,
                                            bool keepLocalDistance, MAccessor* accessor,
                                            BarsOperation* barsOperation) {
    if (barsOperation && barsOperation->operation == BarsOperation::kReplace && context) {
        const MRange pair[2] = {
            MRange(context->secondsToPpq(start), context->secondsToPpq(start - length)),
            MRange(start, start - length)};
        return insertTime(preparer, context, pair, testOnly, keepLocalDistance, accessor,
                          barsOperation);
    }
    if (tstrRefusesAccessor(accessor)) return false;
    MSignatureTrackEvent* track = tstrSignatureTrackOf(context);
    MDataNode* node = track ? track->getNode() : nullptr;
    CmRef<MAccessor> walker = tstrWalker(node, nullptr);
    if (!node || !walker || (!testOnly && !preparer)) return false;
    if (!(length > 0.0)) return false;
    const double from = context->globalToLocal(start);
    const double to = context->globalToLocal(start + length);

    std::vector<MTimeSignatureEvent*> inside;
    std::vector<MTimeSignatureEvent*> after;
    std::vector<MTimeSignatureEvent*> kept;  // stay where they are
    for (MTimeSignatureEvent* event : tstrSignatures(*walker)) {
        const double position = event->getStart();
        if (!event->canDelete() || position < from - kTstrEditTolerance) {
            kept.push_back(event);
            continue;
        }
        if (testOnly) return true;
        (position >= to - kTstrEditTolerance ? after : inside).push_back(event);
    }
    if (testOnly) return false;
    walker = CmRef<MAccessor>();

    Krelthorn::BarInfo a;
    Krelthorn::BarInfo b;
    const auto snapFrom = track->snapToBar(tstrWholeTicks(from + 0.001), 0, 0);
    const auto snapTo = track->snapToBar(tstrWholeTicks(to - 0.001), 0, 0);
    if (!track->getBarInfo(static_cast<double>(snapFrom), a) ||
        !track->getBarInfo(static_cast<double>(snapTo), b))
        return false;
    // Whole bars go: the distance between the two bar lines as the track stands now.
    const double removed =
        after.empty() ? 0.0 : std::max(0.0, static_cast<double>(b.barStart - a.barStart));
    const double newStart = static_cast<double>(a.barStart);
    // A signature that stays and already stands on the bar line where the cut closes.
    MTimeSignatureEvent* keeper = nullptr;
    for (MTimeSignatureEvent* event : kept)
        if (tstrNear(event->getStart(), newStart, kTstrEditTolerance)) keeper = event;

    for (MTimeSignatureEvent* event : inside) tstrRemove(preparer, node, event);
    bool takesPlace = false;  // a later signature lands on the bar line of the cut
    if (removed > 0.0 && tstrNear(after.front()->getStart() - removed, newStart, kTstrEditTolerance)) {
        takesPlace = true;
        if (keeper && keeper->canDelete()) {
            tstrRemove(preparer, node, keeper);
        } else if (keeper) {
            // The first signature stays the first: it takes the landing one's values.
            MTimeSignatureEvent* landing = after.front();
            preparer->addCommand(new MTimeSignatureCommand(keeper, node, landing->getNumeratorValue(),
                                                           landing->getDenominatorValue()));
            tstrRemove(preparer, node, landing);
            after.erase(after.begin());
        }
    }
    if (!inside.empty() && !takesPlace) {
        if (!keeper) {
            tstrInsert(preparer, node, tstrNewSignature(newStart, b.numerator, b.denominator));
        } else if (keeper->getNumeratorValue() != b.numerator ||
                   keeper->getDenominatorValue() != b.denominator) {
            preparer->addCommand(new MTimeSignatureCommand(keeper, node, b.numerator, b.denominator));
        }
    }
    // Last, so that the bar keeping of the removals and inserts above cannot move them.
    for (MTimeSignatureEvent* event : after) tstrPin(preparer, node, event, event->getStart() - removed);
    return true;
}

bool MSignatureTrackEditMethods::deleteRange(MCommandPreparer* preparer, MContext* context,
                                             double start, double length, bool testOnly,
                                             MAccessor* accessor, bool /*keepPositionLocked*/) {
    if (tstrRefusesAccessor(accessor)) return false;
    MSignatureTrackEvent* track = tstrSignatureTrackOf(context);
    MDataNode* node = track ? track->getNode() : nullptr;
    CmRef<MAccessor> walker = tstrWalker(node, nullptr);
    if (!node || !walker || (!testOnly && !preparer) || !(length >= 0.0)) return false;
    const double from = context->globalToLocal(start);
    const double to = context->globalToLocal(start + length);
    std::vector<MTimeSignatureEvent*> removed;
    for (MTimeSignatureEvent* event : tstrSignatures(*walker)) {
        const double position = event->getStart();
        if (position == 0.0 || position < from - kTstrEditTolerance || position > to + kTstrEditTolerance)
            continue;
        if (testOnly) return true;
        removed.push_back(event);
    }
    if (testOnly) return false;
    walker = CmRef<MAccessor>();
    for (MTimeSignatureEvent* event : removed) tstrRemove(preparer, node, event);
    return true;
}

MTransferTrack* MSignatureTrackEditMethods::copyRange(MContext* context, double start,
                                                      double length, std::uint32_t /*flags*/,
                                                      std::int32_t /*mode*/,
                                                      MTransferGroupMap* /*groupMap*/) {
    MSignatureTrackEvent* track = tstrSignatureTrackOf(context);
    MDataNode* node = track ? track->getNode() : nullptr;
    if (!node || !(length >= 0.0)) return nullptr;
    const double from = context->globalToLocal(start);
    const double to = context->globalToLocal(start + length);

    std::vector<MEvent*> taken;  // borrowed
    MTimeSignatureEvent* ruling = nullptr;
    {
        CmRef<MAccessor> walker(node->createAccessor(MAccessor::kRead));
        if (!walker) return nullptr;
        for (MTimeSignatureEvent* event : tstrSignatures(*walker)) {
            const double position = event->getStart();
            if (position < from - kTstrTransferTolerance) {
                ruling = event;
                continue;
            }
            if (position > to + kTstrTransferTolerance) break;
            taken.push_back(event);
        }
    }
    // The signature in force at the start comes first, at the start.
    const bool standing = !taken.empty() && tstrNear(taken.front()->getStart(), from, kTstrTransferTolerance);
    const bool inFront = !standing && ruling;
    if (inFront) taken.insert(taken.begin(), ruling);
    if (taken.empty()) return nullptr;
    CmArray candidates(0, 10);
    for (MEvent* event : taken) candidates.add(event);

    std::vector<CmRef<MEvent>> owned;
    if (!tstrCopy(*this, context, candidates, owned)) return nullptr;

    CmRef<MTransferTrack> transfer(new MTransferTrack(context, 0, false));
    for (std::size_t i = 0; i < owned.size(); ++i) {
        CmRef<MEvent>& copy = owned[i];
        tstrAddToTransfer(*transfer, copy, i == 0 && inFront ? 0.0 : copy->getStart() - from);
    }
    return transfer.detach();
}

bool MSignatureTrackEditMethods::pasteRange(MCommandPreparer* preparer, MContext* context,
                                            CmObject* source, const MRange* range,
                                            std::uint32_t flags, std::int32_t /*mode*/,
                                            MTransferGroupMap* /*groupMap*/) {
    if ((flags & kPasteOnlyAutomation) != 0) return false;
    MSignatureTrackEvent* track = tstrSignatureTrackOf(context);
    MDataNode* node = track ? track->getNode() : nullptr;
    MTransferTrack* transfer = tstrSourceTransfer(source);
    if (!node || !preparer || !range || !transfer) return false;
    const double from = static_cast<double>(
        track->snapToBar(static_cast<std::int64_t>(range[0].start), 0, 0));
    const double to = static_cast<double>(
        track->snapToBar(static_cast<std::int64_t>(range[0].end), 0, 0));
    const double length = to - from;
    if (!(length >= 0.0)) return false;
    const bool inserting = (flags & kPasteInsertTime) != 0;

    std::vector<CmRef<MEvent>> copies;
    if (!tstrCopyAccepted(*this, context, transfer->getEvents(), copies)) return false;

    MTimeSignatureEvent* first = nullptr;
    std::vector<MTimeSignatureEvent*> affected;
    {
        CmRef<MAccessor> walker(node->createAccessor(MAccessor::kRead));
        if (!walker) return false;
        for (MTimeSignatureEvent* event : tstrSignatures(*walker)) {
            if (!first) {
                first = event;
                continue;
            }
            const double position = event->getStart();
            if (position < from - kTstrTransferTolerance) continue;
            if (!inserting && position >= to - kTstrTransferTolerance) continue;
            affected.push_back(event);
        }
    }

    if (inserting) {
        for (MTimeSignatureEvent* event : affected) tstrPin(preparer, node, event, event->getStart() + length);
    } else {
        for (MTimeSignatureEvent* event : affected) tstrRemove(preparer, node, event);
    }
    double last = -1.0;
    for (CmRef<MEvent>& copy : copies) {
        const double position = from + copy->getStart();
        if (position < 0.0 || position == last) continue;
        last = position;
        copy->setStart(position);  // at 0 the position rule makes it delete-inhibited and locked
        if (tstrNear(position, 0.0, kTstrTransferTolerance) && first) {
            tstrRemove(preparer, node, first);
            first = nullptr;
        }
        tstrInsert(preparer, node, copy.detach());
    }
    // The bar keeping of the inserts must not move the signatures that made room.
    if (inserting)
        for (MTimeSignatureEvent* event : affected) tstrPin(preparer, node, event, event->getStart() + length);
    return true;
}
