#include "vizo/source/project/mdomaincommands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "frame/source/base/cmlinkedlist.h"
#include "frame/source/base/fdependencies.h"
#include "frame/source/base/fmessage.h"
#include "tests/vizo/source/project/nodewatcher.h"
#include "tests/vizo/source/project/testevents.h"
#include "tests/vizo/source/project/testtracks.h"
#include "vizo/source/project/mcommand.h"
#include "vizo/source/project/meditcontext.h"
#include "vizo/source/project/mlistnode.h"
#include "vizo/source/project/mpart.h"
#include "vizo/source/project/mroot.h"
#include "vizo/source/project/mtrack.h"

namespace {

// A track model that counts the domain messages it receives.
class DomainCountingModel : public MTrack {
public:
    std::int32_t handleMessage(FMessage* message) override {
        if (message && std::string(message->getName()) == MNodeDomainCommand::kMsgDomainChanged)
            ++domainMessages;
        return MTrack::handleMessage(message);
    }
    int domainMessages = 0;
};

// A leaf event with times of its own.
class DomainLeaf : public TimedTestEvent {
public:
    using TimedTestEvent::TimedTestEvent;
    CmObject* clone() const override { return new DomainLeaf(*this); }
};

TTimeDomain domSeconds() { return TTimeDomain(); }
// A thousand units a second: values read as milliseconds.
TTimeDomain domMillis() { return TTimeDomain(TTimeDomain::kSamples, 1000.0); }

// A leaf event placed in a node, which takes the reference.
DomainLeaf* domAddLeaf(MDataNode* node, double start, double length, double offset = 0.0) {
    auto* event = new DomainLeaf(start, length, offset);
    EXPECT_TRUE(node->addEvent(event));
    return event;
}

// A part placed in a node (which takes the reference), with a content node of its own
// when `content` is given.
MPartEvent* domAddPart(MDataNode* node, double start, double length, MDataNode* content = nullptr) {
    auto* part = new MPartEvent;
    part->setStart(start);
    part->setLength(length);
    if (content) part->setNode(content);
    EXPECT_TRUE(node->addEvent(part));
    return part;
}

}  // namespace

// --- the commands ----------------------------------------------------------------------

TEST(NodeDomainCommandTest, RunsNewOldNewAndTellsTheTrackModelsOfItsTracksEachTime) {
    CmRef<MListNode> node(new MListNode("tracks"));
    CmRef<DomainCountingModel> first(new DomainCountingModel);
    CmRef<DomainCountingModel> second(new DomainCountingModel);
    CmRef<DomainCountingModel> outside(new DomainCountingModel);
    ASSERT_TRUE(node->addEvent(new MTestTrackEvent("a", first.get())));
    domAddPart(node.get(), 0.0, 1.0);
    domAddLeaf(node.get(), 0.5, 1.0);
    ASSERT_TRUE(node->addEvent(new MTestTrackEvent("b", second.get())));
    CmRef<MTestTrackEvent> elsewhere(new MTestTrackEvent("c", outside.get()));

    CmRef<MNodeDomainCommand> command(new MNodeDomainCommand(node.get(), domMillis()));
    struct Step {
        const char* label;
        void (MCommand::*run)();
        TTimeDomain expected;
    };
    const Step steps[] = {{"execute", &MCommand::execute, domMillis()},
                          {"undo", &MCommand::undo, domSeconds()},
                          {"redo", &MCommand::redo, domMillis()}};
    NodeWatcher watcher;
    NodeWatching watching(node.get(), watcher);
    int runs = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.label);
        watcher.seen.clear();
        (command.get()->*step.run)();
        ++runs;
        EXPECT_TRUE(node->getDomain().isSameAs(step.expected));
        // The node tells its dependents later, with the domain bit pending.
        FDependencies::getInstance()->flushDeferred();
        ASSERT_EQ(watcher.countFor(node.get()), 1);
        EXPECT_NE(watcher.seen.front().mask & MDataNode::kChangeDomain, 0u);
        EXPECT_EQ(first->domainMessages, runs);
        EXPECT_EQ(second->domainMessages, runs);
    }
    EXPECT_EQ(outside->domainMessages, 0);
    EXPECT_TRUE(command->isUndoable());

    CmLinkedList nodes;
    CmLinkedList events;
    command->collectAffected(&nodes, &events);
    EXPECT_EQ(nodes.getCount(), 1);
    EXPECT_TRUE(nodes.contains(node.get()));
    EXPECT_EQ(events.getCount(), 0);
}

TEST(NodeDomainCommandTest, ANodeOfPartsOnlyChangesItsDomainWithoutTellingAnyModel) {
    CmRef<MListNode> node(new MListNode("parts"));
    domAddPart(node.get(), 0.0, 1.0);
    domAddPart(node.get(), 2.0, 1.0);
    CmRef<DomainCountingModel> model(new DomainCountingModel);
    CmRef<MTestTrackEvent> owner(new MTestTrackEvent("owner", model.get()));

    CmRef<MNodeDomainCommand> command(new MNodeDomainCommand(node.get(), domMillis()));
    command->executeWithoutUndo();
    EXPECT_TRUE(node->getDomain().isSameAs(domMillis()));
    EXPECT_EQ(model->domainMessages, 0);
}

