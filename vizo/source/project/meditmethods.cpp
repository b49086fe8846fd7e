#include "vizo/source/project/meditmethods.h"

#include <memory>

#include "frame/source/base/cmcontainer.h"
#include "vizo/source/project/mcontext.h"
#include "vizo/source/project/mdatanode.h"
#include "vizo/source/project/mevent.h"

namespace {

// Bound by the editors' preference registration; unbound reads false.
const bool* gMEditDeleteOverlaps = nullptr;
const bool* gMEditPartNameToTrack = nullptr;
bool* gMEditAutomationFollows = nullptr;

bool meditNodeIsShared(const MEvent* event) {
    const MDataNode* node = event->getNode();
    return node && node->getReferrers().getCount() > 1;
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
