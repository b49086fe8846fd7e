#include "vizo/source/project/mcontext.h"

#include <algorithm>

#include "vizo/source/project/mdatanode.h"
#include "vizo/source/project/meditmethods.h"
#include "vizo/source/project/mevent.h"
#include "vizo/source/project/mroot.h"
#include "vizo/source/project/mtrack.h"
#include "vizo/source/project/mtrackevent.h"

CM_DEFINE_CLASS(MContext, CmObject);

namespace {

// Global time: the program-wide seconds domain.
const TTimeDomain& mcontextSeconds() {
    static const TTimeDomain seconds;
    return seconds;
}

double mcontextToSeconds(const TTimeDomain& from, double value) {
    return TTimeDomain::convert(from, mcontextSeconds(), value);
}

double mcontextFromSeconds(const TTimeDomain& to, double value) {
    return TTimeDomain::convert(mcontextSeconds(), to, value);
}

// A hostile or broken tree could nest (or loop) without end; createForNode stops here.
constexpr int kMContextMaxDepth = MDataNode::kMaxUseDepth;

MContext* mcontextForNode(MDataNode* node, int depth) {
    if (!node || depth > kMContextMaxDepth) return nullptr;
    MEvent* referrer = node->getPrimaryReferrer();
    if (!referrer) return nullptr;
    if (referrer->isA("MRoot")) {
        // The root's own context in its node's domain. Seen through the root's context
        // the root's start would count twice (once in the origin, once as its start).
        return new MContext(static_cast<MRoot*>(referrer), node);
    }
    MContext* parent = mcontextForNode(referrer->getContainerNode(), depth + 1);
    if (!parent) return nullptr;
    auto* context = new MContext(*parent, referrer);
    parent->releaseCount();
    return context;
}

}  // namespace

MContext::MContext(MRoot* rootEvent) {
    root = rootEvent;
    attach(nullptr, rootEvent, nullptr);
}

MContext::MContext(MRoot* rootEvent, MDataNode* rootNode) {
    root = rootEvent;
    attach(nullptr, rootEvent, rootNode);
}

MContext::MContext(const MContext& parent, MEvent* childEvent) : CmObject() {
    copyPathFrom(parent);
    attach(&parent, childEvent, nullptr);
}

MContext::MContext(const MContext& other) : CmObject(other) {
    copyPathFrom(other);
    event = other.event;
    if (event) event->addRefCount();
    node = other.node;
}

MContext::~MContext() {
    if (event) event->releaseCount();
}

MContext* MContext::createForNode(MDataNode* dataNode) { return mcontextForNode(dataNode, 0); }

void MContext::copyPathFrom(const MContext& other) {
    flag = other.flag;
    userValue = other.userValue;
    root = other.root;
    track = other.track;
    trackModel = other.trackModel;
    trackNode = other.trackNode;
    part = other.part;
    domain = other.domain;
    origin = other.origin;
    end = other.end;
    trackDelay = other.trackDelay;
}

void MContext::clearPath() {
    if (event) event->releaseCount();
    event = nullptr;
    node = nullptr;
    track = nullptr;
    trackModel = nullptr;
    trackNode = nullptr;
    part = nullptr;
    domain = TTimeDomain();
    origin = TTime();
    end = TTime();
    trackDelay = 0.0;
}

double MContext::setOrigin(const TTime& time) { return origin.assignConverted(time); }

double MContext::setEnd(const TTime& time) { return end.assignConverted(time); }

void MContext::setDomain(const TTimeDomain& newDomain) {
    if (domain.isSameAs(newDomain)) return;
    origin.setDomain(newDomain);
    end.setDomain(newDomain);
    domain = newDomain;
}

void MContext::notifyTrackPart(bool /*first*/, bool /*second*/) {
    // Only MIDI and instrument records take the part; the plain record ignores it and
    // those kinds do not exist yet, so there is nobody to tell.
}

