#include "vizo/source/project/mlinkedeventaccessor.h"

#include <unordered_set>

#include "frame/source/base/cmidlinkedlist.h"
#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fbinaryarchive.h"
#include "vizo/source/project/mdatanode.h"
#include "vizo/source/project/mevent.h"
#include "vizo/source/project/mroot.h"

namespace {

inline MEvent* lkaEvent(CmIDLink* link) noexcept { return static_cast<MEvent*>(link); }

// The walk of dropLinkedEventsReaching. Nodes known not to lead to the target are kept
// across the events of one list, so shared content is walked once; nodes on the current
// way down are skipped, so a loop that misses the target ends there. A walk cut short
// that way, or by the depth cap, proves nothing, so its nodes are not kept as clean.
class LkaReachWalk {
public:
    explicit LkaReachWalk(const MDataNode& wanted) : target(&wanted) {}

    bool reaches(MDataNode* node, std::int32_t depth) {
        if (!node) return false;
        if (node == target) return true;
        if (clean.count(node) != 0) return false;
        if (depth >= MDataNode::kMaxUseDepth || !onWay.insert(node).second) {
            cut = true;
            return false;
        }
        const bool cutBefore = cut;
        cut = false;
        bool found = false;
        CmRef<MAccessor> children(node->createAccessor(MDataNode::kAccessNoLock));
        if (children) {
            children->first();
            while (MEvent* child = children->next()) {
                if (reaches(child->getNode(), depth + 1)) {
                    found = true;
                    break;
                }
            }
        }
        onWay.erase(node);
        if (!found && !cut) clean.insert(node);
        cut = cut || cutBefore;
        return found;
    }

private:
    const MDataNode* target;
    bool cut = false;
    std::unordered_set<const MDataNode*> clean;
    std::unordered_set<const MDataNode*> onWay;
};

}  // namespace

MEvent* linkedEventAt(const CmIDLinkedList& list, std::int32_t index) {
    if (index < 0 || index >= list.getCount()) return nullptr;
    CmIDLink* link = list.getHead();
    for (std::int32_t i = 0; link && i < index; ++i)
        link = link->getNextLink();
    return lkaEvent(link);
}

bool linkedListHolds(const CmIDLinkedList& list, const MEvent* event) {
    if (!event || !event->isLinked()) return false;
    for (CmIDLink* link = list.getHead(); link; link = link->getNextLink()) {
        if (link == event) return true;
    }
    return false;
}

FRwLock* rootDataLockOf(const MDataNode* node) {
    MRoot* root = node ? node->getRoot() : nullptr;
    return root ? &root->getDataLock() : nullptr;
}

bool writeLinkedEvents(FBinaryArchive& archive, const CmIDLinkedList& list) {
    for (CmIDLink* link = list.getHead(); link; link = link->getNextLink()) {
        if (!archive.writeObject(link)) return false;
    }
    return archive.getError() == kArchiveOk;
}

bool queueLinkedEvents(FAttributes& attributes, const char* name, const CmIDLinkedList& list) {
    for (CmIDLink* link = list.getHead(); link; link = link->getNextLink()) {
        if (!attributes.queueObject(name, link, false)) return false;
    }
    return true;
}

std::int32_t dropLinkedEventsReaching(CmIDLinkedList& list, const MDataNode& node) {
    LkaReachWalk walk(node);
    std::int32_t dropped = 0;
    CmIDLink* link = list.getHead();
    while (link) {
        MEvent* event = lkaEvent(link);
        link = link->getNextLink();
        if (!walk.reaches(event->getNode(), 0)) continue;
        if (!list.unlink(event)) continue;
        event->releaseCount();
        ++dropped;
    }
    return dropped;
}

// --- MLinkedEventAccessor ---

MLinkedEventAccessor::MLinkedEventAccessor(MDataNode* walkedNode, CmIDLinkedList* walkedList,
                                           std::int32_t accessMode)
    : MAccessor(accessMode), owner(walkedNode), links(walkedList) {
    holdRootLock(rootDataLockOf(owner));
    position = links ? lkaEvent(links->getHead()) : nullptr;
}

MLinkedEventAccessor::MLinkedEventAccessor(const MLinkedEventAccessor& other)
    : MAccessor(other), position(other.position), owner(other.owner), links(other.links) {
    // A lock of its own: releasing the copy must not release the source's.
    holdRootLock(rootDataLockOf(owner));
}

MEvent* MLinkedEventAccessor::acceptedFrom(CmIDLink* link, bool forwards) const {
    while (link && filter && !accepts(lkaEvent(link)))
        link = forwards ? link->getNextLink() : link->getPreviousLink();
    return lkaEvent(link);
}

void MLinkedEventAccessor::first() { position = links ? acceptedFrom(links->getHead(), true) : nullptr; }

void MLinkedEventAccessor::last() { position = links ? acceptedFrom(links->getTail(), false) : nullptr; }

MEvent* MLinkedEventAccessor::next() {
    MEvent* result = position;
    if (result) position = acceptedFrom(result->getNextLink(), true);
    return result;
}

MEvent* MLinkedEventAccessor::previous() {
    MEvent* result = position;
    if (result) position = acceptedFrom(result->getPreviousLink(), false);
    return result;
}

void MLinkedEventAccessor::takeOut(MEvent* event) {
    if (position == event) position = lkaEvent(event->getNextLink());
    owner->extendByEvent(event, true);
    links->unlink(event);
    detached(event);
}

bool MLinkedEventAccessor::removeCurrent() {
    if (!position) return false;
    MEvent* event = position;
    position = lkaEvent(event->getNextLink());
    return remove(event);
}

bool MLinkedEventAccessor::remove(MEvent* event) {
    if (!holds(event)) return false;
    takeOut(event);
    return true;
}

bool MLinkedEventAccessor::contains(MEvent* event) {
    if (!links || !event) return false;
    for (CmIDLink* link = links->getHead(); link; link = link->getNextLink()) {
        if (link == event || link->isEqual(event)) return true;
    }
    return false;
}

std::int32_t MLinkedEventAccessor::indexAmong(MEvent* event, bool filtered) const {
    if (!links || !event) return -1;
    std::int32_t counted = 0;
    for (CmIDLink* link = links->getHead(); link; link = link->getNextLink()) {
        MEvent* here = lkaEvent(link);
        if (!filtered || accepts(here)) ++counted;
        if (here == event) return counted - 1;
    }
    return -1;
}

MEvent* MLinkedEventAccessor::eventAmong(std::int32_t index, bool filtered) const {
    if (!links) return nullptr;
    if (!filtered || !filter) return linkedEventAt(*links, index);
    // Every accepted event is in the list, so no index past its count can be found.
    if (index < 0 || index >= links->getCount()) return nullptr;
    for (CmIDLink* link = links->getHead(); link; link = link->getNextLink()) {
        MEvent* here = lkaEvent(link);
        if (accepts(here) && index-- == 0) return here;
    }
    return nullptr;
}

std::int32_t MLinkedEventAccessor::countAmong(bool filtered) const {
    if (!links) return 0;
    if (!filtered || !filter) return links->getCount();
    std::int32_t accepted = 0;
    for (CmIDLink* link = links->getHead(); link; link = link->getNextLink()) {
        if (accepts(lkaEvent(link))) ++accepted;
    }
    return accepted;
}