TEST(EventDomainCommandTest, SwapsTheEventsOwnDomainOnEveryRunAndACopyCarriesOn) {
    CmRef<MListNode> content(new MListNode("content"));
    CmRef<DomainLeaf> event(new DomainLeaf(1.0, 2.0));
    event->setNode(content.get());

    CmRef<MEventDomainCommand> command(new MEventDomainCommand);
    command->setEvent(event.get());
    command->setDomain(domMillis());
    command->execute();
    EXPECT_TRUE(event->getTimeDomain().isSameAs(domMillis()));
    EXPECT_TRUE(command->getDomain().isSameAs(domSeconds()));
    // A copy made now undoes like the original.
    CmRef<MEventDomainCommand> copy(static_cast<MEventDomainCommand*>(command->clone()));
    EXPECT_EQ(copy->getEvent(), event.get());
    EXPECT_EQ(copy->getState(), command->getState());
    copy->undo();
    EXPECT_TRUE(event->getTimeDomain().isSameAs(domSeconds()));
    command->redo();
    EXPECT_TRUE(event->getTimeDomain().isSameAs(domSeconds()));  // it held seconds as well

    CmLinkedList nodes;
    CmLinkedList events;
    command->collectAffected(&nodes, &events);
    EXPECT_EQ(nodes.getCount(), 0);
    EXPECT_TRUE(events.contains(event.get()));
}

// Made by name (as archives and the history make them), both are empty: running one
// changes nothing and records nothing.
TEST(DomainCommandTest, CommandsMadeByNameAreEmptyAndRecordNothing) {
    for (const char* name : {"MNodeDomainCommand", "MEventDomainCommand"}) {
        SCOPED_TRACE(name);
        CmRef<CmObject> made(createObjectByName(name));
        ASSERT_TRUE(made);
        EXPECT_STREQ(made->getClassName(), name);
        EXPECT_TRUE(made->isA("MCommand"));
        auto* command = static_cast<MCommand*>(made.get());
        command->executeWithoutUndo();
        EXPECT_FALSE(command->isUndoable());
        CmLinkedList nodes;
        CmLinkedList events;
        command->collectAffected(&nodes, &events);
        EXPECT_EQ(nodes.getCount() + events.getCount(), 0);
    }
}

// --- converting a track -----------------------------------------------------------------

class ConvertTimeDomainTest : public ::testing::Test {
protected:
    // Converts the track to the domain; the macro is kept for undo.
    bool convert(const TTimeDomain& domain) {
        CmLinkedList visited;
        return track->convertTimeDomain(context.get(), macro.get(), domain, &visited);
    }
    MDataNode* trackNode() { return track->getNode(); }
    std::vector<double> startsOf(MDataNode* node) {
        std::vector<double> starts;
        for (std::int32_t i = 0; i < node->getEventCount(); ++i)
            starts.push_back(node->getEvent(i)->getStart());
        return starts;
    }

    CmRef<MRoot> root{new MRoot(nullptr)};
    CmRef<MTestTrackEvent> track{new MTestTrackEvent("Track")};
    CmRef<MEditContext> context{new MEditContext(root.get(), track.get())};
    CmRef<MMacroCommand> macro{new MMacroCommand};
};

TEST_F(ConvertTimeDomainTest, ReexpressesEveryTimeDownThePartsAndUndoesAsOne) {
    MPartEvent* loose = domAddPart(trackNode(), 1.0, 2.0);
    CmRef<MListNode> content(new MListNode("content"));
    MPartEvent* holder = domAddPart(trackNode(), 3.0, 1.5, content.get());
    DomainLeaf* inner = domAddLeaf(content.get(), 0.5, 0.25, 0.125);

    ASSERT_TRUE(convert(domMillis()));
    // Only commands so far: nothing has moved.
    EXPECT_TRUE(trackNode()->getDomain().isSameAs(domSeconds()));
    EXPECT_DOUBLE_EQ(loose->getStart(), 1.0);

    macro->executeWithoutUndo();
    struct Expect {
        const char* label;
        MEvent* event;
        double start;
        double length;
        double offset;
    };
    const Expect after[] = {{"loose part", loose, 1000.0, 2000.0, 0.0},
                            {"part with content", holder, 3000.0, 1500.0, 0.0},
                            {"event in the part", inner, 500.0, 250.0, 125.0}};
    for (const Expect& e : after) {
        SCOPED_TRACE(e.label);
        EXPECT_NEAR(e.event->getStart(), e.start, 1e-9);
        EXPECT_NEAR(e.event->getLength(), e.length, 1e-9);
        EXPECT_NEAR(e.event->getOffset(), e.offset, 1e-9);
    }
    EXPECT_TRUE(trackNode()->getDomain().isSameAs(domMillis()));
    EXPECT_TRUE(content->getDomain().isSameAs(domMillis()));

    macro->undoWithoutHistory();
    const Expect before[] = {{"loose part", loose, 1.0, 2.0, 0.0},
                             {"part with content", holder, 3.0, 1.5, 0.0},
                             {"event in the part", inner, 0.5, 0.25, 0.125}};
    for (const Expect& e : before) {
        SCOPED_TRACE(e.label);
        EXPECT_NEAR(e.event->getStart(), e.start, 1e-12);
        EXPECT_NEAR(e.event->getLength(), e.length, 1e-12);
        EXPECT_NEAR(e.event->getOffset(), e.offset, 1e-12);
    }
    EXPECT_TRUE(trackNode()->getDomain().isSameAs(domSeconds()));
    EXPECT_TRUE(content->getDomain().isSameAs(domSeconds()));
}

