#include "vizo/source/project/meditmethods.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <optional>

#include "frame/source/base/cmarray.h"
#include "frame/source/base/cmcontainer.h"
#include "vizo/source/project/maccessor.h"
#include "vizo/source/project/mattributecommands.h"
#include "vizo/source/project/mcommand.h"
#include "vizo/source/project/mcommandpreparer.h"
#include "vizo/source/project/mcontext.h"
#include "vizo/source/project/mdatanode.h"
#include "vizo/source/project/mevent.h"
#include "vizo/source/project/mgroupevent.h"
#include "vizo/source/project/mpostcommands.h"
#include "vizo/source/project/mreplacecommand.h"
#include "vizo/source/project/mrange.h"
#include "vizo/source/project/mroot.h"
#include "vizo/source/project/mtrackevent.h"
#include "vizo/source/project/mtransfer.h"
#include "vizo/source/project/mvirtualgroup.h"

namespace {

// Bound by the editors' preference registration; unbound reads false.
const bool* gMEditDeleteOverlaps = nullptr;
const bool* gMEditPartNameToTrack = nullptr;
bool* gMEditAutomationFollows = nullptr;

bool meditNodeIsShared(const MEvent* event) {
    const MDataNode* node = event->getNode();
    return node && node->getReferrers().getCount() > 1;
}

// Positions that differ by less than this are the same place: a global position turned
// into local time and back does not always give the very same double.
bool meditSamePosition(double a, double b) {
    return std::fabs(a - b) <= 1e-9 * std::fmax(1.0, std::fabs(a));
}

// The events a range operation walks: the given accessor (whose reference it takes
// over), else a read accessor over the context's node.
CmRef<MAccessor> meditRangeWalk(MContext* context, MAccessor* given) {
    if (given) return CmRef<MAccessor>(given);
    MDataNode* node = context ? context->getNode() : nullptr;
    return CmRef<MAccessor>(node ? node->createAccessor(MAccessor::kRead) : nullptr);
}

bool meditTrackIsLocked(const MContext* context) {
    const MEvent* track = context ? context->getTrack() : nullptr;
    return track && track->isLocked();
}

// The track event that holds the track in its node, none at the top.
MTrackEvent* meditEnclosingTrack(const MEvent* track) {
    MDataNode* container = track->getContainerNode();
    MEvent* owner = container ? container->getPrimaryReferrer() : nullptr;
    return owner && owner->isA("MTrackEvent") ? static_cast<MTrackEvent*>(owner) : nullptr;
}

// The automation track of `track` whose name is `name`; none.
MEvent* meditFindAutomationTrack(MTrackEvent* track, const char* name) {
    CmRef<MAccessor> walk(track->newAutomationAccessor(MAccessor::kRead));
    if (!walk) return nullptr;
    while (MEvent* candidate = walk->next()) {
        const char* own = candidate->getName();
        if (candidate->isTrack() && own && name && std::strcmp(own, name) == 0) return candidate;
    }
    return nullptr;
}

// Releases the copies a paste made and did not hand on.
void meditReleaseCopies(CmArray& copies) {
    for (std::int32_t i = 0; i < copies.getCount(); ++i) {
        if (CmObject* copy = copies.at(i)) copy->releaseCount();
    }
    copies.removeAll();
}

// Cuts the part of a copy that lies before the global position: split there and keep
// the right piece, or trimmed when splitting is not asked for or gives nothing.
void meditCutBefore(MContext& context, CmRef<MEvent>& copy, double position, bool splitting) {
    if (splitting) {
        MEvent* left = nullptr;
        MEvent* right = nullptr;
        if (copy->split(&context, position, left, right) && right) {
            if (left) left->releaseCount();
            copy.reset(right);
            return;
        }
        if (left) left->releaseCount();
        if (right) right->releaseCount();
    }
    context.shiftEventStart(copy.get(), position - context.eventStart(copy.get()));
}

// The same for the part after the position: the left piece stays.
void meditCutAfter(MContext& context, CmRef<MEvent>& copy, double position, bool splitting) {
    if (splitting) {
        MEvent* left = nullptr;
        MEvent* right = nullptr;
        if (copy->split(&context, position, left, right) && left) {
            if (right) right->releaseCount();
            copy.reset(left);
            return;
        }
        if (left) left->releaseCount();
        if (right) right->releaseCount();
    }
    context.shortenEvent(copy.get(), context.eventEnd(copy.get()) - position);
}

// Gives a copy a private clone of the node it shares; false when the node cannot be
// cloned or the copy keeps no node.
bool meditGiveOwnNode(MEvent* copy) {
    CmObject* cloned = copy->getNode()->clone();
    if (!cloned) return false;
    if (!cloned->isA("MDataNode")) {
        cloned->releaseCount();
        return false;
    }
    CmRef<MDataNode> own(static_cast<MDataNode*>(cloned));
    return copy->setNode(own.get()) && copy->getNode() == own.get();
}

// Re-expresses the copies of a transfer whose domain type differs from the context's.
// Each copy is put where it lay in the source frame (where its part node is converted
// at once, outside the undo history), then takes its global times over into the
// context, relative to the paste position. False without the source context or when a
// part's conversion fails.
bool meditConvertCopies(MContext& context, CmArray& copies, MTransferGroupMap* groupMap,
                        double pasteStart, double pastePosition) {
    MContext* sourceContext = groupMap ? groupMap->getSourceContext() : nullptr;
    if (!sourceContext) return false;
    const MTransferMatrix* matrix = groupMap->getMatrix();
    const double sourceStart = matrix ? matrix->secondsRange().start : pasteStart;
    const double sourceOrigin = sourceContext->globalToLocal(sourceStart);
    for (std::int32_t i = 0; i < copies.getCount(); ++i) {
        auto* copy = static_cast<MEvent*>(copies.at(i));
        copy->setStart(copy->getStart() + sourceOrigin);
        const double globalStart = sourceContext->eventStart(copy);
        const double globalLength = sourceContext->eventLength(copy);
        const double globalOffset = sourceContext->eventOffset(copy);
        if (copy->isPart() && copy->getNode()) {
            // A shared copy's node is also the transfer's and maybe the source part's:
            // converting it in place would change their content, outside any undo step.
            if (meditNodeIsShared(copy) && !meditGiveOwnNode(copy)) return false;
            CmRef<MMacroCommand> conversion(new MMacroCommand);
            if (!copy->convertTimeDomain(sourceContext, conversion.get(), context.getDomain(), nullptr))
                return false;
            conversion->executeWithoutUndo();
        }
        copy->setStart(context.globalToLocal(pasteStart + (globalStart - sourceStart)));
        context.setEventLength(copy, globalLength);
        context.setEventOffset(copy, globalOffset);
        copy->setStart(copy->getStart() - pastePosition);
    }
    return true;
}

// Lists the event in the paste's one overlap removal, which is made (and added to the
// post macro) for the first event.
MRemoveOverlapsPostCommand* meditAddOverlapRemoval(MCommandPreparer* preparer, MContext* context,
                                                   MEvent* event, MRemoveOverlapsPostCommand* existing) {
    if (existing) {
        existing->addEvent(event);
        return existing;
    }
    auto* made = new MRemoveOverlapsPostCommand(context, event);
    preparer->addPostCommand(made);
    return made;
}

}  // namespace

