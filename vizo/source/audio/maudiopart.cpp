#include "vizo/source/audio/maudiopart.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

#include "frame/source/base/fhostclasses.h"
#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fbinaryarchive.h"
#include "frame/source/storage/fstream.h"
#include "vizo/source/audio/maudioeditmethods.h"
#include "vizo/source/audio/maudioevent.h"
#include "vizo/source/project/mcontext.h"
#include "vizo/source/project/mdatanode.h"

CM_DEFINE_CLASS(MAudioPart, MPartNode);
CM_DEFINE_CLASS(MAudioPartEvent, MPartEvent);

namespace {

Krelthorn::FUnknown* apeCreate() {
    return static_cast<Krelthorn::IAudioPart*>(new MAudioPartEvent);
}

void apeRegister() { registerCreateFunction(Krelthorn::IAudioPart::iid, apeCreate); }

// Queued now, entered into the host class list when the application starts.
const FClassRegistrar apeRegistrar(apeRegister);

// How close two global times count as one when sharing out children at a cut.
constexpr double kApeSplitTolerance = 1e-5;

// Adds a clone of every cell of the source that may be copied (not marked as kept with
// its event) to the target.
void apeCopyAttributes(MEvent& target, const MEvent& source) {
    const CmOrderedArray* cells = source.getAttributeList();
    if (!cells) return;
    for (Krelthorn::int32 i = 0; i < cells->getCount(); ++i) {
        const auto* cell = static_cast<const FIntIDAttribute*>(cells->at(i));
        if (!cell || (cell->getFlags() & FAttributeValue::kMarker2)) continue;
        auto* copied = new FIntIDAttribute(*cell);
        if (!target.makeAttributeList().add(copied)) copied->releaseCount();
    }
}

// The audio event behind a child, or none.
MAudioEvent* apeAudioEvent(MEvent* event) {
    return event && event->isA("MAudioEvent") ? static_cast<MAudioEvent*>(event) : nullptr;
}

// Where each child of the split part went: its copy (left or right group) or its two
// pieces (spanning).
struct ApeSplitPlace {
    MEvent* child = nullptr;
    MEvent* leftPiece = nullptr;   // the copy of a left child, or a spanning child's left piece
    MEvent* rightPiece = nullptr;  // the copy of a right child, or a spanning child's right piece
    bool spanning = false;
};

}  // namespace

// --- MAudioPart ---

MAudioPart::MAudioPart(const MAudioPart& other, MEditMethods* strategy)
    : MPartNode(other.getName().getText()) {
    // MPartNode has no strategy copy of its own: rebuild as a list-node strategy copy.
    MListNode copied(other, strategy);
    setDomain(other.getDomain());
    while (copied.getEventCount() > 0) {
        MEvent* child = copied.getEvent(0);
        child->addRefCount();
        copied.removeEvent(child);
        child->releaseCount();
        addEvent(child);
    }
}

// --- MAudioPartEvent ---

MAudioPartEvent::MAudioPartEvent(const char* name, const TTimeDomain& domain) {
    auto* made = new MAudioPart(name);
    made->setDomain(domain);
    setNode(made);
    made->releaseCount();
}

MAudioPartEvent::MAudioPartEvent(const MAudioPartEvent& other, bool shared)
    : MPartEvent(other), zOrder(other.zOrder) {
    // Copies start in the first lane; only a split keeps the lane.
    MPartEvent::setVertical(0);
    if (shared || !other.getNode()) return;
    auto* source = static_cast<MAudioPart*>(other.getNode());
    CmObject* made = nullptr;
    if (source->isA("MAudioPart"))
        made = new MAudioPart(*source, MAudioPartEditMethods::getAudioPart());
    else
        made = source->clone();
    setNode(static_cast<MDataNode*>(made));
    if (made) made->releaseCount();
}

