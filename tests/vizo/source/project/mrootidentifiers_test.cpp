// The removal identifier against large recorded edits and nested macros.

#include "vizo/source/project/mrootidentifiers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "frame/source/base/cmobject.h"
#include "frame/source/gui/gaction.h"
#include "tests/vizo/source/project/testevents.h"
#include "vizo/source/project/mcommand.h"
#include "vizo/source/project/mdatanode.h"

namespace {

class RidEvent : public TaggedTestEvent<RidEvent, TimedTestEvent> {
public:
    RidEvent() : TaggedTestEvent(0, 0.0, 1.0) {}
    CmObject* clone() const override { return new RidEvent(*this); }
};

// Touches one node and one event (either may be none); counts how often it is asked.
class RidCommand : public MCommand {
public:
    RidCommand(MDataNode* touchedNode, MEvent* touchedEvent, int* askedCounter)
        : node(touchedNode), event(touchedEvent), asked(askedCounter) {}
    CmObject* clone() const override { return new RidCommand(*this); }
    void collectAffected(CmContainer* nodes, CmContainer* events) override {
        ++*asked;
        if (nodes && node) nodes->add(node);
        if (events && event) events->add(event);
    }
    void execute() override {}
    void undo() override {}

    MDataNode* node;
    MEvent* event;
    int* asked;
};

CmRef<GAction> ridActionWith(MCommand* command) {
    CmRef<GAction> action(new GAction(MCommand::kActionCategory, MCommand::kActionName));
    command->fillAction(action.get(), "Edit", nullptr);
    return action;
}

}  // namespace

TEST(RootIdentifiers, ALargeRemovalAsksEachRecordedSubCommandOnce) {
    // A removal of a whole track lists thousands of events; a recorded edit of as many
    // commands touching none of them must not be searched once per listed event.
    constexpr int kCount = 400;
    std::vector<CmRef<RidEvent>> listed;
    std::vector<CmRef<RidEvent>> others;
    PNodesRemoveIdentifier identifier;
    for (int i = 0; i < kCount; ++i) {
        listed.emplace_back(new RidEvent);
        others.emplace_back(new RidEvent);
        identifier.addEvent(listed.back().get());
        identifier.addEvent(listed.back().get());  // listed once only
    }
    EXPECT_EQ(identifier.getEvents().getCount(), kCount);

    int asked = 0;
    CmRef<MMacroCommand> macro(new MMacroCommand);
    for (int i = 0; i < kCount; ++i) macro->addCommand(new RidCommand(nullptr, others[i].get(), &asked));
    // The last one touches a listed event and goes.
    macro->addCommand(new RidCommand(nullptr, listed.back().get(), &asked));
    CmRef<GAction> action = ridActionWith(macro.get());
    EXPECT_FALSE(identifier.matches(action.get()));
    EXPECT_EQ(macro->getCount(), kCount);
    EXPECT_EQ(identifier.getTakenCommands().getCount(), 1);
    EXPECT_LE(asked, 2 * (kCount + 1)) << "sub-commands asked " << asked << " times";
}

TEST(RootIdentifiers, NestedMacrosLoseWhatTouchesTheListedObjects) {
    CmRef<MDataNode> listedNode(new MDataNode("listed"));
    CmRef<MDataNode> otherNode(new MDataNode("other"));
    CmRef<RidEvent> listedEvent(new RidEvent);
    CmRef<RidEvent> otherEvent(new RidEvent);
    int asked = 0;
    struct Touch {
        MDataNode* node;
        MEvent* event;
    };
    struct Case {
        const char* label;
        std::vector<Touch> outer;   // sub-commands of the outer macro
        std::vector<Touch> nested;  // sub-commands of a nested macro, added last
        bool claimed;
        std::int32_t outerLeft;
        std::int32_t nestedLeft;  // -1: the nested macro went
        std::int32_t taken;
    };
    const Case cases[] = {
        {"nothing listed is touched", {{otherNode.get(), nullptr}}, {{nullptr, otherEvent.get()}}, false, 2, 1, 0},
        {"the nested macro keeps the rest",
         {{otherNode.get(), nullptr}}, {{listedNode.get(), nullptr}, {nullptr, otherEvent.get()}}, false, 2, 1, 1},
        {"an emptied nested macro goes",
         {{otherNode.get(), nullptr}}, {{listedNode.get(), nullptr}, {nullptr, listedEvent.get()}}, false, 1, -1, 2},
        {"everything touched: claimed",
         {{nullptr, listedEvent.get()}}, {{listedNode.get(), otherEvent.get()}}, true, 0, -1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        PNodesRemoveIdentifier identifier;
        identifier.addNode(listedNode.get());
        identifier.addEvent(listedEvent.get());
        CmRef<MMacroCommand> outer(new MMacroCommand);
        for (const Touch& t : c.outer) outer->addCommand(new RidCommand(t.node, t.event, &asked));
        CmRef<MMacroCommand> nested(new MMacroCommand);
        for (const Touch& t : c.nested) nested->addCommand(new RidCommand(t.node, t.event, &asked));
        nested->addRefCount();
        outer->addCommand(nested.get());
        CmRef<GAction> action = ridActionWith(outer.get());
        EXPECT_EQ(identifier.matches(action.get()), c.claimed);
        EXPECT_EQ(outer->getCount(), c.outerLeft);
        EXPECT_EQ(outer->containsCommand(nested.get()), c.nestedLeft >= 0);
        if (c.nestedLeft >= 0) {
            EXPECT_EQ(nested->getCount(), c.nestedLeft);
        }
        EXPECT_EQ(identifier.getTakenCommands().getCount(), c.taken);
    }
}
