#include "vizo/source/project/mpart.h"

#include <algorithm>
#include <vector>

#include "frame/source/base/cmarray.h"
#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fbinaryarchive.h"
#include "vizo/source/project/maccessor.h"
#include "vizo/source/project/mcontext.h"
#include "vizo/source/project/mdatanode.h"
#include "vizo/source/project/meditmethods.h"

CM_DEFINE_CLASS(MPartEvent, MEvent);

namespace {

// How close two global times count as one when gluing.
constexpr double kPrtJunctionTolerance = 1e-6;
constexpr double kPrtTakeTolerance = 1e-5;

// Whether the context's track keeps notes whole across a junction (the MIDI kind). No
// track kind carries its kind flags yet, so every track reads as the plain kind.
bool prtTrackIsMidiKind(const MContext& /*context*/) { return false; }

}  // namespace
CM_DEFINE_CLASS(MPartNode, MListNode);
// An accessor needs a node: the class record makes none by name.
CM_DEFINE_ABSTRACT_CLASS(MPartAccessor, MListAccessor);

// --- MPartEvent ---

MPartEvent::MPartEvent(const MPartEvent& other)
    : MEvent(other), start(other.start), length(other.length), vertical(other.vertical) {
    // A bare part's copy is a shared copy: one content, two places.
    if (other.node) setNode(other.node);
}

MPartEvent::~MPartEvent() { setNode(nullptr); }

bool MPartEvent::setNode(MDataNode* newNode) {
    exchangeNode(node, newNode);
    return true;
}

bool MPartEvent::writeBinary(FBinaryArchive& archive) {
    setIntIdAttribute(kVerticalId, vertical);
    const bool written = MEvent::writeBinary(archive);
    removeAttributeById(kVerticalId);
    return written && archive.getError() == kArchiveOk;
}

bool MPartEvent::readBinary(FBinaryArchive& archive) {
    MEvent::readBinary(archive);
    vertical = static_cast<Krelthorn::int32>(intAttributeById(kVerticalId));
    removeAttributeById(kVerticalId);
    return archive.getError() == kArchiveOk;
}

bool MPartEvent::storeAttributes(FAttributes& attributes) {
    const bool stored = MEvent::storeAttributes(attributes);
    if (vertical != 0) attributes.setInt("Vertical", vertical);
    return stored;
}

bool MPartEvent::restoreAttributes(FAttributes& attributes) {
    const bool restored = MEvent::restoreAttributes(attributes);
    Krelthorn::int32 value = 0;
    vertical = attributes.getInt32("Vertical", value) ? value : 0;
    return restored;
}

bool MPartEvent::split(MContext* context, double position, MEvent*& left, MEvent*& right) {
    return splitContainer(context, position, true, nullptr, left, right);
}

MEvent* MPartEvent::glue(CmObject* contextObject, MEvent* other) {
    if (!other || !other->isTypeOf(getClassName()) || !getNode() || !other->getNode())
        return nullptr;
    if (!contextObject || !contextObject->isA("MContext")) return nullptr;
    auto* context = static_cast<MContext*>(contextObject);

    MEvent* first = this;
    MEvent* second = other;
    if (other->getStart() < getStart()) std::swap(first, second);
    const double firstEnd = context->eventEnd(first);
    const double secondStart = context->eventStart(second);
    const double secondEnd = context->eventEnd(second);
    const bool midiKind = prtTrackIsMidiKind(*context);

    MEvent* result = first->copy(0);
    if (!result) return nullptr;
    context->setEventEnd(result, std::max(firstEnd, secondEnd));
    MDataNode* node = result->getNode();
    if (!node) return result;
    if (node == first->getNode()) {
        // A copy that shares the first part's content would cut that part too: the
        // glued part gets content of its own.
        CmObject* own = node->clone();
        if (!own) {
            result->releaseCount();
            return nullptr;
        }
        result->setNode(static_cast<MDataNode*>(own));
        own->releaseCount();
        node = result->getNode();
    }
    // Out of the project while it is built, so the edits below take no lock.
    node->setRoot(nullptr);
    CmRef<MContext> inResult(new MContext(*context, result));

    // The first part's content ends at the junction.
    std::vector<MEvent*> children;
    for (std::int32_t i = 0; i < node->getEventCount(); ++i)
        children.push_back(node->getEvent(i));
    for (MEvent* child : children) {
        if (inResult->eventStart(child) >= firstEnd - kPrtJunctionTolerance) {
            if (node->removeEvent(child)) child->releaseCount();
        } else if (!midiKind && inResult->eventEnd(child) > firstEnd) {
            inResult->setEventEnd(child, firstEnd);
        }
    }

    // The second part's children that reach past its start.
    CmRef<MContext> inSecond(new MContext(*context, second));
    CmArray chosen;
    {
        CmRef<MAccessor> walk(second->newChildAccessor(MAccessor::kRead));
        if (walk) {
            walk->first();
            while (MEvent* child = walk->next()) {
                const bool byStart = midiKind || child->isPointEvent();
                const bool taken = byStart
                                       ? inSecond->eventStart(child) >= secondStart - kPrtTakeTolerance
                                       : inSecond->eventEnd(child) > secondStart;
                if (taken) chosen.add(child);
            }
        }
    }
    CmArray copies;
    MEditMethods* methods = getEditMethods();
    if (chosen.getCount() > 0 &&
        (!methods || !methods->copyEvents(context->getRoot(), chosen, copies, 0))) {
        result->releaseCount();
        return nullptr;
    }
    for (std::int32_t i = 0; i < copies.getCount(); ++i) {
        auto* copy = static_cast<MEvent*>(copies.at(i));
        auto* source = static_cast<MEvent*>(chosen.at(i));
        // The copy is placed by its source's times as seen through the second part.
        double globalStart = inSecond->eventStart(source);
        if (!midiKind && !copy->isPointEvent() && globalStart < secondStart) {
            inSecond->sizeEventStart(copy, secondStart);
            globalStart = secondStart;
        }
        const double globalEnd = inSecond->eventEnd(copy);
        inResult->moveEventStart(copy, globalStart, false);
        inResult->setEventEnd(copy, globalEnd);
        if (!node->addEvent(copy)) copy->releaseCount();
    }
    copies.removeAll();  // the node took over each copy's reference
    return result;
}

// --- MPartNode ---

MAccessor* MPartNode::createAccessor(std::int32_t mode) { return new MPartAccessor(this, mode); }
