#include "vizo/source/project/mcontextlistaccessor.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "frame/source/base/cmarray.h"
#include "vizo/source/project/marraynode.h"
#include "vizo/source/project/meditcontext.h"
#include "vizo/source/project/meventfilter.h"
#include "vizo/source/project/mroot.h"
#include "tests/vizo/source/project/testevents.h"

namespace {

// A leaf event with a tag that tells equal starts apart.
class CtlEvent : public TimedTestEvent {
    CM_DECLARE_CLASS(CtlEvent, MEvent)
public:
    CtlEvent() = default;
    CtlEvent(double startTime, int eventTag) : TimedTestEvent(startTime, 0.5), tag(eventTag) {}
    CtlEvent(const CtlEvent& other) : TimedTestEvent(other), tag(other.tag) {}
    int tag = 0;
};

CM_DEFINE_CLASS(CtlEvent, MEvent);

class CtlPart : public PartTestEvent {
    CM_DECLARE_CLASS(CtlPart, MEvent)
public:
    CtlPart() = default;
    CtlPart(const CtlPart& other) : PartTestEvent(other) {}
};

CM_DEFINE_CLASS(CtlPart, MEvent);

// Lets through the events with an odd tag.
class CtlOddTags : public MEventFilter {
public:
    bool accept(MEvent* event) override {
        auto* tagged = dynamic_cast<CtlEvent*>(event);
        return tagged && tagged->tag % 2 == 1;
    }
};

// Parts in a root, each with its own array node of tagged events, and an edit context
// on each part.
class ContextListTest : public ::testing::Test {
protected:
    void SetUp() override {
        root.reset(new MRoot(nullptr));
        root->setLength(600.0);
        rootContext.reset(new MEditContext(root.get()));
    }
    void TearDown() override {
        contexts.removeAll();
        contextRefs.clear();
        parts.clear();
        rootContext.reset();
        root.reset();
    }

    // A part at the global start with events at the local starts; tags count on from
    // the part's number times 10.
    MEditContext* addPart(double start, const std::vector<double>& localStarts) {
        CmRef<CtlPart> part(new CtlPart());
        part->setStart(start);
        part->setLength(100.0);
        auto* node = static_cast<MArrayNode*>(part->getNode());
        int tag = static_cast<int>(parts.size()) * 10;
        for (double local : localStarts)
            EXPECT_TRUE(node->addEvent(new CtlEvent(local, ++tag)));
        CmRef<MEditContext> context(new MEditContext(rootContext.get(), part.get()));
        contexts.add(context.get());
        contextRefs.push_back(context);
        parts.push_back(part);
        return context.get();
    }
    // A context without a node.
    MEditContext* addEmptyContext() {
        CmRef<MEditContext> context(new MEditContext());
        contexts.add(context.get());
        contextRefs.push_back(context);
        return context.get();
    }

    // The global start and context of every event a forward walk meets.
    static std::vector<std::pair<double, MContext*>> walkForwards(MContextListAccessor& list) {
        std::vector<std::pair<double, MContext*>> seen;
        for (list.first(); !list.isDone() && seen.size() < 100;) {
            MContext* context = list.currentContext();
            MEvent* event = list.next();
            if (!event || !context) break;
            seen.emplace_back(context->eventStart(event), context);
        }
        return seen;
    }
    static std::vector<int> tagsBackwards(MContextListAccessor& list) {
        std::vector<int> seen;
        list.last();
        while (MEvent* event = list.previous()) {
            seen.push_back(static_cast<CtlEvent*>(event)->tag);
            if (seen.size() > 100) break;
        }
        return seen;
    }

    CmRef<MRoot> root;
    CmRef<MEditContext> rootContext;
    CmArray contexts;
    std::vector<CmRef<MEditContext>> contextRefs;
    std::vector<CmRef<CtlPart>> parts;
};

}  // namespace

TEST_F(ContextListTest, ClassNamesAndChains) {
    MContextListAccessor list;
    MContextInfo info;
    EXPECT_STREQ(list.getClassName(), "MContextListAccessor");
    EXPECT_TRUE(list.isA("MAccessor"));
    EXPECT_TRUE(list.isA("CmObject"));
    EXPECT_STREQ(info.getClassName(), "MContextInfo");
    EXPECT_EQ(list.currentIndex(), -1);
    EXPECT_EQ(list.current(), nullptr);
    EXPECT_TRUE(list.isDone());
}

