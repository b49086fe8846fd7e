#include "vizo/source/marker/mmarkertrack.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "frame/source/base/cmbitset.h"
#include "frame/source/base/cmcontainer.h"
#include "frame/source/base/fcomponentregistry.h"
#include "frame/source/base/finitializer.h"
#include "frame/source/base/translationtable.h"
#include "frame/source/storage/fbinaryarchive.h"
#include "vizo/source/project/maccessor.h"
#include "vizo/source/project/mcommand.h"
#include "vizo/source/project/mcontext.h"
#include "vizo/source/project/mdomaincommands.h"
#include "vizo/source/project/minsertcommand.h"
#include "vizo/source/project/mlistnode.h"
#include "vizo/source/marker/mmarkerevent.h"
#include "vizo/source/marker/mmarkermethods.h"
#include "vizo/source/project/mmovecommands.h"
#include "vizo/source/project/mroot.h"
#include "vizo/source/project/mtrack.h"
#include "vizo/source/project/mtrackkinds.h"
#include "vizo/source/studio/pstudio.h"

CM_DEFINE_CLASS(MMarkerTrackEvent, MTrackEvent);

namespace {

// The registry's flags word of the "Marker" track class.
constexpr Krelthorn::int32 kMktTrackClassFlags = 0x7FFFFFFF;
constexpr const char* kMktTrackClassCategory = "Track Class";

// The root's tempo and signature tracks as the default track domain asks for them.
class MktRootTracks : public ITrackKindProject {
public:
    explicit MktRootTracks(MRoot* owner) noexcept : root(owner) {}
    Krelthorn::ITempoTrack* getTempoTrack() override { return root->getTempoTrackInterface(); }
    Krelthorn::ISignatureTrack* getSignatureTrack() override {
        return root->getSignatureTrackInterface();
    }

private:
    MRoot* root;
};

// Lets cycle markers through.
class MktRangeFilter : public MEventFilter {
public:
    bool accept(MEvent* event) override { return event && event->isA("MRangeMarkerEvent"); }
};

// A read walk over the track's markers of one kind, taken as a snapshot of borrowed
// pointers so that no lock is held while the caller acts on them.
std::vector<MMarkerEvent*> mktMarkers(MListNode* node, bool cycle) {
    std::vector<MMarkerEvent*> markers;
    if (!node) return markers;
    CmRef<MAccessor> walker(node->createAccessor(MAccessor::kRead));
    if (!walker) return markers;
    MZeroLengthFilter points;
    MktRangeFilter ranges;
    walker->setFilter(cycle ? static_cast<MEventFilter*>(&ranges) : &points);
    walker->first();
    while (MEvent* event = walker->next()) {
        if (event->isA("MMarkerEvent")) markers.push_back(static_cast<MMarkerEvent*>(event));
    }
    return markers;
}

// The smallest positive ID that none of the markers uses. With n = events + 1 there is
// always one in 1..n, whatever IDs the markers carry.
std::int32_t mktNextFree(const std::vector<MMarkerEvent*>& markers, std::int32_t eventCount) {
    const std::int32_t n = eventCount < std::numeric_limits<std::int32_t>::max() - 1
                               ? eventCount + 1
                               : std::numeric_limits<std::int32_t>::max() - 1;
    CmBitSet free(n);
    if (free.size() == n) {
        free.setAll();
        for (const MMarkerEvent* marker : markers) {
            const std::int32_t id = marker->getIdValue();
            if (id > 0 && id - 1 < n) free.clearBit(id - 1);
        }
        const std::int32_t first = free.firstSet();
        if (first >= 0 && first < n) return first + 1;
        return n;
    }
    // No memory for the bit set: the same answer by a plain search.
    for (std::int32_t candidate = 1; candidate < n; ++candidate) {
        bool used = false;
        for (const MMarkerEvent* marker : markers) {
            if (marker->getIdValue() == candidate) {
                used = true;
                break;
            }
        }
        if (!used) return candidate;
    }
    return n;
}

// The translated name of the track class.
const char* mktTranslatedName() {
    static TranslatableText name{MMarkerTrackEvent::kTrackClassName};
    return name.text();
}

// The registry's factory: a marker track for a project root only.
CmObject* mktCreateForRegistry(CmObject* context, FComponentDescription* /*description*/) {
    if (!context || !context->isA("MRoot")) return nullptr;
    auto* track = new MMarkerTrackEvent(static_cast<MRoot*>(context), mktTranslatedName());
    return static_cast<MEvent*>(track);
}

bool mktRegisterTrackClass() {
    registerMarkerTrackClass();
    return true;
}

const FPreInitializer mktPreInitializer(&mktRegisterTrackClass, "MMarkerTrackEvent", 0);

}  // namespace