MEditMethods* MEditMethods::getDefault() {
    static MEditMethods shared;
    return &shared;
}

bool MEditMethods::acceptsEvent(MEvent* /*event*/, MContext* /*context*/) { return false; }

bool MEditMethods::prepareEvent(MContext* /*context*/, MEvent* /*event*/) { return true; }

TTimeDomain MEditMethods::timeDomainFor(const MContext* context, const MEvent* event) const {
    if (event) {
        if (const MDataNode* node = event->getNode()) return node->getDomain();
    }
    return context ? context->getDomain() : TTimeDomain();
}

MEvent* MEditMethods::placeEvent(MContext* context, MEvent* event, double position) {
    if (!context || !event) return nullptr;
    context->moveEventStart(event, position, false);
    return event;
}

bool MEditMethods::copyEvents(MRoot* /*root*/, const CmContainer& source, CmContainer& target,
                              std::int32_t mode) {
    const std::int32_t firstAdded = target.getCount();
    bool failed = false;
    for (std::unique_ptr<CmIterator> it = source.newIterator(); !it->isDone(); it->next()) {
        CmObject* element = it->current();
        if (!element || !element->isA("MEvent")) {
            failed = true;
            break;
        }
        auto* event = static_cast<MEvent*>(element);
        const bool shared = mode == 1 || (mode == 2 && meditNodeIsShared(event));
        MEvent* copy = event->copy(shared ? 2 : 0);
        if (!copy || !target.add(copy)) {
            if (copy) copy->releaseCount();
            failed = true;
            break;
        }
        // A sharing target took a reference of its own.
        if (target.getOwnership() == kCmSharing) copy->releaseCount();
    }
    if (!failed) return true;
    // Only the copies made here go: what the target held before stays.
    while (target.getCount() > firstAdded) {
        const std::int32_t last = target.getCount() - 1;
        CmObject* copy = target.at(last);
        target.removeAt(last);
        if (target.getOwnership() != kCmOwning && target.getOwnership() != kCmSharing && copy)
            copy->releaseCount();
    }
    return false;
}

