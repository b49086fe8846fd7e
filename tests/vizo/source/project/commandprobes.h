#pragma once
// Shared pieces of the edit-command tests: an event that counts what a command tells
// it, and the root's virtual groups as plain lists.

#include <cstdint>
#include <vector>

#include "frame/source/base/cmidlinkedlist.h"
#include "vizo/source/project/mdatanode.h"
#include "vizo/source/project/mevent.h"
#include "vizo/source/project/mroot.h"
#include "vizo/source/project/mvirtualgroup.h"

// Counts activation, attaching and their undoing, and remembers the last holder. A copy
// starts counting afresh.
template <class Base>
class CommandCountingEvent : public Base {
public:
    using Base::Base;
    CommandCountingEvent() = default;
    CommandCountingEvent(const CommandCountingEvent& other) : Base(other) {}

    bool activate() override {
        ++activations;
        return Base::activate();
    }
    bool deactivate() override {
        ++deactivations;
        return Base::deactivate();
    }
    bool attachTo(MDataNode* holder) override {
        ++attaches;
        lastHolder = holder;
        return Base::attachTo(holder);
    }
    bool detachFrom(MDataNode* holder) override {
        ++detaches;
        lastHolder = holder;
        return Base::detachFrom(holder);
    }

    std::int32_t refCount() {
        this->addRefCount();
        return static_cast<std::int32_t>(this->releaseCount());
    }

    int activations = 0;
    int deactivations = 0;
    int attaches = 0;
    int detaches = 0;
    MDataNode* lastHolder = nullptr;
};

// Answers the one root the test makes active.
class TestActiveRootSource : public IActiveRootSource {
public:
    bool isActiveRoot(const MRoot* root) const override { return root && root == active; }
    const MRoot* active = nullptr;
};

// The events of the root's listed virtual groups, group by group.
inline std::vector<std::vector<MEvent*>> listedVirtualGroups(MRoot& root) {
    std::vector<std::vector<MEvent*>> groups;
    CmIDLinkedList& list = root.getVirtualGroups();
    for (CmIDLink* link = list.getHead(); link; link = link->getNextLink()) {
        MDataNode* members = static_cast<MVirtualGroupEvent*>(link)->getNode();
        std::vector<MEvent*> seen;
        for (std::int32_t i = 0; i < members->getEventCount(); ++i)
            seen.push_back(members->getEvent(i));
        groups.push_back(seen);
    }
    return groups;
}