void MContext::attach(const MContext* parent, MEvent* newEvent, MDataNode* newNode) {
    if (newEvent) newEvent->addRefCount();
    if (event) event->releaseCount();
    event = newEvent;
    node = newNode ? newNode : (newEvent ? newEvent->getNode() : nullptr);

    if ((parent || newNode) && node && !domain.isSameAs(node->getDomain())) setDomain(node->getDomain());
    if (!event) return;

    if (event->isTrack()) {
        track = event;
        trackNode = event->getNode();
        // Other kinds may answer isTrack (test events do) without being a track event.
        if (event->isA("MTrackEvent")) {
            auto* trackEvent = static_cast<MTrackEvent*>(event);
            trackModel = trackEvent->getTrackRecord();
            trackDelay += trackEvent->totalDelay();
        }
    } else if (event->isPart()) {
        part = event;
    }

    if (parent) {
        origin = TTime(domain, mcontextFromSeconds(domain, parent->eventContentStart(event)));
        end = TTime(domain, mcontextFromSeconds(domain, parent->eventEnd(event)));
    } else if (root) {
        const double rootStart = root->getStart();
        origin = TTime(domain, mcontextFromSeconds(domain, rootStart));
        end = TTime(domain, mcontextFromSeconds(domain, rootStart + root->getLength()));
    }
}

// --- conversions ---

void MContext::rootTracks(Krelthorn::ITempoTrack*& tempo, Krelthorn::ISignatureTrack*& signature) const {
    tempo = nullptr;
    signature = nullptr;
    // The root's track list follows the project's tempo and signature tracks when it
    // counts musically; the context's own musical domain does as well.
    const MDataNode* rootNode = root ? root->getNode() : nullptr;
    if (rootNode && rootNode->getDomain().isMusical()) {
        tempo = rootNode->getDomain().getTempoTrack();
        signature = rootNode->getDomain().getSignatureTrack();
    } else if (domain.isMusical()) {
        tempo = domain.getTempoTrack();
        signature = domain.getSignatureTrack();
    }
    // Otherwise the root's own tracks: a project counting in seconds still has a tempo.
    if (!tempo && !signature && root) {
        tempo = root->getTempoTrackInterface();
        signature = root->getSignatureTrackInterface();
    }
}

TTimeDomain MContext::musicalDomain() const {
    Krelthorn::ITempoTrack* tempo = nullptr;
    Krelthorn::ISignatureTrack* signature = nullptr;
    rootTracks(tempo, signature);
    return TTimeDomain(tempo, signature);
}

double MContext::localToGlobal(double local) const {
    return mcontextToSeconds(domain, origin.getValue() + local);
}

double MContext::globalToLocal(double global) const {
    return mcontextFromSeconds(domain, global) - origin.getValue();
}

double MContext::localToTime(double local, TTime& time) const {
    time.setValue(TTimeDomain::convert(domain, time.getDomain(), origin.getValue() + local));
    return time.getValue();
}

double MContext::localToAbsolute(const TTime& local, TTime& out) const {
    const double absolute = local.getValue() + origin.getValueIn(local.getDomain());
    out.setValue(TTimeDomain::convert(local.getDomain(), out.getDomain(), absolute));
    return out.getValue();
}

double MContext::toContextValue(const TTime& absolute, TTime& out) const {
    const double value = absolute.getValueIn(out.getDomain()) - origin.getValueIn(out.getDomain());
    out.setValue(value);
    return value;
}

double MContext::convertLocal(const TTime& a, TTime& b) const {
    if (!a.getDomain().isMusical() && !b.getDomain().isMusical()) {
        b.setValue(a.getValueIn(b.getDomain()));
        return b.getValue();
    }
    localToAbsolute(a, b);
    return toContextValue(b, b);
}

double MContext::localToPpq(double local) const {
    return TTimeDomain::convert(domain, musicalDomain(), origin.getValue() + local);
}

double MContext::ppqToLocal(double ticks) const {
    return TTimeDomain::convert(musicalDomain(), domain, ticks) - origin.getValue();
}

double MContext::secondsToPpq(double seconds) const {
    return TTimeDomain::convert(mcontextSeconds(), musicalDomain(), seconds);
}

double MContext::ppqToSeconds(double ticks) const {
    return TTimeDomain::convert(musicalDomain(), mcontextSeconds(), ticks);
}

// Rules A and B at the global position a. Linear domains convert a ratio alone; in a
// musical one the tempo makes the ratio depend on the position.
double MContext::lengthToGlobalAt(const TTimeDomain& evDomain, double a, double length) const {
    if (length == 0.0) return 0.0;
    if (!evDomain.isMusical()) return mcontextToSeconds(evDomain, length);
    return mcontextToSeconds(evDomain, mcontextFromSeconds(evDomain, a) + length) - a;
}

double MContext::lengthFromGlobalAt(const TTimeDomain& evDomain, double a, double length) const {
    if (length == 0.0) return 0.0;
    if (!evDomain.isMusical()) return mcontextFromSeconds(evDomain, length);
    return mcontextFromSeconds(evDomain, a + length) - mcontextFromSeconds(evDomain, a);
}