MEvent* MEditMethods::createEvent(MContext* /*context*/, std::uint8_t /*kind*/) { return nullptr; }

std::int32_t MEditMethods::handleAction(CmObject* /*target*/, GAction* /*action*/, bool /*checkOnly*/) {
    return 0;
}

bool MEditMethods::removeEvent(MCommandPreparer* preparer, MContext* context, MEvent* event) {
    if (!preparer || !event) return false;
    return preparer->removeEvent(event, context, false, false);
}

bool MEditMethods::muteEvent(MCommandPreparer* preparer, MContext* context, MEvent* event, bool on) {
    if (!preparer || !event || (event->getFlags() & MEvent::kEditsLocked) != 0) return false;
    MDataNode* container = context ? context->getNode() : event->getContainerNode();
    preparer->addCommand(new MMuteCommand(event, container, on));
    return true;
}

bool MEditMethods::replaceContent(MEvent* /*track*/, MEvent* /*event*/, CmObject* /*content*/) {
    return false;
}

bool MEditMethods::sizeStretching(MEvent* /*event*/, MContext* /*context*/, MMacroCommand* /*macro*/,
                                  double /*position*/, bool /*atStart*/) {
    return false;
}

bool MEditMethods::setEventTime(std::uint32_t flags, MEvent* event, MContext* context,
                                MCommandPreparer* preparer, double position) {
    if (!event || !context || !preparer) return false;
    if ((flags & kTimeStretch) != 0)
        return sizeStretching(event, context, preparer->getMacro(), position, (flags & kTimeEnd) == 0);
    const bool sizing = (flags & kTimeSize) != 0;
    if (sizing && (flags & kTimeSnap) != 0) event->snapPosition(context, position);
    const double local = context->globalToLocal(position);
    if ((flags & kTimeEnd) != 0) {
        if (meditSamePosition(context->eventLocalEnd(event), local)) return false;
        if (sizing)
            preparer->sizeEnd(event, context, local);
        else
            preparer->moveEnd(event, context, local);
        return true;
    }
    if (meditSamePosition(event->getStart(), local)) return false;
    if (sizing)
        preparer->sizeStart(event, context, local);
    else
        preparer->moveStart(event, context, local);
    return true;
}

bool MEditMethods::canSplit(const MEvent* event) const {
    if (!event) return false;
    return (event->getFlags() & MEvent::kEditsLocked) == 0 && !event->isPointEvent();
}

bool MEditMethods::deletesOverlaps() const { return gMEditDeleteOverlaps && *gMEditDeleteOverlaps; }

double MEditMethods::getEventLength(const MContext* context, const MEvent* event) const {
    if (!event) return 0.0;
    return context ? context->eventLengthInContext(event) : event->getLength();
}

bool MEditMethods::isSelectedThroughTrack(MEvent* /*track*/, MEvent* /*event*/, MContext* /*context*/) {
    return false;
}