Krelthorn::tresult MAudioPartEvent::queryInterface(const Krelthorn::TUID iid, void** obj) {
    if (!obj) return Krelthorn::kInvalidArgument;
    if (Krelthorn::uidEquals(iid, Krelthorn::IAudioPart::iid)) {
        addRef();
        *obj = static_cast<Krelthorn::IAudioPart*>(this);
        return Krelthorn::kResultOk;
    }
    return MPartEvent::queryInterface(iid, obj);
}

bool MAudioPartEvent::writeBinary(FBinaryArchive& archive) {
    if (!MPartEvent::writeBinary(archive)) return false;
    FStream* stream = archive.getStream();
    if (!stream || !stream->writeInt32(zOrder)) return archive.failed();
    return archive.getError() == kArchiveOk;
}

bool MAudioPartEvent::readBinary(FBinaryArchive& archive) {
    if (!MPartEvent::readBinary(archive)) return false;
    Krelthorn::int32 value = -1;
    FStream* stream = archive.getStream();
    if (!stream || !stream->readInt32(value)) return archive.failed();
    zOrder = value;
    return archive.getError() == kArchiveOk;
}

bool MAudioPartEvent::storeAttributes(FAttributes& attributes) {
    const bool stored = MPartEvent::storeAttributes(attributes);
    attributes.setInt("Z-Order", zOrder);
    return stored;
}

bool MAudioPartEvent::restoreAttributes(FAttributes& attributes) {
    const bool restored = MPartEvent::restoreAttributes(attributes);
    Krelthorn::int32 value = 0;
    if (attributes.getInt32("Z-Order", value)) zOrder = value;
    return restored;
}

MEvent* MAudioPartEvent::copy(Krelthorn::int32 mode) {
    switch (mode) {
        case 1: {
            MDataNode* own = getNode();
            const TTimeDomain domain = own ? own->getDomain() : getTimeDomain();
            return new MAudioPartEvent(own ? own->getName().getText() : nullptr, domain);
        }
        case 2:
            return new MAudioPartEvent(*this, true);
        default:
            return new MAudioPartEvent(*this, false);
    }
}

MEditMethods* MAudioPartEvent::getEditMethods() const {
    return MAudioPartEditMethods::getAudioPart();
}

bool MAudioPartEvent::isKind(const char* kind) {
    return mEventKindIs(kind, "audio") || MPartEvent::isKind(kind);
}

Krelthorn::tresult MAudioPartEvent::createNode(const char* name, Krelthorn::FUnknown* owner) {
    if (getNode()) return static_cast<Krelthorn::tresult>(0x8000FFFFu);
    CmObject* ownerObject = objectFromUnknown(owner, "MEvent");
    if (!ownerObject) return Krelthorn::kInvalidArgument;
    auto* ownerEvent = static_cast<MEvent*>(ownerObject);
    auto* made = new MAudioPart(name);
    made->setDomain(ownerEvent->getTimeDomain());
    setNode(made);
    made->releaseCount();
    return Krelthorn::kResultOk;
}

MEvent* MAudioPartEvent::getTopEvent(MContext* context, double position) const {
    MDataNode* own = getNode();
    if (!own) return nullptr;
    MEvent* best = nullptr;
    double bestStart = 0.0;
    // Children are held in start order: nothing after the first later start can cover.
    const std::int32_t count = own->getEventCount();
    for (std::int32_t i = 0; i < count; ++i) {
        MEvent* child = own->getEvent(i);
        if (!child) continue;
        const double childStart = context ? context->eventStart(child) : child->getStart();
        if (childStart > position) break;
        const double childEnd =
            context ? context->eventEnd(child) : child->getStart() + child->getLength();
        if (position > childEnd) continue;
        bool better = best == nullptr;
        if (!better) {
            const Krelthorn::int32 lane = child->getVertical();
            const Krelthorn::int32 bestLane = best->getVertical();
            if (lane != bestLane) {
                better = lane > bestLane;
            } else {
                const Krelthorn::int32 priority = child->getPriority();
                const Krelthorn::int32 bestPriority = best->getPriority();
                better = priority != bestPriority ? priority > bestPriority : childStart > bestStart;
            }
        }
        if (better) {
            best = child;
            bestStart = childStart;
        }
    }
    return best;
}