bool registerMarkerTrackClass() {
    static bool registered = false;
    if (registered) return true;
    registered = FComponentRegistry::getInstance().registerClass(
        kMktTrackClassCategory, MMarkerTrackEvent::kTrackClassName, kMktTrackClassFlags,
        &mktCreateForRegistry);
    return registered;
}

bool MZeroLengthFilter::accept(MEvent* event) { return event && event->isPointEvent(); }

// --- construction ---

MMarkerTrackEvent::MMarkerTrackEvent() {
    setTrackFlagBits(kTrackProjectWide, true);
    setFlagBits(kCopyInhibited, true);
}

MMarkerTrackEvent::MMarkerTrackEvent(MRoot* root, const char* name)
    : MTrackEvent(CmRef<MDataNode>(new MListNode(name, true)).get(),
                  CmRef<MTrack>(new MTrack(root, PDeviceConnection())).get()) {
    if (root) {
        MktRootTracks tracks(root);
        applyDefaultTrackDomain(this, &tracks);
    }
    setTrackFlagBits(kTrackProjectWide, true);
    setFlagBits(kCopyInhibited, true);
}

MMarkerTrackEvent::~MMarkerTrackEvent() = default;

// --- CmObject / FUnknown ---

Krelthorn::tresult MMarkerTrackEvent::queryInterface(const Krelthorn::TUID iid, void** obj) {
    if (!obj) return Krelthorn::kInvalidArgument;
    if (Krelthorn::uidEquals(iid, Krelthorn::IMarkerTrack::iid)) {
        addRefCount();
        *obj = static_cast<Krelthorn::IMarkerTrack*>(this);
        return Krelthorn::kResultOk;
    }
    return MTrackEvent::queryInterface(iid, obj);
}

void MMarkerTrackEvent::update(CmObject* changedObject, std::int32_t message) {
    MDataNode* own = getNode();
    if (own && changedObject == own && message != kCmDestroyed) {
        // The dependents of the track (marker window, rulers) follow its markers.
        changed(message);
        return;
    }
    MTrackEvent::update(changedObject, message);
}

bool MMarkerTrackEvent::readBinary(FBinaryArchive& archive) {
    if (!MTrackEvent::readBinary(archive)) return false;
    // Older projects kept the two locators as events of the marker track; the transport
    // holds them now. At most two are taken out, in list order.
    if (MListNode* node = getMarkerNode()) {
        std::vector<MEvent*> locators;
        {
            CmRef<MAccessor> access(node->createAccessor(MAccessor::kWrite));
            if (access) {
                access->first();
                while (MEvent* event = access->next()) {
                    if (event->isA("MCycleEvent")) {
                        locators.push_back(event);
                        if (static_cast<std::int32_t>(locators.size()) >= kMaxLocatorsRemoved) break;
                    }
                }
                for (MEvent* locator : locators) {
                    // Removing hands the list's reference to us.
                    if (!access->remove(locator)) continue;
                    // The archive releases it when it ends: later references in the same
                    // read still find it.
                    if (!archive.keepReference(locator)) locator->releaseCount();
                }
            }
        }
    }
    return archive.getError() == kArchiveOk;
}

// --- MEvent / MTrackEvent ---

MEvent* MMarkerTrackEvent::copy(Krelthorn::int32 /*mode*/) { return nullptr; }