TEST_F(ConvertTimeDomainTest, ATrackAlreadyInTheDomainOrWithoutNodeAddsNothing) {
    domAddPart(trackNode(), 1.0, 2.0);
    EXPECT_TRUE(convert(domSeconds()));
    EXPECT_TRUE(macro->isEmpty());

    CmRef<MTestTrackEvent> empty(new MTestTrackEvent);
    CmLinkedList visited;
    EXPECT_TRUE(empty->convertTimeDomain(context.get(), macro.get(), domMillis(), &visited));
    EXPECT_TRUE(macro->isEmpty());
}

// Equal starts stay equal after a conversion; under the strict-order option each later
// one is raised just past its predecessor (first by 1e-7), also where 1e-7 is too small
// to change the value at all.
TEST_F(ConvertTimeDomainTest, TheStrictOrderOptionRaisesEqualNewStartsJustPastEachOther) {
    struct Case {
        const char* label;
        bool strict;
        double start;
    };
    const Case cases[] = {{"plain", false, 2.0}, {"strict", true, 2.0}, {"strict, far out", true, 2e9}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CmRef<MTestTrackEvent> own(new MTestTrackEvent("own"));
        MDataNode* node = own->getNode();
        if (c.strict) node->addFlags(MDataNode::kFlagCopied);
        for (int i = 0; i < 4; ++i) domAddLeaf(node, c.start, 0.5);
        domAddLeaf(node, c.start + 1.0, 0.5);
        CmRef<MEditContext> ownContext(new MEditContext(root.get(), own.get()));
        CmRef<MMacroCommand> steps(new MMacroCommand);
        CmLinkedList visited;
        ASSERT_TRUE(own->convertTimeDomain(ownContext.get(), steps.get(), domMillis(), &visited));
        steps->executeWithoutUndo();

        const std::vector<double> starts = startsOf(node);
        ASSERT_EQ(starts.size(), 5u);
        const double converted = c.start * 1000.0;
        EXPECT_DOUBLE_EQ(starts[0], converted);
        for (std::size_t i = 1; i < 4; ++i) {
            if (c.strict) {
                EXPECT_GT(starts[i], starts[i - 1]) << i;
                // Never more than the steps add up to, or one representable step.
                const double oneStep = std::nextafter(starts[i - 1], 1e300) - starts[i - 1];
                EXPECT_LE(starts[i] - starts[i - 1], std::max(1.2e-7, oneStep)) << i;
            } else {
                EXPECT_EQ(starts[i], converted) << i;
            }
        }
        if (c.strict && c.start < 1e6) {
            EXPECT_NEAR(starts[1] - starts[0], 1e-7, 1e-9);
        }
        EXPECT_DOUBLE_EQ(starts[4], converted + 1000.0);
    }
}

TEST_F(ConvertTimeDomainTest, APartNodeSharedWithAnotherContainerFailsTheConversion) {
    CmRef<MListNode> content(new MListNode("shared"));
    domAddPart(trackNode(), 1.0, 1.0, content.get());
    domAddLeaf(content.get(), 0.25, 0.25);

    // A second part in the same track shares it: still one content, converted once.
    domAddPart(trackNode(), 4.0, 1.0, content.get());
    ASSERT_TRUE(convert(domMillis()));
    CmLinkedList collected;
    EXPECT_TRUE(macro->collectCommands("MNodeDomainCommand", collected));
    EXPECT_EQ(collected.getCount(), 2);  // the track's node and the content

    // A part on another track shares it too: its content cannot count in two domains.
    CmRef<MTestTrackEvent> other(new MTestTrackEvent("Other"));
    domAddPart(other->getNode(), 2.0, 1.0, content.get());
    CmRef<MMacroCommand> refused(new MMacroCommand);
    CmLinkedList visited;
    EXPECT_FALSE(track->convertTimeDomain(context.get(), refused.get(), domMillis(), &visited));
    EXPECT_TRUE(trackNode()->getDomain().isSameAs(domSeconds()));
    EXPECT_TRUE(content->getDomain().isSameAs(domSeconds()));
}