double MContext::offsetToGlobalAt(const TTimeDomain& evDomain, double a, double offset) const {
    if (offset == 0.0) return 0.0;
    if (!evDomain.isMusical()) return mcontextToSeconds(evDomain, offset);
    return a - mcontextToSeconds(evDomain, mcontextFromSeconds(evDomain, a) - offset);
}

double MContext::offsetFromGlobalAt(const TTimeDomain& evDomain, double a, double offset) const {
    if (offset == 0.0) return 0.0;
    if (!evDomain.isMusical()) return mcontextFromSeconds(evDomain, offset);
    return mcontextFromSeconds(evDomain, a) - mcontextFromSeconds(evDomain, a - offset);
}

double MContext::eventStart(const MEvent* ev) const { return localToGlobal(ev->getStart()); }

double MContext::eventLength(const MEvent* ev) const { return eventLengthToGlobal(ev, ev->getLength()); }

double MContext::eventEnd(const MEvent* ev) const { return eventStart(ev) + eventLength(ev); }

double MContext::eventOffset(const MEvent* ev) const { return offsetToGlobal(ev, ev->getOffset()); }

double MContext::eventContentStart(const MEvent* ev) const { return eventStart(ev) - eventOffset(ev); }

double MContext::eventLocalEnd(const MEvent* ev) const {
    if (timeDomainOf(ev).isSameAs(domain)) return ev->getStart() + ev->getLength();
    return globalToLocal(eventEnd(ev));
}

double MContext::eventLengthToGlobal(const MEvent* ev, double length) const {
    if (length == 0.0) return 0.0;
    return lengthToGlobalAt(timeDomainOf(ev), eventStart(ev), length);
}

double MContext::eventLengthFromGlobal(const MEvent* ev, double length) const {
    if (length == 0.0) return 0.0;
    return lengthFromGlobalAt(timeDomainOf(ev), eventStart(ev), length);
}

double MContext::offsetToGlobal(const MEvent* ev, double offset) const {
    if (offset == 0.0) return 0.0;
    return offsetToGlobalAt(timeDomainOf(ev), eventStart(ev), offset);
}

double MContext::offsetToEvent(const MEvent* ev, double offset) const {
    if (offset == 0.0) return 0.0;
    return offsetFromGlobalAt(timeDomainOf(ev), eventStart(ev), offset);
}

double MContext::eventPositionAt(const MEvent* ev, double x) const {
    const TTimeDomain evDomain = timeDomainOf(ev);
    if (evDomain.isSameAs(domain)) return localToGlobal(ev->getStart() + x);
    return mcontextToSeconds(evDomain, mcontextFromSeconds(evDomain, eventStart(ev)) + x);
}

double MContext::eventPositionFromGlobal(const MEvent* ev, double t) const {
    const TTimeDomain evDomain = timeDomainOf(ev);
    return mcontextFromSeconds(evDomain, t) - mcontextFromSeconds(evDomain, eventStart(ev));
}

double MContext::contentPositionAt(const MEvent* ev, double x) const {
    const TTimeDomain evDomain = timeDomainOf(ev);
    if (evDomain.isSameAs(domain)) return localToGlobal(ev->getStart() - ev->getOffset() + x);
    return mcontextToSeconds(evDomain, mcontextFromSeconds(evDomain, eventContentStart(ev)) + x);
}

double MContext::contentPositionFromGlobal(const MEvent* ev, double t) const {
    const TTimeDomain evDomain = timeDomainOf(ev);
    return mcontextFromSeconds(evDomain, t) - mcontextFromSeconds(evDomain, eventContentStart(ev));
}

double MContext::eventPositionBeforeEnd(const MEvent* ev, double x) const {
    const TTimeDomain evDomain = timeDomainOf(ev);
    if (evDomain.isSameAs(domain)) return localToGlobal(ev->getStart() + ev->getLength() - x);
    return mcontextToSeconds(evDomain, mcontextFromSeconds(evDomain, eventEnd(ev)) - x);
}

double MContext::eventDistanceToEnd(const MEvent* ev, double t) const {
    const TTimeDomain evDomain = timeDomainOf(ev);
    return mcontextFromSeconds(evDomain, eventEnd(ev)) - mcontextFromSeconds(evDomain, t);
}

double MContext::lengthBeforeEndToGlobal(const MEvent* ev, double x) const {
    const TTimeDomain evDomain = timeDomainOf(ev);
    if (evDomain.isSameAs(domain)) {
        const double localEnd = ev->getStart() + ev->getLength();
        return localToGlobal(localEnd) - localToGlobal(localEnd - x);
    }
    return eventEnd(ev) - eventPositionBeforeEnd(ev, x);
}