bool MMarkerTrackEvent::attachTo(MDataNode* container) {
    if (!MTrackEvent::attachTo(container)) return false;
    MListNode* node = getMarkerNode();
    if (!node) return true;
    // Taken as a snapshot: linking moves the transport's locators, which is not done
    // while the walk holds the root's lock.
    std::vector<MCycleEvent*> locators;
    {
        CmRef<MAccessor> walker(node->createAccessor(MAccessor::kRead));
        if (walker) {
            walker->first();
            while (MEvent* event = walker->next()) {
                if (event->isA("MCycleEvent") && !static_cast<MCycleEvent*>(event)->isLinked())
                    locators.push_back(static_cast<MCycleEvent*>(event));
            }
        }
    }
    for (MCycleEvent* locator : locators) locator->attachTo(node);
    return true;
}

bool MMarkerTrackEvent::isKind(const char* kind) {
    if (mEventKindIs(kind, "marker")) return true;
    return MTrackEvent::isKind(kind);
}

bool MMarkerTrackEvent::convertTimeDomain(MContext* context, MMacroCommand* macro,
                                          const TTimeDomain& domain, CmContainer* visited) {
    MListNode* node = getMarkerNode();
    if (!node || node->getDomain().isSameAs(domain)) return true;
    if (!macro) return false;

    // The context that sees the markers in the node's present domain, and the same with
    // the new one.
    const bool contextIsOwn = context && context->getEvent() == this;
    CmRef<MContext> before(!context      ? new MContext
                           : contextIsOwn ? new MContext(*context)
                                          : new MContext(*context, this));
    if (!before->getDomain().isSameAs(node->getDomain())) before->setDomain(node->getDomain());
    CmRef<MContext> after(new MContext(*before));
    after->setDomain(domain);
    if (visited && !visited->contains(node)) visited->add(node);

    std::vector<MEvent*> markers;
    {
        CmRef<MAccessor> access(node->createAccessor(MAccessor::kWrite));
        if (access) {
            access->first();
            while (MEvent* event = access->next()) markers.push_back(event);
        }
    }
    for (MEvent* marker : markers) {
        const double globalStart = before->eventStart(marker);
        const double start = after->globalToLocal(globalStart);
        auto* command = new MSizeCommand(marker, node, start, 0.0, 0.0, false);
        command->setOption(MSizeCommand::kChangeAll, false);
        command->setOption(MSizeCommand::kChangeStart, true);
        if (!marker->isPointEvent()) {
            const double globalLength = before->eventLength(marker);
            const double oldStart = marker->getStart();
            marker->setStart(start);
            const double length = after->eventLengthFromGlobal(marker, globalLength);
            marker->setStart(oldStart);
            auto* sized = new MSizeCommand(marker, node, start, length, 0.0, false);
            sized->setOption(MSizeCommand::kChangeOffset, false);
            command->releaseCount();
            command = sized;
        }
        macro->addCommand(command);
    }
    macro->addCommand(new MNodeDomainCommand(node, domain));
    return true;
}

MEditMethods* MMarkerTrackEvent::getEditMethods() const { return MMarkerTrackEditMethods::instance(); }

// --- Krelthorn::IMarkerTrack ---

Krelthorn::int32 MMarkerTrackEvent::getMarkerCount() {
    MListNode* node = getMarkerNode();
    if (!node) return 0;
    CmRef<MAccessor> walker(node->createAccessor(MAccessor::kRead));
    if (!walker) return 0;
    MZeroLengthFilter points;
    walker->setFilter(&points);
    return walker->count();
}

Krelthorn::int32 MMarkerTrackEvent::getCycleMarkerCount() {
    MListNode* node = getMarkerNode();
    if (!node) return 0;
    CmRef<MAccessor> walker(node->createAccessor(MAccessor::kRead));
    if (!walker) return 0;
    MktRangeFilter ranges;
    walker->setFilter(&ranges);
    return walker->count();
}

