#include "vizo/source/project/meditcontext.h"

#include "frame/source/base/cmlinkedlist.h"
#include "vizo/source/project/mdatanode.h"
#include "vizo/source/project/meditmethods.h"
#include "vizo/source/project/mevent.h"
#include "vizo/source/project/mroot.h"

CM_DEFINE_CLASS(MEditContext, MContext);

namespace {

// The parent of a context derived without a source.
const MContext& meditEmptyParent() {
    static const MContext empty;
    return empty;
}

// Whether the object is the tempo track the musical tracks of the context name.
bool meditIsTempoTrack(CmObject* object, Krelthorn::ITempoTrack* tempo) {
    if (!object || !tempo) return false;
    void* found = nullptr;
    if (object->queryInterface(Krelthorn::ITempoTrack::iid, &found) != Krelthorn::kResultOk || !found)
        return false;
    auto* track = static_cast<Krelthorn::ITempoTrack*>(found);
    track->release();
    return track == tempo;
}

}  // namespace

CmLinkedList& MEditContext::liveList() {
    // Lists without owning: a context is in it from construction to destruction.
    static CmLinkedList contexts;
    return contexts;
}

MEditContext::MEditContext() { liveList().append(this); }

MEditContext::MEditContext(MEditContext* sourceContext, MEvent* childEvent)
    : MContext(sourceContext ? static_cast<const MContext&>(*sourceContext) : meditEmptyParent(),
               childEvent),
      source(sourceContext) {
    if (source) source->addRefCount();
    cachedOffset = childEvent ? childEvent->getOffset() : 0.0;
    liveList().append(this);
}

MEditContext::MEditContext(const MEditContext& other)
    : MContext(other), Krelthorn::IProjectContext(), options(other.options), source(other.source) {
    if (source) source->addRefCount();
    const MEvent* own = getContextEvent();
    cachedOffset = own ? own->getOffset() : 0.0;
    liveList().append(this);
}

MEditContext::MEditContext(MRoot* rootEvent, MEvent* directEvent) {
    setPathRoot(rootEvent);
    attach(nullptr, directEvent, nullptr);
    cachedOffset = directEvent ? directEvent->getOffset() : 0.0;
    liveList().append(this);
}

MEditContext::MEditContext(MRoot* rootEvent) : MContext(rootEvent) { liveList().append(this); }

MEditContext::~MEditContext() {
    if (source) source->releaseCount();
    source = nullptr;
    liveList().remove(this);
}

Krelthorn::tresult MEditContext::queryInterface(const Krelthorn::TUID iid, void** obj) {
    if (!obj) return Krelthorn::kInvalidArgument;
    if (Krelthorn::uidEquals(iid, Krelthorn::IProjectContext::iid)) {
        addRefCount();
        *obj = static_cast<Krelthorn::IProjectContext*>(this);
        return Krelthorn::kResultOk;
    }
    return MContext::queryInterface(iid, obj);
}

// --- strategy forwarding ---

bool MEditContext::accepts(MEvent* candidate) {
    MEditMethods* methods = getTimeDomainProvider();
    return methods && methods->acceptsEvent(candidate, this);
}

MEvent* MEditContext::placeEvent(MEvent* placed, double position) {
    MEditMethods* methods = getTimeDomainProvider();
    return methods ? methods->placeEvent(this, placed, position) : nullptr;
}

MEvent* MEditContext::createEvent(std::uint8_t kind) {
    MEditMethods* methods = getTimeDomainProvider();
    return methods ? methods->createEvent(this, kind) : nullptr;
}

bool MEditContext::copyEvents(const CmContainer& sourceEvents, CmContainer& target, std::int32_t mode) {
    MEditMethods* methods = getTimeDomainProvider();
    return methods && methods->copyEvents(getRoot(), sourceEvents, target, mode);
}

// --- keeping valid ---

void MEditContext::resolve(MEvent* pathEvent) {
    // The event must outlive clearing the path that holds it.
    CmRef<MEvent> keep = CmRef<MEvent>::share(pathEvent);
    MRoot* rootEvent = getRoot();
    const bool keptFlag = getFlag();
    const std::intptr_t keptValue = getUserValue();
    clearPath();
    if (source) {
        copyPathFrom(*source);
        attach(source, pathEvent, nullptr);
    } else {
        setPathRoot(rootEvent);
        attach(nullptr, pathEvent, nullptr);
    }
    setFlag(keptFlag);
    setUserValue(keptValue);
}

void MEditContext::refresh() {
    MEvent* own = getContextEvent();
    resolve(own);
    cachedOffset = own ? own->getOffset() : 0.0;
}

