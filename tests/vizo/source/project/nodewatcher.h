#pragma once
// A dependent that records what it is told (with a data node's pending changes at that
// moment) and may act while it is told, and the scope that registers it with an object.

#include <cstdint>
#include <functional>
#include <vector>

#include "frame/source/base/cmobject.h"
#include "vizo/source/project/mdatanode.h"

struct NodeSeen {
    CmObject* sender;
    std::int32_t message;
    std::uint32_t mask;
};

class NodeWatcher : public CmObject {
public:
    void update(CmObject* sender, std::int32_t message) override {
        auto* node = dynamic_cast<MDataNode*>(sender);
        seen.push_back({sender, message, node ? node->getChangeFlags() : 0u});
        if (onUpdate) onUpdate(sender);
    }
    std::int32_t countFor(const CmObject* sender) const {
        std::int32_t n = 0;
        for (const NodeSeen& s : seen)
            n += s.sender == sender ? 1 : 0;
        return n;
    }
    std::vector<NodeSeen> seen;
    std::function<void(CmObject*)> onUpdate;
};

// Registers the watcher with the object for the life of the scope.
class NodeWatching {
public:
    NodeWatching(CmObject* watchedObject, NodeWatcher& watcher)
        : object(watchedObject), dependent(&watcher) {
        object->addDependent(dependent);
    }
    ~NodeWatching() { object->removeDependent(dependent); }
    NodeWatching(const NodeWatching&) = delete;
    NodeWatching& operator=(const NodeWatching&) = delete;

private:
    CmObject* object;
    CmObject* dependent;
};
