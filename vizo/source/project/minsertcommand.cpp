#include "vizo/source/project/minsertcommand.h"

#include <cstdio>
#include <string>

#include "frame/source/base/cmarray.h"
#include "frame/source/base/cmcontainer.h"
#include "frame/source/base/fstring.h"
#include "vizo/source/project/maccessor.h"
#include "vizo/source/project/mdatanode.h"
#include "vizo/source/project/mevent.h"
#include "vizo/source/project/meventfilter.h"
#include "vizo/source/project/mroot.h"

CM_DEFINE_CLASS(MInsertCommand, MCommand);
CM_DEFINE_CLASS(MRemoveCommand, MCommand);

namespace {

// Events of exactly one class.
class MInsExactClassFilter : public MEventFilter {
public:
    explicit MInsExactClassFilter(const char* className) noexcept : name(className) {}
    bool accept(MEvent* event) override {
        return event && cmNameEquals(event->getClassName(), name);
    }

private:
    const char* name;
};

void mInsEnter(MEvent* event, MDataNode* container) {
    if (mInActiveProject(container)) event->activate();
    event->attachTo(container);
}

void mInsLeave(MEvent* event, MDataNode* container) {
    if (mInActiveProject(container)) event->deactivate();
    event->detachFrom(container);
}

}  // namespace

CmRef<MAccessor> mOpenWriteAccess(MDataNode* container) {
    return CmRef<MAccessor>(container ? container->createAccessor(MAccessor::kWrite) : nullptr);
}

bool mInActiveProject(const MDataNode* container) {
    const MRoot* root = container ? container->getRoot() : nullptr;
    return root && root->isActiveRoot();
}

void mCollectOne(CmContainer* nodes, CmContainer* events, MDataNode* container, MEvent* event) {
    if (nodes && container) nodes->add(container);
    if (events && event) events->add(event);
}

void mGiveUniqueName(MRoot* root, MEvent* event, std::int32_t compareMode) {
    const char* current = event ? event->getName() : nullptr;
    if (!root || !current) return;  // an event without a node has no name to give
    const std::string base(current);
    CmArray sameClass(0, 10);
    MInsExactClassFilter filter(event->getClassName());
    MEvent::collectEvents(root, &filter, sameClass, true);
    const std::int32_t count = sameClass.getCount();
    // Among n events at most n names are taken, so n + 1 candidates find a free one.
    for (std::int32_t number = count + 1; number <= 2 * count + 1; ++number) {
        char suffix[24];
        std::snprintf(suffix, sizeof suffix, " %02d", static_cast<int>(number));
        const Krelthorn::String candidate((base + suffix).c_str());
        bool taken = false;
        for (std::int32_t i = 0; i < count && !taken; ++i) {
            const char* otherName = static_cast<MEvent*>(sameClass.at(i))->getName();
            taken = otherName && candidate.compareChars(otherName, compareMode) == 0;
        }
        if (!taken) {
            event->setName(candidate.getText());
            return;
        }
    }
}

// --- MInsertCommand ---

MInsertCommand::MInsertCommand(MEvent* insertedEvent, MDataNode* containerNode) noexcept
    : event(insertedEvent), container(containerNode) {}

MInsertCommand::MInsertCommand(const MInsertCommand& other)
    : MCommand(other), event(other.event), container(other.container), inProject(other.inProject) {
    // The copy holds a reference exactly when it would release one.
    if (event && holdsEvent()) event->addRefCount();
}

MInsertCommand::~MInsertCommand() {
    if (event && holdsEvent()) event->releaseCount();
}

bool MInsertCommand::holdsEvent() const noexcept {
    // Outside the project unless a successful execution put it in and no undo took it
    // out again. A failed execution leaves it with the command.
    return hasOption(kOwnsEvent) && !inProject;
}

void MInsertCommand::collectAffected(CmContainer* nodes, CmContainer* events) {
    mCollectOne(nodes, events, container, event);
}

void MInsertCommand::execute() {
    if (!event || !container) {
        setUndoable(false);
        return;
    }
    if (inProject) return;  // already executed: a second run would add it twice
    if (hasOption(kUniqueName)) {
        setOption(kUniqueName, false);
        mGiveUniqueName(container->getRoot(), event, Krelthorn::kCompareCaseSensitive);
    }
    {
        CmRef<MAccessor> access = mOpenWriteAccess(container);
        if (!access.get() || !access.get()->add(event)) {
            setUndoable(false);
            return;
        }
    }
    inProject = true;
    if (!hasOption(kBare)) mInsEnter(event, container);
}

void MInsertCommand::undo() {
    if (!event || !container || !inProject) return;
    CmRef<MAccessor> access = mOpenWriteAccess(container);
    // Nothing is told to the event unless the node can really give it back.
    if (!access.get() || !access.get()->contains(event)) return;
    if (!hasOption(kBare)) mInsLeave(event, container);
    if (access.get()->remove(event)) inProject = false;
}

// --- MRemoveCommand ---

MRemoveCommand::MRemoveCommand(MEvent* removedEvent, MDataNode* containerNode) noexcept
    : event(removedEvent), container(containerNode) {}

MRemoveCommand::MRemoveCommand(const MRemoveCommand& other)
    : MCommand(other), event(other.event), container(other.container), removed(other.removed) {
    if (event && holdsEvent()) event->addRefCount();
}

MRemoveCommand::~MRemoveCommand() {
    if (event && holdsEvent()) event->releaseCount();
}

bool MRemoveCommand::holdsEvent() const noexcept { return hasOption(kOwnsEvent) && removed; }

void MRemoveCommand::collectAffected(CmContainer* nodes, CmContainer* events) {
    mCollectOne(nodes, events, container, event);
}

void MRemoveCommand::execute() {
    // A no-op neither enters the history nor owns what it never took.
    auto nothingDone = [this] {
        setOption(kOwnsEvent, false);
        setUndoable(false);
    };
    if (removed) return;  // already executed: the command holds the event
    if (!event || !container) {
        nothingDone();
        return;
    }
    CmRef<MAccessor> access = mOpenWriteAccess(container);
    if (!access.get() || !access.get()->contains(event)) {
        nothingDone();
        return;
    }
    if (!hasOption(kBare)) mInsLeave(event, container);
    if (!access.get()->remove(event)) {
        // The node would not give it up after all: tell the event it stays.
        if (!hasOption(kBare)) mInsEnter(event, container);
        nothingDone();
        return;
    }
    removed = true;
}

void MRemoveCommand::undo() {
    if (!event || !container || !removed) return;
    {
        CmRef<MAccessor> access = mOpenWriteAccess(container);
        if (!access.get() || !access.get()->add(event)) return;
    }
    removed = false;
    if (!hasOption(kBare)) mInsEnter(event, container);
}