void MEditContext::update(CmObject* changedObject, std::int32_t message) {
    MContext::update(changedObject, message);
    MRoot* rootEvent = getRoot();
    MEvent* own = getContextEvent();
    if (!own) return;
    CmObject* rootObject = rootEvent;

    // 1. The source's event left the node this context's event lies in (a part was
    // replaced by another that shares its content): follow an editor context of one of
    // the node's referrers.
    if (rootObject && changedObject == rootObject && source && source->getNode() &&
        (source->getNode()->getChangeFlags() & MDataNode::kChangeEvents) != 0) {
        MDataNode* container = own->getContainerNode();
        if (container && !own->refusesInterfaceEdits() &&
            !container->getReferrers().contains(source->getContextEvent())) {
            MEditContext* found = nullptr;
            CmLinkedList candidates;
            for (std::unique_ptr<CmIterator> it = container->getReferrers().newIterator();
                 !found && !it->isDone(); it->next()) {
                candidates.removeAll();
                contextsOfEvent(static_cast<MEvent*>(it->current()), candidates);
                for (std::unique_ptr<CmIterator> c = candidates.newIterator(); !c->isDone(); c->next()) {
                    if (c->current() != this) {
                        found = static_cast<MEditContext*>(c->current());
                        break;
                    }
                }
            }
            if (found) {
                found->addRefCount();
                source->releaseCount();
                source = found;
                resolve(own);
                changed();
                return;
            }
        }
    }

    // 2. and 3.
    MDataNode* compared = own == rootObject ? getNode() : own->getNode();
    Krelthorn::ITempoTrack* tempo = nullptr;
    Krelthorn::ISignatureTrack* signature = nullptr;
    rootTracks(tempo, signature);
    const bool tempoChanged = meditIsTempoTrack(changedObject, tempo);
    bool rebuild = tempoChanged;
    if (!rebuild && rootObject && changedObject == rootObject) {
        rebuild = !source || (compared && !compared->getDomain().isSameAs(getDomain())) ||
                  anyNodeModified(source);
    }
    if (rebuild) {
        const TTime oldOrigin = getOrigin();
        const TTime oldEnd = getEnd();
        const Krelthorn::int32 oldType = getDomain().getType();
        resolve(own);
        const double offset = own->getOffset();
        const bool originMoved = oldOrigin.getDomain().getType() != getOrigin().getDomain().getType() ||
                                 oldOrigin.getValue() != getOrigin().getValue();
        const bool endMoved = oldEnd.getDomain().getType() != getEnd().getDomain().getType() ||
                              oldEnd.getValue() != getEnd().getValue();
        const bool notify = originMoved || offset != cachedOffset || tempoChanged ||
                            oldType != getDomain().getType() ||
                            ((options & kIgnoreEndChanges) == 0 && endMoved);
        cachedOffset = offset;
        if (notify) changed();
        return;
    }

    // 4.
    if (own->getOffset() != cachedOffset) {
        cachedOffset = own->getOffset();
        changed();
    }
}

// --- the program-wide list ---

bool MEditContext::contextsOfEvent(const MEvent* wanted, CmContainer& list) {
    for (std::unique_ptr<CmIterator> it = liveList().newIterator(); !it->isDone(); it->next()) {
        auto* context = static_cast<MEditContext*>(it->current());
        if (wanted && context->getContextEvent() == wanted) list.add(context);
    }
    return !list.isEmpty();
}

void MEditContext::contextsOfRoot(const MRoot* wanted, CmContainer& list) {
    for (std::unique_ptr<CmIterator> it = liveList().newIterator(); !it->isDone(); it->next()) {
        auto* context = static_cast<MEditContext*>(it->current());
        if (wanted && context->getRoot() == wanted) list.add(context);
    }
}

MEditContext* MEditContext::findContextOfNode(const MDataNode* wanted) {
    if (!wanted) return nullptr;
    for (std::unique_ptr<CmIterator> it = liveList().newIterator(); !it->isDone(); it->next()) {
        auto* context = static_cast<MEditContext*>(it->current());
        if (context->getNode() == wanted) return context;
    }
    return nullptr;
}

bool MEditContext::anyNodeModified(const MEditContext* context) {
    // A chain of sources is finite: each context holds its source, never the reverse.
    for (const MEditContext* c = context; c; c = c->source) {
        double start = 0.0;
        double end = 0.0;
        if (const MDataNode* n = c->getNode(); n && n->getExtent(start, end)) return true;
    }
    return false;
}

std::int32_t MEditContext::liveCount() { return liveList().getCount(); }

// --- Krelthorn::IProjectContext ---

Krelthorn::IProjectContext* MEditContext::createChildContext(Krelthorn::FUnknown* object) {
    CmObject* found = objectFromUnknown(object, "MEvent");
    if (!found) return nullptr;
    auto* child = static_cast<MEvent*>(found);
    if (!child->getNode()) return nullptr;
    return static_cast<Krelthorn::IProjectContext*>(new MEditContext(this, child));
}

Krelthorn::IProjectContext* MEditContext::getSourceContext() {
    return source ? static_cast<Krelthorn::IProjectContext*>(source) : nullptr;
}

Krelthorn::IProjectObject2* MEditContext::getEvent() {
    MEvent* own = getContextEvent();
    return own ? static_cast<Krelthorn::IProjectObject2*>(own) : nullptr;
}
