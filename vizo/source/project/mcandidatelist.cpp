#include "vizo/source/project/mcandidatelist.h"

#include "frame/source/base/cmarray.h"
#include "vizo/source/project/meditcontext.h"
#include "vizo/source/project/mevent.h"

CM_DEFINE_CLASS(MEditCandidateList, CmObject);
CM_DEFINE_CLASS(MContextCandidateList, CmObject);

namespace {

// The event a context is for; none without a context.
MEvent* candEventOfContext(const MEditContext* context) {
    return context ? context->getEvent() : nullptr;
}

}  // namespace

// --- MEditCandidateList ---

MEditCandidateList::MEditCandidateList(std::uint16_t ownershipFlags, std::int32_t capacity)
    : pairs(capacity > 0 ? capacity : 0, capacity > 0 ? 10 : 50), flags(ownershipFlags) {}

MEditCandidateList::MEditCandidateList(const MEditCandidateList& other)
    : CmObject(other), pairs(other.pairs), flags(other.flags) {
    for (std::int32_t i = 0; i < pairs.getCount(); ++i)
        retain(*pairs.at(i));
}

MEditCandidateList::~MEditCandidateList() { removeAll(); }

void MEditCandidateList::retain(const Pair& pair) const {
    if ((flags & kHoldsContexts) && pair.value) pair.value->addRefCount();
    if ((flags & kHoldsEvents) && pair.key) pair.key->addRefCount();
}

void MEditCandidateList::releasePair(const Pair& pair) const {
    if ((flags & kHoldsContexts) && pair.value) pair.value->releaseCount();
    if ((flags & kHoldsEvents) && pair.key) pair.key->releaseCount();
}

bool MEditCandidateList::add(MEvent* event, MEditContext* context) {
    return insertAt(pairs.getCount(), event, context);
}

bool MEditCandidateList::insertAt(std::int32_t index, MEvent* event, MEditContext* context) {
    const Pair pair{event, context};
    if (!pairs.insertAt(index, pair)) return false;
    retain(pair);
    return true;
}

void MEditCandidateList::takeAll(MEditCandidateList& other) {
    if (&other == this) return;
    for (std::int32_t i = 0; i < other.pairs.getCount(); ++i) {
        const Pair pair = *other.pairs.at(i);
        add(pair.key, pair.value);
    }
    other.removeAll();
}

bool MEditCandidateList::remove(MEvent* event) {
    return removeAt(pairs.indexOfKey(event));
}

bool MEditCandidateList::removeAt(std::int32_t index) {
    if (index < 0 || index >= pairs.getCount()) return false;
    const Pair pair = *pairs.at(index);
    pairs.removeAt(index);
    // Released after the removal: the release may destroy what the pair names.
    releasePair(pair);
    return true;
}

void MEditCandidateList::removeAll() {
    // From the back, each pair out before its release: a release may destroy what the
    // pair names, and the list never holds a pair whose references are gone.
    while (pairs.getCount() > 0) removeAt(pairs.getCount() - 1);
}

bool MEditCandidateList::containsNode(const MDataNode* node) const {
    auto& all = const_cast<Pairs&>(pairs);
    for (std::int32_t i = 0; i < all.getCount(); ++i) {
        const MEvent* event = all.at(i)->key;
        if (event && event->getNode() == node) return true;
    }
    return false;
}

MEvent* MEditCandidateList::eventAt(std::int32_t index) const {
    return const_cast<Pairs&>(pairs).at(index)->key;
}

MEditContext* MEditCandidateList::contextAt(std::int32_t index) const {
    return const_cast<Pairs&>(pairs).at(index)->value;
}

// --- MContextCandidateList ---

MContextCandidateList::MContextCandidateList(std::uint16_t ownershipFlags)
    : groups(0, 50), flags(ownershipFlags) {}

MContextCandidateList::MContextCandidateList(const MContextCandidateList& other)
    : CmObject(other), groups(0, 50), flags(other.flags) {
    auto& source = const_cast<Groups&>(other.groups);
    for (std::int32_t i = 0; i < source.getCount(); ++i) {
        const auto& group = *source.at(i);
        auto* copied = new CmArray(*group.value);
        if (!groups.add(group.key, copied)) {
            copied->releaseCount();
            continue;
        }
        if ((flags & kHoldsContexts) && group.key) group.key->addRefCount();
    }
}

MContextCandidateList::~MContextCandidateList() { removeAll(); }

bool MContextCandidateList::add(MEvent* event, MEditContext* context) {
    const MEvent* target = candEventOfContext(context);
    for (std::int32_t i = 0; i < groups.getCount(); ++i) {
        auto& group = *groups.at(i);
        if (group.key == context || (target && candEventOfContext(group.key) == target))
            return group.value->add(event);
    }
    auto* events = new CmArray(32, 128);
    if (!events->add(event) || !groups.add(context, events)) {
        events->releaseCount();
        return false;
    }
    if ((flags & kHoldsContexts) && context) context->addRefCount();
    return true;
}

void MContextCandidateList::takeAll(MContextCandidateList& other) {
    if (&other == this) return;
    for (std::int32_t i = 0; i < other.groups.getCount(); ++i) {
        const auto group = *other.groups.at(i);
        for (std::int32_t j = 0; j < group.value->getCount(); ++j)
            add(static_cast<MEvent*>(group.value->at(j)), group.key);
    }
    other.removeAll();
}

bool MContextCandidateList::contains(const MEvent* event) const {
    auto& all = const_cast<Groups&>(groups);
    for (std::int32_t i = 0; i < all.getCount(); ++i) {
        if (all.at(i)->value->contains(event)) return true;
    }
    return false;
}

CmArray* MContextCandidateList::arrayAt(std::int32_t group) const {
    return const_cast<Groups&>(groups).at(group)->value;
}

MEditContext* MContextCandidateList::contextAt(std::int32_t group) const {
    return const_cast<Groups&>(groups).at(group)->key;
}

std::int32_t MContextCandidateList::countAt(std::int32_t group) const {
    const CmArray* events = arrayAt(group);
    return events ? events->getCount() : 0;
}

MEvent* MContextCandidateList::candidateAt(std::int32_t group, std::int32_t index) const {
    const CmArray* events = arrayAt(group);
    if (!events || index < 0 || index >= events->getCount()) return nullptr;
    return static_cast<MEvent*>(events->at(index));
}

void MContextCandidateList::removeAll() {
    while (groups.getCount() > 0) {
        const auto group = *groups.at(groups.getCount() - 1);
        groups.removeAt(groups.getCount() - 1);
        if ((flags & kHoldsContexts) && group.key) group.key->releaseCount();
        if (group.value) group.value->releaseCount();
    }
}