bool MEditMethods::auxRangeEdit(MCommandPreparer* /*preparer*/, MContext* /*context*/, double /*start*/,
                                double /*length*/, std::int32_t /*operation*/, bool /*testOnly*/) {
    return false;
}

bool MEditMethods::automationRangeEdit(MCommandPreparer* /*preparer*/, MContext* /*context*/,
                                       double /*start*/, double /*length*/, std::int32_t /*operation*/,
                                       bool /*testOnly*/, MAccessor* accessor) {
    // Taken over like every range edit's accessor.
    if (accessor) accessor->releaseCount();
    return false;
}

bool MEditMethods::cropToRange(MCommandPreparer* preparer, MContext* context, double start,
                               double length, bool testOnly, MAccessor* accessor) {
    CmRef<MAccessor> walk = meditRangeWalk(context, accessor);
    if (length <= 0.0 || !context || !walk || (!testOnly && !preparer)) return false;
    const double end = start + length;
    const double localStart = context->globalToLocal(start);
    const double localEnd = context->globalToLocal(end);
    bool cropped = false;
    while (MEvent* event = walk->next()) {
        const double eventStart = context->eventStart(event);
        if (eventStart >= end) break;
        if (event->isSizeLocked()) continue;
        const double eventEnd = context->eventEnd(event);
        const bool crossesStart = eventStart < start && eventEnd > start;
        const bool crossesEnd = eventStart < end && eventEnd > end;
        if (!crossesStart && !crossesEnd) continue;
        if (testOnly) return true;
        if (crossesStart) preparer->sizeStart(event, context, localStart);
        // The end is measured from the start the sizing above gives.
        if (crossesEnd)
            preparer->sizeEnd(event, context, localEnd,
                              crossesStart ? std::optional<double>(start) : std::nullopt);
        cropped = true;
    }
    return cropped;
}

bool MEditMethods::cropEvent(MCommandPreparer* preparer, bool atStart, MEvent* event,
                             MContext* context, double position, bool testOnly) {
    if (!event || !context || (!testOnly && !preparer)) return false;
    const double eventStart = context->eventStart(event);
    const double eventEnd = context->eventEnd(event);
    // A position outside the event would turn its length negative.
    if (!(position > eventStart && position < eventEnd)) return false;
    if (testOnly) return true;
    if (atStart)
        preparer->sizeStart(event, context, context->globalToLocal(position));
    else
        preparer->sizeEnd(event, context, context->globalToLocal(position));
    return true;
}

bool MEditMethods::glue(MCommandPreparer* preparer, const CmContainer& events, MContext* context) {
    if (!preparer || !context || events.getCount() < 2 || meditTrackIsLocked(context)) return false;
    std::unique_ptr<CmIterator> it = events.newIterator();
    CmObject* firstObject = it->next();
    if (!firstObject || !firstObject->isA("MEvent")) return false;
    auto* first = static_cast<MEvent*>(firstObject);
    CmArray used(0, 10);  // borrowed: the events that went into the result
    used.add(first);
    CmRef<MEvent> result;
    MEvent* gluing = first;
    while (!it->isDone()) {
        CmObject* nextObject = it->next();
        if (!nextObject || !nextObject->isA("MEvent")) break;
        auto* next = static_cast<MEvent*>(nextObject);
        MEvent* joined = gluing->glue(context, next);
        if (!joined) break;
        result.reset(joined);
        gluing = joined;
        used.add(next);
    }
    if (!result) return false;
    auto* replace = new MReplaceCommand(context->getNode(), first, result.detach());
    for (std::int32_t i = 1; i < used.getCount(); ++i) replace->addOldEvent(static_cast<MEvent*>(used.at(i)));
    preparer->addCommand(replace);
    return true;
}

MCommand* MEditMethods::makeTransposeCommand(MEvent* /*event*/, MDataNode* /*node*/, std::int16_t /*value*/,
                                             bool& /*refused*/) {
    return nullptr;
}

bool MEditMethods::setRootKey(MCommandPreparer* /*preparer*/, MContext* /*context*/, MEvent* /*event*/,
                              std::int16_t /*key*/) {
    return false;
}

void MEditMethods::contentAssigned(MEvent* /*track*/, CmObject* /*content*/, MContext* /*context*/) {}