MEvent* MAudioPartEvent::glue(CmObject* contextObject, MEvent* other) {
    if (!other) return nullptr;
    if (other->isTypeOf("MAudioPartEvent")) return MPartEvent::glue(contextObject, other);
    if (!other->isTypeOf("MAudioEvent")) return nullptr;
    if (!contextObject || !contextObject->isA("MContext") || !getNode()) return nullptr;
    auto* context = static_cast<MContext*>(contextObject);

    const double eventStart = context->eventStart(other);
    const double eventEnd = context->eventEnd(other);
    const double partStart = context->eventStart(this);
    const double partEnd = context->eventEnd(this);

    CmRef<MEvent> eventCopy(other->copy(0));
    CmRef<MEvent> partCopy(copy(0));
    if (!eventCopy || !partCopy || !partCopy->getNode()) return nullptr;
    MDataNode* node = partCopy->getNode();
    // Out of the project while it is built, so the edits below take no lock.
    node->setRoot(nullptr);

    if (eventStart < partStart) {
        // A part keeps no offset of its own: moving its start earlier would carry the
        // content along, so every child goes back to its former global place.
        std::vector<std::pair<MEvent*, double>> places;
        {
            const CmRef<MContext> before(new MContext(*context, partCopy.get()));
            const std::int32_t count = node->getEventCount();
            places.reserve(static_cast<std::size_t>(std::max(count, 0)));
            for (std::int32_t i = 0; i < count; ++i)
                if (MEvent* child = node->getEvent(i))
                    places.emplace_back(child, before->eventStart(child));
        }
        context->moveEventStart(partCopy.get(), eventStart, false);
        const CmRef<MContext> after(new MContext(*context, partCopy.get()));
        for (const auto& [child, place] : places) after->moveEventStart(child, place, true);
    }
    context->setEventEnd(partCopy.get(), std::max(partEnd, eventEnd));

    const CmRef<MContext> inPart(new MContext(*context, partCopy.get()));
    inPart->moveEventStart(eventCopy.get(), eventStart, true);
    if (!node->addEvent(eventCopy.get())) return nullptr;
    static_cast<void>(eventCopy.detach());  // the node holds it now
    node->changed();
    return partCopy.detach();
}