Krelthorn::tresult MMarkerTrackEvent::addMarker(double time, Krelthorn::int32 id) {
    MListNode* node = getMarkerNode();
    if (!node || !std::isfinite(time)) return Krelthorn::kResultFalse;
    const double start = toTrackTime(time);
    if (id < 0 || isMarkerIdFree(id)) {
        auto* marker = new MMarkerEvent;
        marker->setId(id < 0 ? nextFreeMarkerId() : id);
        marker->setStart(start);
        // The command holds the marker until the node takes it.
        CmRef<MInsertCommand> command(new MInsertCommand(marker, node));
        command->submit(kInsertMarkerName, getRoot());
        return marker->getContainerNode() == node && !command->holdsEvent()
                   ? Krelthorn::kResultOk
                   : Krelthorn::kResultFalse;
    }
    MMarkerEvent* marker = findMarker(id);
    if (!marker) return Krelthorn::kResultFalse;
    CmRef<MMoveInsideCommand> command(
        new MMoveInsideCommand(marker, node, start, marker->getPriority(), -1));
    command->submit(kMoveEventsName, getRoot());
    return Krelthorn::kResultOk;
}

bool MMarkerTrackEvent::getMarkerPosition(Krelthorn::int32 id, double& time) {
    MMarkerEvent* marker = findMarker(id);
    if (!marker) return false;
    time = toGlobalTime(marker->getStart());
    return true;
}

bool MMarkerTrackEvent::findMarkerPosition(bool backwards, double& time) {
    MListNode* node = getMarkerNode();
    if (!node) return false;
    const double from = toTrackTime(time);
    bool found = false;
    double best = 0.0;
    {
        CmRef<MAccessor> walker(node->createAccessor(MAccessor::kRead));
        if (!walker) return false;
        walker->first();
        while (MEvent* event = walker->next()) {
            const double start = event->getStart();
            const double candidates[2] = {start, start + event->getLength()};
            const int count = event->isPointEvent() ? 1 : 2;
            for (int i = 0; i < count; ++i) {
                const double candidate = candidates[i];
                if (std::fabs(candidate - from) <= kPositionTolerance) continue;
                if (backwards ? candidate < from && (!found || candidate > best)
                              : candidate > from && (!found || candidate < best)) {
                    best = candidate;
                    found = true;
                }
            }
        }
    }
    if (found) time = toGlobalTime(best);
    return found;
}

Krelthorn::tresult MMarkerTrackEvent::addCycleMarker(double start, double end, Krelthorn::int32 id) {
    MListNode* node = getMarkerNode();
    if (!node || !std::isfinite(start) || !std::isfinite(end)) return Krelthorn::kResultFalse;
    const double from = toTrackTime(start);
    const double length = toTrackTime(end) - from;
    if (id < 0 || isCycleMarkerIdFree(id)) {
        auto* marker = new MRangeMarkerEvent;
        marker->setId(id < 0 ? nextFreeCycleMarkerId() : id);
        marker->setStart(from);
        marker->setLength(length);
        CmRef<MInsertCommand> command(new MInsertCommand(marker, node));
        command->submit(kInsertMarkerName, getRoot());
        return marker->getContainerNode() == node && !command->holdsEvent()
                   ? Krelthorn::kResultOk
                   : Krelthorn::kResultFalse;
    }
    MRangeMarkerEvent* marker = findCycleMarkerById(id);
    if (!marker) return Krelthorn::kResultFalse;
    if (marker->getStart() == from && marker->getLength() == length) return Krelthorn::kResultOk;
    CmRef<MSizeCommand> command(new MSizeCommand(marker, node, from, length, 0.0, false));
    command->setOption(MSizeCommand::kChangeOffset, false);
    command->submit(kMoveEventsName, getRoot());
    return Krelthorn::kResultOk;
}

bool MMarkerTrackEvent::getCycleMarker(Krelthorn::int32 id, double& start, double& end) {
    MRangeMarkerEvent* marker = findCycleMarkerById(id);
    if (!marker) return false;
    const double from = marker->getStart();
    start = toGlobalTime(from);
    end = toGlobalTime(from + marker->getLength());
    return true;
}