bool MEditMethods::makeNodeUnique(MCommandPreparer* preparer, MContext* context, MEvent* event) {
    MDataNode* node = event ? event->getNode() : nullptr;
    if (!preparer || !node) return false;
    CmObject* cloned = node->clone();
    if (!cloned) return false;
    if (!cloned->isA("MDataNode")) {
        cloned->releaseCount();
        return false;
    }
    CmRef<MDataNode> own(static_cast<MDataNode*>(cloned));
    MDataNode* container = context ? context->getNode() : event->getContainerNode();
    preparer->addCommand(new MSetNodeCommand(event, container, own.get()));
    return true;
}

bool MEditMethods::canMakeNodeUnique(MEvent* event) {
    return event && event->isEditable() && event->getNode() &&
           (event->getFlags() & MEvent::kEditsLocked) == 0;
}

bool MEditMethods::isForeignSharedPart(MEvent* event, MContext* context) {
    if (!event || !context || !event->isPart() || !meditNodeIsShared(event)) return false;
    const MDataNode* trackNode = context->getTrackNode();
    return trackNode && event->getNode()->getDomain().getType() != trackNode->getDomain().getType();
}

bool MEditMethods::isSelectedViaFolder(MEvent* event, MContext* context) {
    MEvent* start = context ? context->getTrack() : nullptr;
    if (!start || !start->isA("MTrackEvent")) return false;
    auto* track = static_cast<MTrackEvent*>(start);
    // Bounded: a broken file can make a folder hold itself.
    for (std::int32_t depth = 0; track && depth < MGroupEvent::kMaxTrackDepth; ++depth) {
        MEditMethods* methods = track->getEditMethods();
        if (methods && methods->isSelectedThroughTrack(track, event, context)) return true;
        track = meditEnclosingTrack(track);
    }
    return false;
}

void MEditMethods::bindDeleteOverlaps(const bool* flag) noexcept { gMEditDeleteOverlaps = flag; }

void MEditMethods::bindPartNameToTrack(const bool* flag) noexcept { gMEditPartNameToTrack = flag; }

void MEditMethods::bindAutomationFollowsEvents(bool* flag) noexcept { gMEditAutomationFollows = flag; }

bool MEditMethods::isPartNameToTrack() noexcept { return gMEditPartNameToTrack && *gMEditPartNameToTrack; }

bool MEditMethods::isAutomationFollowingEvents() noexcept {
    return gMEditAutomationFollows && *gMEditAutomationFollows;
}

void MEditMethods::setAutomationFollowingEvents(bool on) noexcept {
    if (gMEditAutomationFollows) *gMEditAutomationFollows = on;
}