double MContext::contextLengthToEvent(const MEvent* ev, double x) const {
    const TTimeDomain evDomain = timeDomainOf(ev);
    if (evDomain.getType() == domain.getType()) return x;
    const double start = localToGlobal(ev->getStart());
    return lengthFromGlobalAt(evDomain, start, localToGlobal(ev->getStart() + x) - start);
}

double MContext::contextOffsetToEvent(const MEvent* ev, double x) const {
    const TTimeDomain evDomain = timeDomainOf(ev);
    if (evDomain.getType() == domain.getType()) return x;
    const double start = localToGlobal(ev->getStart());
    return offsetFromGlobalAt(evDomain, start, start - localToGlobal(ev->getStart() - x));
}

double MContext::eventLengthToContext(const MEvent* ev, double x) const {
    const TTimeDomain evDomain = timeDomainOf(ev);
    if (evDomain.isSameAs(domain)) return x;
    if (!evDomain.isMusical() && !domain.isMusical()) return TTimeDomain::convert(evDomain, domain, x);
    const double start = eventStart(ev);
    return globalToLocal(start + lengthToGlobalAt(evDomain, start, x)) - globalToLocal(start);
}

double MContext::eventLengthInContext(const MEvent* ev) const {
    return eventLengthToContext(ev, ev->getLength());
}

double MContext::eventOffsetInContext(const MEvent* ev) const {
    if (timeDomainOf(ev).isSameAs(domain)) return ev->getOffset();
    return globalToLocal(eventStart(ev)) - globalToLocal(eventContentStart(ev));
}

double MContext::eventOffsetInOwnDomain(const MEvent* ev) const {
    const TTimeDomain evDomain = timeDomainOf(ev);
    return mcontextFromSeconds(evDomain, eventStart(ev)) -
           mcontextFromSeconds(evDomain, eventContentStart(ev));
}

// --- writing ---

void MContext::moveEventStart(MEvent* ev, double globalStart, bool keep) const {
    const double local = globalToLocal(globalStart);
    const double saved = ev->beginMove(local, keep);
    ev->setStart(local);
    if (keep) ev->endMove(saved);
}

void MContext::setEventLength(MEvent* ev, double globalLength) const {
    ev->setLength(eventLengthFromGlobal(ev, globalLength));
}

void MContext::setEventEnd(MEvent* ev, double globalEnd) const {
    setEventLength(ev, globalEnd - eventStart(ev));
}

void MContext::shortenEvent(MEvent* ev, double amount) const {
    setEventLength(ev, std::max(0.0, eventLength(ev) - amount));
}

void MContext::setEventOffset(MEvent* ev, double globalOffset) const {
    ev->setOffset(offsetToEvent(ev, globalOffset));
}

void MContext::sizeEventStart(MEvent* ev, double globalStart) const {
    const double globalEnd = eventEnd(ev);
    const double contentStart = eventContentStart(ev);
    moveEventStart(ev, globalStart, false);
    setEventLength(ev, globalEnd - globalStart);
    setEventOffset(ev, globalStart - contentStart);
}

void MContext::shiftEventStart(MEvent* ev, double amount) const {
    const double start = eventStart(ev);
    const double length = eventLength(ev);
    const double offset = eventOffset(ev);
    moveEventStart(ev, start + amount, false);
    setEventLength(ev, length - amount);
    setEventOffset(ev, offset + amount);
}

bool MContext::eventsOverlap(const MEvent* a, const MEvent* b, double minimum) const {
    const double startA = eventStart(a);
    const double endA = eventEnd(a);
    const double startB = eventStart(b);
    const double endB = eventEnd(b);
    const double overlap =
        (startB <= endA && startA <= endB) ? std::min(endA, endB) - std::max(startA, startB) : -1.0;
    return minimum <= overlap;
}

void MContext::markEventRange(const MEvent* ev, bool changedFlag) const {
    if (node) node->extendExtent(ev->getStart(), eventLocalEnd(ev), changedFlag);
}

MEditMethods* MContext::getTimeDomainProvider() const {
    return event ? event->getEditMethods() : nullptr;
}

TTimeDomain MContext::timeDomainOf(const MEvent* ev) const {
    const MEditMethods* provider = getTimeDomainProvider();
    return provider ? provider->timeDomainFor(this, ev) : domain;
}