bool MAudioPartEvent::split(MContext* context, double position, MEvent*& left, MEvent*& right) {
    MDataNode* own = getNode();
    if (!own) return MEvent::split(context, position, left, right);
    left = nullptr;
    right = nullptr;
    if (!context) return false;
    const double start = context->eventStart(this);
    const double end = context->eventEnd(this);
    if (!(position > start && position < end)) return false;

    CmRef<MAudioPartEvent> halves[2];
    for (CmRef<MAudioPartEvent>& half : halves) {
        half = CmRef<MAudioPartEvent>(
            new MAudioPartEvent(own->getName().getText(), own->getDomain()));
        half->setFlags(getFlags() & ~kCopyClearedFlags);
        half->zOrder = zOrder;
        half->MPartEvent::setVertical(getVerticalPlace());
        apeCopyAttributes(*half, *this);
    }
    MAudioPartEvent* leftPart = halves[0].get();
    MAudioPartEvent* rightPart = halves[1].get();
    leftPart->setStart(getStart());
    context->setEventLength(leftPart, position - start);
    context->moveEventStart(rightPart, position, false);
    context->setEventEnd(rightPart, end);
    MDataNode* leftNode = leftPart->getNode();
    MDataNode* rightNode = rightPart->getNode();
    if (!leftNode || !rightNode) return false;

    const CmRef<MContext> inOwn(new MContext(*context, this));
    const CmRef<MContext> inLeft(new MContext(*context, leftPart));
    const CmRef<MContext> inRight(new MContext(*context, rightPart));
    MEditMethods* methods = getEditMethods();
    std::vector<ApeSplitPlace> places;
    const std::int32_t count = own->getEventCount();
    places.reserve(static_cast<std::size_t>(std::max(count, 0)));

    // Places a piece (taking over its reference) at a global start in a half.
    auto place = [](const MContext& half, MDataNode* node, MEvent* piece, double at) {
        half.moveEventStart(piece, at, true);
        if (node->addEvent(piece)) return true;
        piece->releaseCount();
        return false;
    };
    // One copy through the strategy of the part's content, as a copy of the group would.
    auto copyOne = [&](MEvent* child) -> MEvent* {
        CmArray source;
        CmArray target;
        source.add(child);
        MEvent* made = nullptr;
        if (methods && methods->copyEvents(getRoot(), source, target, 0) &&
            target.getCount() == 1) {
            // A target that does not own its elements leaves the copy's reference to us.
            made = static_cast<MEvent*>(target.at(0));
        }
        target.removeAll();
        source.removeAll();
        return made;
    };

    for (std::int32_t i = 0; i < count; ++i) {
        MEvent* child = own->getEvent(i);
        if (!child) continue;
        ApeSplitPlace at;
        at.child = child;
        const double childStart = inOwn->eventStart(child);
        const double childEnd = inOwn->eventEnd(child);
        bool placed = false;
        if (childStart >= position - kApeSplitTolerance) {
            at.rightPiece = copyOne(child);
            placed = at.rightPiece && place(*inRight, rightNode, at.rightPiece, childStart);
        } else if (childEnd <= position + kApeSplitTolerance) {
            at.leftPiece = copyOne(child);
            placed = at.leftPiece && place(*inLeft, leftNode, at.leftPiece, childStart);
        } else {
            at.spanning = true;
            if (child->split(inOwn.get(), position, at.leftPiece, at.rightPiece)) {
                const bool leftPlaced = place(*inLeft, leftNode, at.leftPiece, childStart);
                const bool rightPlaced = place(*inRight, rightNode, at.rightPiece, position);
                placed = leftPlaced && rightPlaced;
            } else {
                if (at.leftPiece) at.leftPiece->releaseCount();
                if (at.rightPiece) at.rightPiece->releaseCount();
            }
        }
        // The halves' nodes hold the pieces; their release takes the pieces with them.
        if (!placed) return false;
        places.push_back(at);
    }

    // Copies never carry crossfade partners: rebuild every link whose two sides still
    // meet in one half (the later side of the earlier event, the earlier side of the
    // later one).
    std::unordered_map<const MEvent*, std::size_t> placeOf;
    placeOf.reserve(places.size());
    for (std::size_t i = 0; i < places.size(); ++i) placeOf.emplace(places[i].child, i);
    for (const ApeSplitPlace& at : places) {
        MAudioEvent* child = apeAudioEvent(at.child);
        MAudioEvent* next = child ? child->getNextCrossfadePartner() : nullptr;
        const auto found = next ? placeOf.find(next) : placeOf.end();
        if (found == placeOf.end()) continue;
        const ApeSplitPlace& other = places[found->second];
        const bool earlierRight = at.rightPiece != nullptr;
        const bool laterLeft = other.leftPiece != nullptr;
        if (earlierRight == laterLeft) continue;  // the link crossed the cut itself
        MAudioEvent* from = apeAudioEvent(earlierRight ? at.rightPiece : at.leftPiece);
        MAudioEvent* to = apeAudioEvent(laterLeft ? other.leftPiece : other.rightPiece);
        if (from && to) from->linkCrossfade(to);
    }

    MRoot* root = getRoot();
    leftPart->setRoot(root);
    rightPart->setRoot(root);
    left = halves[0].detach();
    right = halves[1].detach();
    return true;
}