MTransferTrack* MEditMethods::copyRange(MContext* context, double start, double length,
                                        std::uint32_t flags, std::int32_t mode,
                                        MTransferGroupMap* groupMap) {
    MDataNode* node = context ? context->getNode() : nullptr;
    if (!node) return nullptr;
    const double end = start + length;
    const double localStart = context->globalToLocal(start);
    const double localEnd = context->globalToLocal(end);
    const bool whollyInside = (flags & kCopyWhollyInside) != 0;

    // Borrowed candidates; the copies' references are ours until handed on.
    CmArray candidates(0, 10);
    {
        CmRef<MAccessor> walk(node->createAccessor(MAccessor::kRead));
        if (!walk) return nullptr;
        while (MEvent* event = walk->next()) {
            const double eventStart = event->getStart();
            if (eventStart > localEnd) break;
            if (event->isTemporary()) continue;
            if ((flags & kCopyUnlocked) != 0 ? event->isPositionLocked() : !event->canCopy()) continue;
            bool taken;
            if (event->isPointEvent()) {
                taken = localStart <= eventStart && eventStart <= localEnd;
            } else {
                const double eventEnd = context->eventLocalEnd(event);
                taken = whollyInside ? (localStart <= eventStart && eventEnd <= localEnd)
                                     : (eventStart < localEnd && eventEnd > localStart);
            }
            if (taken) candidates.add(event);
        }
    }
    CmArray copies(0, 10);
    if (!copyEvents(context->getRoot(), candidates, copies, mode)) return nullptr;

    CmRef<MTransferTrack> transfer;
    const bool splitting = (flags & kCopySplitBorders) != 0;
    for (std::int32_t i = 0; i < candidates.getCount(); ++i) {
        auto* candidate = static_cast<MEvent*>(candidates.at(i));
        CmRef<MEvent> copy(static_cast<MEvent*>(copies.at(i)));
        if (!transfer) transfer.reset(new MTransferTrack(context, 0, (flags & kCopyNoTemplate) == 0));
        if (!whollyInside && !copy->isPointEvent()) {
            if (context->eventStart(copy.get()) < start) meditCutBefore(*context, copy, start, splitting);
            if (context->eventEnd(copy.get()) > end) meditCutAfter(*context, copy, end, splitting);
        }
        MVirtualGroupEvent* group = nullptr;
        if (groupMap && (candidate->getFlags() & MEvent::kGroupMember) != 0)
            group = groupMap->getMatchingGroupFor(context->getRoot(), candidate);
        copy->setStart(copy->getStart() - localStart);
        if ((flags & kCopyUnlocked) == 0)
            copy->setLockFlags(copy->getFlags() & MEvent::kLockMask & ~MEvent::kPositionLocked);
        MEvent* added = copy.detach();
        if (!transfer->addEvent(added)) {
            added->releaseCount();
            continue;
        }
        if (group && group->getNode()) group->getNode()->addEvent(added);
    }

    // The automation of the track itself comes along, each lane as a transfer of its own.
    MEvent* trackEvent = context->getTrack();
    if (trackEvent && context->getEvent() == trackEvent && trackEvent->isA("MTrackEvent")) {
        auto* track = static_cast<MTrackEvent*>(trackEvent);
        // Gathered first: each lane's copy takes the data lock again.
        CmArray lanes(0, 10);  // borrowed
        if (track->getAutomationNode()) {
            CmRef<MAccessor> walk(track->newAutomationAccessor(MAccessor::kRead));
            while (MEvent* lane = walk ? walk->next() : nullptr) {
                MDataNode* laneNode = lane->getNode();
                if (lane->isTrack() && laneNode && laneNode->getEventCount() > 0) lanes.add(lane);
            }
        }
        for (std::int32_t i = 0; i < lanes.getCount(); ++i) {
            auto* lane = static_cast<MEvent*>(lanes.at(i));
            CmRef<MContext> laneContext(new MContext(*context, lane));
            MEditMethods* methods = lane->getEditMethods();
            MTransferTrack* laneTransfer =
                methods ? methods->copyRange(laneContext.get(), start, length, flags, mode, groupMap) : nullptr;
            if (!laneTransfer) continue;
            if (!transfer) transfer.reset(new MTransferTrack(context, 0, (flags & kCopyNoTemplate) == 0));
            // No parameter objects exist for lanes yet: the lane is found again by its name.
            transfer->addAutomation(new MTransferAutoTrack(laneTransfer, 0, lane->getName()));
        }
    }
    return transfer.detach();
}