Krelthorn::IProjectObject* MMarkerTrackEvent::findCycleMarker(double start, double end) {
    const double from = toTrackTime(start);
    const double length = toTrackTime(end) - from;
    for (MMarkerEvent* marker : mktMarkers(getMarkerNode(), true)) {
        if (std::fabs(marker->getStart() - from) <= kCycleTolerance &&
            std::fabs(marker->getLength() - length) <= kCycleTolerance)
            return static_cast<Krelthorn::IProjectObject2*>(marker);
    }
    return nullptr;
}

Krelthorn::tresult MMarkerTrackEvent::openMarkerWindow() {
    // The marker window does not exist yet.
    return Krelthorn::kNotImplemented;
}

// --- ID allocation ---

std::int32_t MMarkerTrackEvent::nextFreeMarkerId() {
    MListNode* node = getMarkerNode();
    if (!node) return 1;
    return mktNextFree(mktMarkers(node, false), node->getEventCount());
}

std::int32_t MMarkerTrackEvent::nextFreeCycleMarkerId() {
    MListNode* node = getMarkerNode();
    if (!node) return 1;
    return mktNextFree(mktMarkers(node, true), node->getEventCount());
}

bool MMarkerTrackEvent::isMarkerIdFree(std::int32_t id) { return findMarker(id) == nullptr; }

bool MMarkerTrackEvent::isCycleMarkerIdFree(std::int32_t id) {
    return findCycleMarkerById(id) == nullptr;
}

MMarkerEvent* MMarkerTrackEvent::findMarker(std::int32_t id) {
    for (MMarkerEvent* marker : mktMarkers(getMarkerNode(), false))
        if (marker->getIdValue() == id) return marker;
    return nullptr;
}

MRangeMarkerEvent* MMarkerTrackEvent::findCycleMarkerById(std::int32_t id) {
    for (MMarkerEvent* marker : mktMarkers(getMarkerNode(), true))
        if (marker->getIdValue() == id) return static_cast<MRangeMarkerEvent*>(marker);
    return nullptr;
}

void MMarkerTrackEvent::makeIdUnique(MMarkerEvent* marker) {
    MListNode* node = getMarkerNode();
    if (!marker || !node) return;
    const bool cycle = !marker->isPointEvent();
    const std::int32_t id = marker->getIdValue();
    bool clash = false;
    for (MMarkerEvent* other : mktMarkers(node, cycle)) {
        if (other != marker && other->getIdValue() == id &&
            cmNameEquals(other->getClassName(), marker->getClassName())) {
            clash = true;
            break;
        }
    }
    if (!clash) return;
    marker->setId(cycle ? nextFreeCycleMarkerId() : nextFreeMarkerId());
}

bool MMarkerTrackEvent::isMarkerAt(double time) {
    MListNode* node = getMarkerNode();
    if (!node) return false;
    MEvent* last = nullptr;
    {
        CmRef<MAccessor> walker(node->createAccessor(MAccessor::kRead));
        if (!walker) return false;
        MZeroLengthFilter points;
        walker->setFilter(&points);
        walker->first();
        while (MEvent* event = walker->next()) {
            if (event->getStart() > time) break;
            last = event;
        }
    }
    return last && last->isA("MMarkerEvent") &&
           std::fabs(last->getStart() - time) <= kPositionTolerance;
}

MListNode* MMarkerTrackEvent::getMarkerNode() const {
    MDataNode* held = getNode();
    return held && held->isA("MListNode") ? static_cast<MListNode*>(held) : nullptr;
}

double MMarkerTrackEvent::toTrackTime(double seconds) const {
    MDataNode* node = getNode();
    if (!node) return seconds;
    return TTimeDomain::convert(TTimeDomain(), node->getDomain(), seconds);
}

double MMarkerTrackEvent::toGlobalTime(double local) const {
    MDataNode* node = getNode();
    if (!node) return local;
    return TTimeDomain::convert(node->getDomain(), TTimeDomain(), local);
}