TEST_F(ContextListTest, TwoPartsWalkInGlobalOrderSwitchingContexts) {
    MEditContext* early = addPart(0.0, {0.0, 1.0});
    MEditContext* late = addPart(2.0, {0.0, 1.0});
    MContextListAccessor list(contexts, MAccessor::kUnlocked);
    EXPECT_EQ(list.count(), 4);

    const auto seen = walkForwards(list);
    ASSERT_EQ(seen.size(), 4u);
    const double starts[] = {0.0, 1.0, 2.0, 3.0};
    MContext* owners[] = {early, early, late, late};
    for (std::size_t i = 0; i < seen.size(); ++i) {
        EXPECT_DOUBLE_EQ(seen[i].first, starts[i]) << i;
        EXPECT_EQ(seen[i].second, owners[i]) << i;
    }
    EXPECT_TRUE(list.isDone());
    EXPECT_EQ(list.current(), nullptr);
    EXPECT_EQ(tagsBackwards(list), (std::vector<int>{12, 11, 2, 1}));
}

TEST_F(ContextListTest, InterleavedPartsMergeLikeSortedLists) {
    addPart(0.0, {0.0, 2.0, 4.0});
    addPart(1.0, {0.0, 2.0});
    addPart(0.5, {2.0});
    MContextListAccessor list(contexts, MAccessor::kUnlocked);
    std::vector<int> tags;
    for (list.first(); !list.isDone();) {
        MEvent* event = list.next();
        ASSERT_NE(event, nullptr);
        tags.push_back(static_cast<CtlEvent*>(event)->tag);
    }
    // Global starts 0, 1, 2, 2.5, 3, 4.
    EXPECT_EQ(tags, (std::vector<int>{1, 11, 2, 21, 12, 3}));
    EXPECT_EQ(tagsBackwards(list), (std::vector<int>{3, 12, 21, 2, 11, 1}));
}

TEST_F(ContextListTest, EqualStartsGoFirstInListOrderBothWays) {
    MEditContext* first = addPart(0.0, {0.0, 1.0});
    MEditContext* second = addPart(0.0, {0.0, 1.0});
    MContextListAccessor list(contexts, MAccessor::kUnlocked);

    const auto seen = walkForwards(list);
    ASSERT_EQ(seen.size(), 4u);
    MContext* owners[] = {first, second, first, second};
    for (std::size_t i = 0; i < seen.size(); ++i)
        EXPECT_EQ(seen[i].second, owners[i]) << i;
    EXPECT_EQ(tagsBackwards(list), (std::vector<int>{2, 12, 1, 11}));
}

TEST_F(ContextListTest, AContextWithoutANodeContributesNothing) {
    addEmptyContext();
    addPart(1.0, {0.0, 1.0});
    MContextListAccessor list(contexts, MAccessor::kUnlocked);
    ASSERT_EQ(list.entryCount(), 2);
    EXPECT_EQ(list.entryAt(0)->getAccessor(), nullptr);
    EXPECT_EQ(list.count(), 2);
    const auto seen = walkForwards(list);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_DOUBLE_EQ(seen[0].first, 1.0);
    EXPECT_DOUBLE_EQ(seen[1].first, 2.0);
    EXPECT_TRUE(list.isDone());
}

TEST_F(ContextListTest, OnlyContextsWithoutNodesAreDoneAtOnce) {
    addEmptyContext();
    addEmptyContext();
    MContextListAccessor list(contexts, MAccessor::kUnlocked);
    list.first();
    EXPECT_TRUE(list.isDone());
    EXPECT_EQ(list.current(), nullptr);
    EXPECT_EQ(list.currentContext(), nullptr);
    EXPECT_EQ(list.next(), nullptr);
    EXPECT_EQ(list.count(), 0);
}

TEST_F(ContextListTest, SeekFindsTheLastStartNotAfterTheTime) {
    MEditContext* early = addPart(0.0, {0.0, 1.0});
    MEditContext* late = addPart(2.0, {0.0, 1.0});
    MContextListAccessor list(contexts, MAccessor::kUnlocked);
    struct Case {
        double time;
        int tag;
        MContext* context;
    };
    const Case cases[] = {
        {-5.0, 1, early}, {0.0, 1, early}, {1.5, 2, early}, {2.0, 11, late},
        {2.9, 11, late},  {3.0, 12, late}, {50.0, 12, late},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.time);
        list.seek(k.time);
        auto* event = static_cast<CtlEvent*>(list.current());
        ASSERT_NE(event, nullptr);
        EXPECT_EQ(event->tag, k.tag);
        EXPECT_EQ(list.currentContext(), k.context);
    }
    // After a seek the walk goes on in order, the other entries catching up.
    list.seek(1.5);
    std::vector<int> tags;
    while (MEvent* event = list.next()) tags.push_back(static_cast<CtlEvent*>(event)->tag);
    EXPECT_EQ(tags, (std::vector<int>{2, 11, 12}));
}