bool MEditMethods::pasteRange(MCommandPreparer* preparer, MContext* context, CmObject* source,
                              const MRange* range, std::uint32_t flags, std::int32_t mode,
                              MTransferGroupMap* groupMap) {
    if (!preparer || !context || !source || !range || !context->getNode()) return false;
    if (meditTrackIsLocked(context)) return false;
    const MRange& seconds = range[1];
    const bool insertingTime = (flags & kPasteInsertTime) != 0;
    const bool removingOverlaps = (flags & kPasteKeepOverlaps) == 0 && deletesOverlaps();
    const bool numbering = (flags & kPasteInsertOption) == 0;

    if ((flags & kPasteOnlyAutomation) == 0 && source->isA("MEvent")) {
        auto* event = static_cast<MEvent*>(source);
        placeEvent(context, event, seconds.start);
        if ((flags & kPasteSelect) != 0) event->setSelected(true);
        // The caller keeps its reference: the preparer takes one of its own.
        event->addRefCount();
        preparer->insertEvent(event, context, numbering);
        if (removingOverlaps) meditAddOverlapRemoval(preparer, context, event, nullptr);
        if (insertingTime) insertTime(preparer, context, range, false, true, nullptr, nullptr);
        return true;
    }
    if (!source->isA("MTransferTrack")) return false;
    auto* transfer = static_cast<MTransferTrack*>(source);

    if ((flags & kPasteOnlyAutomation) == 0) {
        const TTimeDomain& transferDomain = transfer->getDomain();
        const bool musical = transferDomain.isMusical();
        const TTimeDomain secondsDomain;
        const double rangeStart =
            musical ? range[0].start : TTimeDomain::convert(secondsDomain, transferDomain, seconds.start);
        const double rangeEnd =
            musical ? range[0].end : TTimeDomain::convert(secondsDomain, transferDomain, seconds.end);

        CmArray sources(0, 10);  // borrowed
        for (CmIDLink* link = transfer->getEvents().getHead(); link; link = link->getNextLink()) {
            auto* event = static_cast<MEvent*>(link);
            if (event->getStart() + rangeStart > rangeEnd) continue;
            if (!acceptsEvent(event, context)) continue;
            sources.add(event);
        }
        CmArray copies(0, 10);  // the copies' references are ours until handed on
        if (!copyEvents(context->getRoot(), sources, copies, mode)) return false;
        if (insertingTime) insertTime(preparer, context, range, false, true, nullptr, nullptr);

        const double pastePosition = context->globalToLocal(seconds.start);
        if (transferDomain.getType() != context->getDomain().getType() &&
            !meditConvertCopies(*context, copies, groupMap, seconds.start, pastePosition)) {
            meditReleaseCopies(copies);
            return false;
        }
        MRoot* root = context->getRoot();
        MTransferMatrix* matrix = groupMap ? groupMap->getMatrix() : nullptr;
        MRemoveOverlapsPostCommand* overlaps = nullptr;  // the one overlap removal of this paste (borrowed)
        for (std::int32_t i = 0; i < copies.getCount(); ++i) {
            auto* copy = static_cast<MEvent*>(copies.at(i));
            auto* original = static_cast<MEvent*>(sources.at(i));
            copy->setStart(copy->getStart() + pastePosition);
            MVirtualGroupEvent* group = nullptr;
            if (matrix && root && (original->getFlags() & MEvent::kGroupMember) != 0) {
                if (MVirtualGroupEvent* copied = matrix->findVirtualGroup(original)) {
                    group = groupMap->findMatchingGroup(copied);
                    if (!group) {
                        group = root->createVirtualGroup(copied->getName());
                        if (group) groupMap->addPair(copied, group);
                    }
                }
            }
            if (!copy->isPointEvent() && context->eventEnd(copy) > seconds.end)
                context->setEventEnd(copy, seconds.end);
            prepareEvent(context, copy);
            preparer->insertEvent(copy, context, numbering);
            if (removingOverlaps) overlaps = meditAddOverlapRemoval(preparer, context, copy, overlaps);
            if ((flags & kPasteSelect) != 0) copy->setSelected(true);
            if (group && group->getNode()) preparer->insertEventDirect(copy, group->getNode());
        }
    }

    MEvent* trackEvent = context->getTrack();
    if ((flags & kPasteNoAutomation) == 0 && trackEvent && context->getEvent() == trackEvent &&
        trackEvent->isA("MTrackEvent")) {
        auto* track = static_cast<MTrackEvent*>(trackEvent);
        for (CmILink* link = transfer->getAutomation().getHead(); link; link = link->getNextLink()) {
            auto* lane = static_cast<MTransferAutoTrack*>(link);
            // Lanes are only found: there is no automation track kind to make one yet.
            MEvent* target = meditFindAutomationTrack(track, lane->getParameterName().c_str());
            if (!target || !lane->getTransfer()) continue;
            CmRef<MContext> laneContext(new MContext(*context, target));
            MEditMethods* methods = target->getEditMethods();
            // A lane's own events are what "only automation" asks for.
            if (methods)
                methods->pasteRange(preparer, laneContext.get(), lane->getTransfer(), range,
                                    flags & ~kPasteOnlyAutomation, mode, groupMap);
        }
    }
    return true;
}