TEST_F(ContextListTest, SetCurrentInPlacesTheWalkInThatContext) {
    addPart(0.0, {0.0, 1.0, 5.0});
    MEditContext* late = addPart(2.0, {0.0, 1.0});
    MContextListAccessor list(contexts, MAccessor::kUnlocked);
    auto* target = static_cast<MArrayNode*>(parts[1]->getNode())->getEvent(1);
    list.first();
    list.setCurrentIn(target, late);
    EXPECT_EQ(list.current(), target);
    EXPECT_EQ(list.currentContext(), late);
    std::vector<int> tags;
    while (MEvent* event = list.next()) tags.push_back(static_cast<CtlEvent*>(event)->tag);
    EXPECT_EQ(tags, (std::vector<int>{12, 3}));

    // Without an event or a context nothing moves.
    list.first();
    list.setCurrentIn(nullptr, late);
    list.setCurrentIn(target, nullptr);
    EXPECT_EQ(static_cast<CtlEvent*>(list.current())->tag, 1);
}

TEST_F(ContextListTest, FilterReachesEveryEntry) {
    addPart(0.0, {0.0, 1.0, 2.0});
    addPart(0.5, {0.0, 1.0});
    MContextListAccessor list(contexts, MAccessor::kUnlocked);
    CtlOddTags odd;
    list.setFilter(&odd);
    EXPECT_EQ(list.getFilter(), &odd);
    EXPECT_EQ(list.count(), 3);
    ASSERT_NE(list.current(), nullptr) << "setting the filter goes to the first event";
    std::vector<int> tags;
    while (MEvent* event = list.next()) tags.push_back(static_cast<CtlEvent*>(event)->tag);
    EXPECT_EQ(tags, (std::vector<int>{1, 11, 3}));
}

TEST_F(ContextListTest, EntriesHoldTheirContexts) {
    MEditContext* context = addPart(0.0, {0.0});
    const auto before = context->getRefCount();
    {
        MContextListAccessor list(contexts, MAccessor::kUnlocked);
        EXPECT_EQ(context->getRefCount(), before + 1);
        EXPECT_EQ(list.entryAt(0)->getContext(), context);
    }
    EXPECT_EQ(context->getRefCount(), before);
}

TEST_F(ContextListTest, InfoCloneHasItsOwnAccessor) {
    MEditContext* context = addPart(0.0, {0.0, 1.0});
    const auto contextRefsBefore = context->getRefCount();
    auto* info = new MContextInfo(context, MAccessor::kUnlocked);
    ASSERT_NE(info->getAccessor(), nullptr);
    info->getAccessor()->first();
    info->refresh();
    const auto accessorRefs = info->getAccessor()->getRefCount();

    auto* copy = static_cast<MContextInfo*>(info->clone());
    EXPECT_NE(copy->getAccessor(), info->getAccessor());
    EXPECT_EQ(info->getAccessor()->getRefCount(), accessorRefs);
    EXPECT_EQ(copy->getContext(), context);
    EXPECT_EQ(context->getRefCount(), contextRefsBefore + 2);
    EXPECT_TRUE(copy->isValid());
    EXPECT_DOUBLE_EQ(copy->getStart(), 0.0);

    // Each walks on its own; releasing the original leaves the copy's accessor working.
    info->getAccessor()->next();
    info->releaseCount();
    EXPECT_EQ(static_cast<CtlEvent*>(copy->getAccessor()->current())->tag, 1);
    copy->getAccessor()->next();
    copy->refresh();
    EXPECT_DOUBLE_EQ(copy->getStart(), 1.0);
    copy->releaseCount();
    EXPECT_EQ(context->getRefCount(), contextRefsBefore);
}

TEST_F(ContextListTest, InfoOnNothingHasNoAccessorAndIsNotValid) {
    MContextInfo info(nullptr, MAccessor::kRead);
    info.refresh();
    EXPECT_EQ(info.getAccessor(), nullptr);
    EXPECT_FALSE(info.isValid());
}

TEST_F(ContextListTest, CloneWalksOnItsOwnFromTheSamePlace) {
    addPart(0.0, {0.0, 1.0});
    addPart(2.0, {0.0, 1.0});
    CtlOddTags odd;
    auto* list = new MContextListAccessor(contexts, MAccessor::kRead);
    list->first();
    list->next();
    list->next();  // now on the second part's first event

    CmRef<MContextListAccessor> copy(static_cast<MContextListAccessor*>(list->clone()));
    EXPECT_EQ(copy->getMode(), MAccessor::kRead);
    EXPECT_EQ(copy->currentIndex(), list->currentIndex());
    ASSERT_EQ(copy->entryCount(), 2);
    for (std::int32_t i = 0; i < 2; ++i)
        EXPECT_NE(copy->entryAt(i)->getAccessor(), list->entryAt(i)->getAccessor());
    EXPECT_EQ(copy->current(), list->current());

    list->next();
    list->releaseCount();
    std::vector<int> tags;
    while (MEvent* event = copy->next()) tags.push_back(static_cast<CtlEvent*>(event)->tag);
    EXPECT_EQ(tags, (std::vector<int>{11, 12}));

    copy->setFilter(&odd);
    CmRef<MContextListAccessor> filtered(static_cast<MContextListAccessor*>(copy->clone()));
    EXPECT_EQ(filtered->getFilter(), &odd);
}
