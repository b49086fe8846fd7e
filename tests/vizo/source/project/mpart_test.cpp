#include "vizo/source/project/mpart.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <thread>
#include <string>
#include <vector>

#include "frame/source/base/cmlinkedlist.h"
#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fbinaryobjectarchive.h"
#include "frame/source/storage/fmemorystream.h"
#include "tests/support/objectroundtrip.h"
#include "tests/vizo/source/project/documentroundtrip.h"
#include "tests/vizo/source/project/prioritytestevent.h"
#include "vizo/source/project/marraynode.h"
#include "vizo/source/project/mcontext.h"
#include "vizo/source/project/mdatanode.h"
#include "vizo/source/project/meventfilter.h"
#include "vizo/source/project/mroot.h"

namespace {

// A leaf child with a start, a length, a tag and a priority.
class PrtChild : public PriorityTestEvent<PrtChild> {
    CM_DECLARE_CLASS(PrtChild, MEvent)
public:
    using PriorityTestEvent::PriorityTestEvent;
};
CM_DEFINE_CLASS(PrtChild, MEvent);

class PrtSkipTag : public MEventFilter {
public:
    explicit PrtSkipTag(std::int32_t skipped) : tag(skipped) {}
    bool accept(MEvent* event) override { return static_cast<PrtChild*>(event)->tag != tag; }
    std::int32_t tag;
};

// The referring events of a node, in order.
std::vector<MEvent*> prtReferrers(const MDataNode& node) {
    std::vector<MEvent*> result;
    CmLinkedListIterator walk(&node.getReferrers());
    walk.first();
    while (CmObject* referrer = walk.next())
        result.push_back(static_cast<MEvent*>(referrer));
    return result;
}

class PartEventTest : public ::testing::Test {
protected:
    void SetUp() override { liveBefore = PrtChild::live(); }
    void TearDown() override { EXPECT_EQ(PrtChild::live(), liveBefore) << "events leaked"; }
    int liveBefore = 0;
};

// --- construction and shared copies ---

TEST_F(PartEventTest, DefaultPartIsEmptyAndAnswersAsAPart) {
    CmRef<MPartEvent> part(new MPartEvent);
    EXPECT_EQ(part->getStart(), 0.0);
    EXPECT_EQ(part->getLength(), 0.0);
    EXPECT_EQ(part->getNode(), nullptr);
    EXPECT_EQ(part->getContainerNode(), nullptr);
    EXPECT_EQ(part->getVertical(), 0);
    EXPECT_EQ(part->getPriority(), 0);
    EXPECT_TRUE(part->isPart());
    EXPECT_TRUE(part->hasContent());
    EXPECT_TRUE(part->isA("MEvent"));
    EXPECT_TRUE(part->isA("CmIDLink"));
    EXPECT_TRUE(part->isTypeOf("MPartEvent"));
    EXPECT_FALSE(part->isTypeOf("MEvent"));
    EXPECT_EQ(part->newChildAccessor(MAccessor::kRead), nullptr) << "no content, no accessor";
    // Made by class name as the archives do.
    CmRef<CmObject> made(MPartEvent::classRecord.create());
    ASSERT_TRUE(made);
    EXPECT_TRUE(made->isTypeOf("MPartEvent"));
    EXPECT_EQ(static_cast<MPartEvent*>(made.get())->getNode(), nullptr);
}

TEST_F(PartEventTest, CloneOfABarePartSharesTheNode) {
    CmRef<MArrayNode> node(new MArrayNode("Chorus"));
    CmRef<MArrayNode> container(new MArrayNode("Track"));
    CmRef<MPartEvent> part(new MPartEvent);
    part->setStart(4.0);
    part->setLength(2.5);
    part->setVertical(-3);
    part->setSelected(true);
    part->setMuted(true);
    part->setNode(node.get());
    part->setContainerNode(container.get());
    const std::int32_t refsBefore = node->getRefCount();

    auto* clone = static_cast<MPartEvent*>(part->clone());
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->getNode(), node.get());
    EXPECT_EQ(prtReferrers(*node), (std::vector<MEvent*>{part.get(), clone}))
        << "the owner stays first, the shared copy follows";
    EXPECT_EQ(node->getRefCount(), refsBefore + 1);
    EXPECT_EQ(clone->getStart(), 4.0);
    EXPECT_EQ(clone->getLength(), 2.5);
    EXPECT_EQ(clone->getVertical(), -3);
    EXPECT_EQ(clone->getContainerNode(), nullptr) << "the container is not copied";
    EXPECT_TRUE(clone->isMutedFlag());
    EXPECT_FALSE(clone->isSelectedFlag());
    EXPECT_STREQ(clone->getName(), "Chorus");

    clone->releaseCount();
    EXPECT_EQ(prtReferrers(*node), (std::vector<MEvent*>{part.get()}));
    EXPECT_EQ(node->getRefCount(), refsBefore);
}

TEST_F(PartEventTest, CopyModeOneMakesNoCopyOfAPartWithContent) {
    CmRef<MArrayNode> node(new MArrayNode);
    CmRef<MPartEvent> part(new MPartEvent);
    part->setNode(node.get());
    EXPECT_EQ(part->copy(1), nullptr) << "mode 1 copies only events without a node";
    CmRef<MEvent> full(part->copy(0));
    ASSERT_TRUE(full);
    EXPECT_EQ(full->getNode(), node.get()) << "a bare part's clone shares its node";
    EXPECT_EQ(prtReferrers(*node).size(), 2u);
    full = CmRef<MEvent>();
    EXPECT_EQ(prtReferrers(*node).size(), 1u);
}

TEST_F(PartEventTest, SetNodeMovesThePartBetweenNodes) {
    CmRef<MArrayNode> first(new MArrayNode("First"));
    CmRef<MArrayNode> second(new MArrayNode("Second"));
    const std::int32_t firstRefs = first->getRefCount();
    const std::int32_t secondRefs = second->getRefCount();
    CmRef<MPartEvent> part(new MPartEvent);
    CmRef<MPartEvent> other(new MPartEvent);
    EXPECT_TRUE(part->setNode(first.get()));
    EXPECT_TRUE(other->setNode(first.get()));
    EXPECT_EQ(first->getRefCount(), firstRefs + 2);

    EXPECT_TRUE(part->setNode(second.get()));
    EXPECT_EQ(part->getNode(), second.get());
    EXPECT_EQ(prtReferrers(*first), (std::vector<MEvent*>{other.get()}));
    EXPECT_EQ(prtReferrers(*second), (std::vector<MEvent*>{part.get()}));
    EXPECT_EQ(first->getRefCount(), firstRefs + 1);
    EXPECT_EQ(second->getRefCount(), secondRefs + 1);
    EXPECT_EQ(first->getPrimaryReferrer(), other.get()) << "the remaining part owns the node";

    // Setting the same node again changes nothing.
    EXPECT_TRUE(part->setNode(second.get()));
    EXPECT_EQ(prtReferrers(*second).size(), 1u);
    EXPECT_EQ(second->getRefCount(), secondRefs + 1);

    EXPECT_TRUE(part->setNode(nullptr));
    EXPECT_EQ(part->getNode(), nullptr);
    EXPECT_TRUE(prtReferrers(*second).empty());
    EXPECT_EQ(second->getRefCount(), secondRefs);
}

TEST_F(PartEventTest, PartHoldsTheOnlyReferenceItsNodeNeeds) {
    // The node lives as long as a part refers to it.
    auto* node = new MArrayNode("Held");
    auto* part = new MPartEvent;
    part->setNode(node);
    node->releaseCount();  // the part's reference is the only one now
    EXPECT_EQ(node->getRefCount(), 1);
    EXPECT_TRUE(node->addEvent(new PrtChild(1.0, 1.0)));
    auto* clone = static_cast<MPartEvent*>(part->clone());
    part->releaseCount();
    ASSERT_EQ(clone->getNode(), node) << "the clone keeps the content alive";
    EXPECT_EQ(node->getEventCount(), 1);
    clone->releaseCount();  // the node and its child go with it (checked by the leak count)
}

// --- use counts through shared parts ---

TEST_F(PartEventTest, SharedNodeReachedTwiceCountsTwoUses) {
    CmRef<MArrayNode> track(new MArrayNode("Track"));
    ASSERT_TRUE(track->addUse(nullptr));  // reached once
    CmRef<MPartNode> shared(new MPartNode("Shared"));
    CmRef<MPartNode> inner(new MPartNode("Inner"));
    auto* innerPart = new MPartEvent;
    innerPart->setNode(inner.get());
    ASSERT_TRUE(shared->addEvent(innerPart));

    auto* a = new MPartEvent;
    a->setNode(shared.get());
    auto* b = static_cast<MPartEvent*>(a->clone());
    b->setStart(8.0);
    for (MPartEvent* part : {a, b}) {
        ASSERT_TRUE(track->addEvent(part));
        ASSERT_TRUE(part->attachTo(track.get()));
    }
    EXPECT_EQ(track->getUseCount(), 1);
    EXPECT_EQ(shared->getUseCount(), 2);
    EXPECT_EQ(inner->getUseCount(), 2) << "reached through each of the two shared parts";

    ASSERT_TRUE(b->detachFrom(track.get()));
    ASSERT_TRUE(track->removeEvent(b));
    b->releaseCount();
    EXPECT_EQ(shared->getUseCount(), 1);
    EXPECT_EQ(inner->getUseCount(), 1);
    EXPECT_EQ(prtReferrers(*shared), (std::vector<MEvent*>{a}));
}

// --- stored forms ---

TEST_F(PartEventTest, VerticalTravelsInTheBinaryFormButNeverStaysInTheList) {
    for (Krelthorn::int32 vertical : {0, 7, -7}) {
        SCOPED_TRACE("vertical " + std::to_string(vertical));
        CmRef<MArrayNode> node(new MArrayNode("Verse"));
        EXPECT_TRUE(node->addEvent(new PrtChild(0.5, 1.0, 11)));
        CmRef<MPartEvent> part(new MPartEvent);
        part->setStart(3.0);
        part->setLength(5.0);
        part->setVertical(vertical);
        part->setNode(node.get());
        part->setIntIdAttribute(MEvent::kColorId, 0x102030);
        for (Krelthorn::int16 order : {Krelthorn::int16{0}, Krelthorn::int16{1}}) {
            CmRef<CmObject> read = TestSupport::objectRoundTrip(part.get(), order, "MPartEvent");
            EXPECT_FALSE(part->hasAttributeById(MPartEvent::kVerticalId))
                << "the writer leaves no 'Vert' behind";
            EXPECT_TRUE(part->hasAttributeById(MEvent::kColorId));
            ASSERT_TRUE(read);
            ASSERT_TRUE(read->isTypeOf("MPartEvent"));
            auto* copy = static_cast<MPartEvent*>(read.get());
            EXPECT_EQ(copy->getVertical(), vertical);
            EXPECT_FALSE(copy->hasAttributeById(MPartEvent::kVerticalId));
            EXPECT_EQ(copy->intAttributeById(MEvent::kColorId), 0x102030);
            EXPECT_EQ(copy->getStart(), 3.0);
            EXPECT_EQ(copy->getLength(), 5.0);
            ASSERT_NE(copy->getNode(), nullptr);
            EXPECT_NE(copy->getNode(), node.get());
            EXPECT_EQ(prtReferrers(*copy->getNode()), (std::vector<MEvent*>{copy}));
            ASSERT_EQ(copy->getNode()->getEventCount(), 1);
            EXPECT_EQ(static_cast<PrtChild*>(copy->getNode()->getEvent(0))->tag, 11);
        }
    }
}

TEST_F(PartEventTest, VertIdIsTheFourLettersLittleEndian) {
    EXPECT_EQ(MPartEvent::kVerticalId, 0x74726556u);
}

TEST_F(PartEventTest, StoredVertWithoutAVerticalWriterStillReads) {
    // A plain event base form whose list carries 'Vert' (as another writer might leave
    // it): the reader takes the value and drops the entry.
    CmRef<MPartEvent> source(new MPartEvent);
    source->setIntIdAttribute(MPartEvent::kVerticalId, 42);
    CmRef<FMemoryStream> stream(new FMemoryStream);
    {
        FBinaryObjectArchive writer(stream.get(), true);
        ASSERT_TRUE(writer.writeObject(source.get()));  // the part's own writer overrides it
    }
    EXPECT_FALSE(source->hasAttributeById(MPartEvent::kVerticalId))
        << "the writer replaces and then removes 'Vert'";
    stream->rewind();
    FBinaryObjectArchive reader(stream.get(), false);
    CmRef<CmObject> read(reader.readObject("MPartEvent"));
    ASSERT_TRUE(read);
    EXPECT_EQ(static_cast<MPartEvent*>(read.get())->getVertical(), 0)
        << "the vertical place written was 0";
}

TEST_F(PartEventTest, TruncatedBinaryFormFailsWithoutACrash) {
    CmRef<MArrayNode> node(new MArrayNode("Cut"));
    EXPECT_TRUE(node->addEvent(new PrtChild(0.0, 1.0, 1)));
    CmRef<MPartEvent> part(new MPartEvent);
    part->setVertical(5);
    part->setNode(node.get());
    CmRef<FMemoryStream> full(new FMemoryStream);
    {
        FBinaryObjectArchive writer(full.get(), true);
        ASSERT_TRUE(writer.writeObject(part.get()));
    }
    const std::int64_t size = full->getSize();
    ASSERT_GT(size, 8);
    for (std::int64_t cut = 0; cut < size; cut += 3) {
        CmRef<FMemoryStream> stream(new FMemoryStream);
        ASSERT_EQ(stream->write(full->getData(), static_cast<Krelthorn::int32>(cut), nullptr), Krelthorn::kResultOk);
        stream->rewind();
        FBinaryObjectArchive reader(stream.get(), false);
        CmRef<CmObject> read(reader.readObject("MPartEvent"));
        EXPECT_TRUE(!read || reader.getError() != kArchiveOk)
            << "a part cut at byte " << cut << " of " << size << " read as whole";
    }
}

TEST_F(PartEventTest, VerticalAttributeOnlyWhenNotZero) {
    struct Case {
        Krelthorn::int32 vertical;
        bool stored;
    };
    for (const Case& c : {Case{0, false}, Case{1, true}, Case{-4, true}}) {
        SCOPED_TRACE("vertical " + std::to_string(c.vertical));
        CmRef<MPartEvent> part(new MPartEvent);
        part->setVertical(c.vertical);
        CmRef<FAttributes> attributes(new FAttributes);
        ASSERT_TRUE(part->storeAttributes(*attributes));
        EXPECT_EQ(attributes->hasAttribute("Vertical"), c.stored);
        Krelthorn::int32 value = 99;
        if (c.stored) {
            ASSERT_TRUE(attributes->getInt32("Vertical", value));
            EXPECT_EQ(value, c.vertical);
        }
        EXPECT_FALSE(part->hasAttributeById(MPartEvent::kVerticalId));

        CmRef<MPartEvent> restored(new MPartEvent);
        restored->setVertical(55);  // a missing member gives 0
        ASSERT_TRUE(restored->restoreAttributes(*attributes));
        EXPECT_EQ(restored->getVertical(), c.vertical);
        EXPECT_FALSE(restored->hasAttributeById(MPartEvent::kVerticalId));
    }
}

TEST_F(PartEventTest, AttributeTreeRoundTripThroughTheDocumentKeepsTheContent) {
    CmRef<MArrayNode> node(new MArrayNode("Bridge"));
    EXPECT_TRUE(node->addEvent(new PrtChild(2.0, 1.0, 3)));
    EXPECT_TRUE(node->addEvent(new PrtChild(1.0, 1.0, 4)));
    CmRef<MPartEvent> part(new MPartEvent);
    part->setStart(12.0);
    part->setLength(6.0);
    part->setVertical(2);
    part->setNode(node.get());
    CmRef<FAttributes> attributes(new FAttributes);
    ASSERT_TRUE(part->storeAttributes(*attributes));
    CmRef<FAttributes> read = attributesThroughDocument(*attributes, "PartDoc");
    ASSERT_TRUE(read);
    CmRef<MPartEvent> restored(new MPartEvent);
    ASSERT_TRUE(restored->restoreAttributes(*read));
    EXPECT_EQ(restored->getStart(), 12.0);
    EXPECT_EQ(restored->getLength(), 6.0);
    EXPECT_EQ(restored->getVertical(), 2);
    ASSERT_NE(restored->getNode(), nullptr);
    EXPECT_STREQ(restored->getName(), "Bridge");
    ASSERT_EQ(restored->getNode()->getEventCount(), 2);
    EXPECT_EQ(prtReferrers(*restored->getNode()), (std::vector<MEvent*>{restored.get()}));
}

// --- split ---

TEST_F(PartEventTest, SplitCutsTheChildrenAcrossTheTime) {
    CmRef<MRoot> root(new MRoot(nullptr));
    CmRef<MContext> context(new MContext(root.get()));
    auto* part = new MPartEvent;
    part->setStart(10.0);
    part->setLength(8.0);
    part->setVertical(3);
    {
        CmRef<MArrayNode> content(new MArrayNode("Verse"));
        part->setNode(content.get());
    }
    ASSERT_TRUE(root->getNode()->addEvent(part));
    ASSERT_TRUE(part->getNode()->addEvent(new PrtChild(0.0, 2.0, 1)));  // left
    ASSERT_TRUE(part->getNode()->addEvent(new PrtChild(1.0, 4.0, 2)));  // across: cut
    ASSERT_TRUE(part->getNode()->addEvent(new PrtChild(5.0, 1.0, 3)));  // right
    MEvent* left = nullptr;
    MEvent* right = nullptr;
    ASSERT_TRUE(part->split(context.get(), 13.0, left, right));
    ASSERT_NE(left, nullptr);
    ASSERT_NE(right, nullptr);
    EXPECT_NEAR(context->eventEnd(left), 13.0, 1e-9);
    EXPECT_NEAR(context->eventStart(right), 13.0, 1e-9);
    auto tags = [](MEvent* half) {
        std::vector<std::int32_t> result;
        for (std::int32_t i = 0; i < half->getNode()->getEventCount(); ++i)
            result.push_back(static_cast<PrtChild*>(half->getNode()->getEvent(i))->tag);
        return result;
    };
    EXPECT_EQ(tags(left), (std::vector<std::int32_t>{1, 2}));
    EXPECT_EQ(tags(right), (std::vector<std::int32_t>{2, 3}));
    EXPECT_NE(left->getNode(), part->getNode());
    EXPECT_NE(right->getNode(), part->getNode());
    EXPECT_EQ(left->getVertical(), 3);
    EXPECT_EQ(part->getNode()->getEventCount(), 3) << "the split part keeps its children";
    left->releaseCount();
    right->releaseCount();
}

// --- part nodes ---

TEST_F(PartEventTest, PartNodeIsAnIndexedListNodeHandingOutPartAccessors) {
    CmRef<CmObject> made(MPartNode::classRecord.create());
    ASSERT_TRUE(made);
    auto* node = static_cast<MPartNode*>(made.get());
    EXPECT_TRUE(node->isTypeOf("MPartNode"));
    for (const char* name : {"MListNode", "MDataNode", "GModel", "CmObject"})
        EXPECT_TRUE(node->isA(name)) << name;
    EXPECT_TRUE(node->isIndexed());
    EXPECT_STREQ(node->getName().getText(), "");
    for (std::int32_t mode : {MAccessor::kRead, MAccessor::kWrite, MAccessor::kUnlocked}) {
        CmRef<MAccessor> accessor(node->createAccessor(mode));
        ASSERT_TRUE(accessor);
        EXPECT_TRUE(accessor->isTypeOf("MPartAccessor"));
        EXPECT_TRUE(accessor->isA("MListAccessor"));
        EXPECT_EQ(accessor->getMode(), mode);
    }
    // A part over it walks its children through the same kind of accessor.
    CmRef<MPartEvent> part(new MPartEvent);
    part->setNode(node);
    EXPECT_TRUE(node->addEvent(new PrtChild(2.0, 1.0, 2)));
    EXPECT_TRUE(node->addEvent(new PrtChild(1.0, 1.0, 1)));
    CmRef<MAccessor> walk(part->newChildAccessor(MAccessor::kRead));
    ASSERT_TRUE(walk);
    EXPECT_TRUE(walk->isTypeOf("MPartAccessor"));
    std::vector<std::int32_t> tags;
    while (MEvent* child = walk->next())
        tags.push_back(static_cast<PrtChild*>(child)->tag);
    EXPECT_EQ(tags, (std::vector<std::int32_t>{1, 2}));
}

TEST_F(PartEventTest, AccessorByClassNameWithoutANodeIsRefused) {
    EXPECT_EQ(MPartAccessor::classRecord.create(), nullptr);
}

TEST_F(PartEventTest, PartNodeCopyClonesTheChildren) {
    CmRef<MPartNode> node(new MPartNode("Original"));
    EXPECT_TRUE(node->addEvent(new PrtChild(1.0, 1.0, 1)));
    EXPECT_TRUE(node->addEvent(new PrtChild(3.0, 1.0, 2)));
    CmRef<CmObject> copied(node->clone());
    ASSERT_TRUE(copied);
    ASSERT_TRUE(copied->isTypeOf("MPartNode"));
    auto* copy = static_cast<MPartNode*>(copied.get());
    EXPECT_TRUE(copy->isIndexed());
    ASSERT_EQ(copy->getEventCount(), 2);
    for (std::int32_t i = 0; i < 2; ++i) {
        EXPECT_NE(copy->getEvent(i), node->getEvent(i));
        EXPECT_EQ(static_cast<PrtChild*>(copy->getEvent(i))->tag, i + 1);
        EXPECT_EQ(copy->getEvent(i)->getContainerNode(), copy);
    }
}

TEST_F(PartEventTest, PrioritiesOfAPartNode) {
    // Read back: the largest absolute priority.
    CmRef<MPartNode> node(new MPartNode("Lanes"));
    EXPECT_TRUE(node->addEvent(new PrtChild(1.0, 1.0, 1, 3)));
    EXPECT_TRUE(node->addEvent(new PrtChild(2.0, 1.0, 2, -7)));
    CmRef<CmObject> read = TestSupport::objectRoundTrip(node.get(), 0, "MPartNode");
    ASSERT_TRUE(read);
    ASSERT_TRUE(read->isTypeOf("MPartNode"));
    auto* restored = static_cast<MPartNode*>(read.get());
    EXPECT_EQ(restored->getEventCount(), 2);
    EXPECT_EQ(restored->getMaxPriority(), 7);
    EXPECT_EQ(restored->nextPriority(), 8);

    // Added: only a higher priority raises it.
    CmRef<MPartNode> added(new MPartNode);
    EXPECT_TRUE(added->addEvent(new PrtChild(1.0, 1.0, 1, 2)));
    EXPECT_EQ(added->getMaxPriority(), 2);
    EXPECT_TRUE(added->addEvent(new PrtChild(2.0, 1.0, 2, -9)));
    EXPECT_EQ(added->getMaxPriority(), 2);
    EXPECT_EQ(added->nextPriority(), 3);
}

// --- part accessors and the root's lock ---

class PartAccessorLockTest : public PartEventTest {
protected:
    void SetUp() override {
        PartEventTest::SetUp();
        root = CmRef<MRoot>(new MRoot(nullptr));
        node = CmRef<MPartNode>(new MPartNode("Locked"));
        node->setRoot(root.get());
        for (std::int32_t i = 0; i < 3; ++i)
            EXPECT_TRUE(node->addEvent(new PrtChild(i, 1.0, i)));
    }
    void TearDown() override {
        node->setRoot(nullptr);
        node = CmRef<MPartNode>();
        root = CmRef<MRoot>();
        PartEventTest::TearDown();
    }
    CmRef<MPartAccessor> accessor(std::int32_t mode) {
        return CmRef<MPartAccessor>(static_cast<MPartAccessor*>(node->createAccessor(mode)));
    }
    // Whether a writer on another thread gets in while `holder` runs, then after it.
    // `release` drops what the test holds.
    bool writerWaits(const std::function<void()>& release) {
        std::atomic<bool> writerIn{false};
        std::thread writer([&] {
            CmRef<MPartAccessor> editing = accessor(MAccessor::kWrite);
            writerIn = true;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const bool waited = !writerIn.load();
        release();
        writer.join();
        return waited && writerIn.load();
    }

    CmRef<MRoot> root;
    CmRef<MPartNode> node;
};

TEST_F(PartAccessorLockTest, AccessorHoldsTheLockOfItsMode) {
    ASSERT_NE(node->getRootLock(), nullptr);
    {
        CmRef<MPartAccessor> reader = accessor(MAccessor::kRead);
        EXPECT_EQ(reader->getHeldLock(), node->getRootLock());
        EXPECT_TRUE(writerWaits([&] { reader = CmRef<MPartAccessor>(); }));
    }
    CmRef<MPartAccessor> unlocked = accessor(MAccessor::kUnlocked);
    EXPECT_EQ(unlocked->getHeldLock(), nullptr);
    EXPECT_EQ(unlocked->count(), 3);
}

TEST_F(PartAccessorLockTest, ReadCloneTakesItsOwnLock) {
    CmRef<MPartAccessor> original = accessor(MAccessor::kRead);
    PrtSkipTag skipFirst(0);
    original->setFilter(&skipFirst);  // the cursor on the first accepted child (tag 1)
    CmRef<MPartAccessor> copy(static_cast<MPartAccessor*>(original->clone()));
    ASSERT_TRUE(copy);
    EXPECT_TRUE(copy->isTypeOf("MPartAccessor"));
    EXPECT_EQ(copy->getMode(), MAccessor::kRead);
    EXPECT_EQ(copy->getNode(), node.get());
    EXPECT_EQ(copy->getFilter(), &skipFirst);
    ASSERT_NE(copy->current(), nullptr);
    EXPECT_EQ(copy->current(), original->current()) << "the cursor is copied";
    EXPECT_EQ(static_cast<PrtChild*>(copy->current())->tag, 1);
    EXPECT_EQ(copy->count(), 2);
    EXPECT_EQ(copy->getHeldLock(), node->getRootLock());
    original = CmRef<MPartAccessor>();
    // The clone still holds its share: a writer waits for it alone.
    EXPECT_TRUE(writerWaits([&] { copy = CmRef<MPartAccessor>(); }));
}

TEST_F(PartAccessorLockTest, WriteCloneReleasesOnlyItsOwnHold) {
    CmRef<MPartAccessor> original = accessor(MAccessor::kWrite);
    {
        CmRef<MPartAccessor> copy(static_cast<MPartAccessor*>(original->clone()));
        ASSERT_TRUE(copy);
        EXPECT_EQ(copy->getMode(), MAccessor::kWrite);
        EXPECT_EQ(copy->getHeldLock(), node->getRootLock());
    }
    // The original still writes alone: a reader on another thread must wait for it.
    std::atomic<bool> readerIn{false};
    std::thread reader([&] {
        CmRef<MPartAccessor> walking = accessor(MAccessor::kRead);
        readerIn = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(readerIn.load()) << "the copy released the original's lock";
    EXPECT_TRUE(original->add(new PrtChild(9.0, 1.0, 9)));
    original = CmRef<MPartAccessor>();
    reader.join();
    EXPECT_TRUE(readerIn.load());
    EXPECT_EQ(node->getEventCount(), 4);
    // The lock is whole again: a writer and a reader in turn get in at once.
    EXPECT_EQ(accessor(MAccessor::kWrite)->count(), 4);
    EXPECT_EQ(accessor(MAccessor::kRead)->count(), 4);
}

// --- glue ---

// A part kind of its own: gluing it to a plain part is refused.
class PrtOtherPart : public MPartEvent {
    CM_DECLARE_CLASS(PrtOtherPart, MPartEvent)
};
CM_DEFINE_CLASS(PrtOtherPart, MPartEvent);

// A child's tag and global range as seen through its part.
struct PrtSeen {
    std::int32_t tag;
    double start;
    double end;
};

class PartGlueTest : public PartEventTest {
protected:
    void SetUp() override {
        PartEventTest::SetUp();
        root = CmRef<MRoot>(new MRoot(nullptr));
        context = CmRef<MContext>(new MContext(root.get()));
    }
    void TearDown() override {
        context = CmRef<MContext>();
        root = CmRef<MRoot>();
        PartEventTest::TearDown();
    }
    // A part in the root's node; children are (local start, length, tag).
    MPartEvent* makePart(double start, double length,
                         const std::vector<PrtSeen>& children) {
        auto* part = new MPartEvent;
        part->setStart(start);
        part->setLength(length);
        CmRef<MPartNode> content(new MPartNode("Take"));
        part->setNode(content.get());
        EXPECT_TRUE(root->getNode()->addEvent(part));
        for (const PrtSeen& c : children)
            EXPECT_TRUE(part->getNode()->addEvent(new PrtChild(c.start, c.end, c.tag)));
        return part;
    }
    std::vector<PrtSeen> seen(MEvent* part) {
        CmRef<MContext> through(new MContext(*context, part));
        std::vector<PrtSeen> result;
        MDataNode* node = part->getNode();
        for (std::int32_t i = 0; i < node->getEventCount(); ++i) {
            auto* child = static_cast<PrtChild*>(node->getEvent(i));
            result.push_back({child->tag, through->eventStart(child), through->eventEnd(child)});
        }
        return result;
    }
    static void expectSeen(const std::vector<PrtSeen>& actual, const std::vector<PrtSeen>& expected) {
        ASSERT_EQ(actual.size(), expected.size());
        for (std::size_t i = 0; i < actual.size(); ++i) {
            SCOPED_TRACE("child " + std::to_string(i));
            EXPECT_EQ(actual[i].tag, expected[i].tag);
            EXPECT_NEAR(actual[i].start, expected[i].start, 1e-9);
            EXPECT_NEAR(actual[i].end, expected[i].end, 1e-9);
        }
    }

    CmRef<MRoot> root;
    CmRef<MContext> context;
};

TEST_F(PartGlueTest, JoinsContentAtTheJunctionInEitherOrder) {
    // Children as (local start, length, tag): the first part [0, 4), the second [4, 8).
    MPartEvent* first = makePart(0.0, 4.0, {{1, 0.0, 3.0}, {2, 2.0, 4.0}, {5, 4.0, 1.0}});
    MPartEvent* second = makePart(4.0, 4.0, {{6, -2.0, 1.0}, {3, -1.0, 2.0}, {4, 1.0, 1.0}});
    const std::vector<PrtSeen> firstBefore = seen(first);
    const std::vector<PrtSeen> secondBefore = seen(second);
    for (bool reversed : {false, true}) {
        SCOPED_TRACE(reversed ? "second glued to first" : "first glued to second");
        CmRef<MEvent> glued(reversed ? second->glue(context.get(), first)
                                     : first->glue(context.get(), second));
        ASSERT_TRUE(glued);
        EXPECT_TRUE(glued->isTypeOf("MPartEvent"));
        EXPECT_NEAR(context->eventStart(glued.get()), 0.0, 1e-9);
        EXPECT_NEAR(context->eventEnd(glued.get()), 8.0, 1e-9);
        ASSERT_NE(glued->getNode(), nullptr);
        EXPECT_NE(glued->getNode(), first->getNode()) << "the glued part has content of its own";
        EXPECT_EQ(glued->getNode()->getRoot(), nullptr);
        // Tag 5 started at the junction and goes; tag 2 is cut at 4; tag 6 ended before
        // the second part began and is not taken; tag 3 starts at the junction now.
        expectSeen(seen(glued.get()), {{1, 0.0, 3.0}, {2, 2.0, 4.0}, {3, 4.0, 5.0}, {4, 5.0, 6.0}});
        // The glued parts keep what they had.
        expectSeen(seen(first), firstBefore);
        expectSeen(seen(second), secondBefore);
        EXPECT_EQ(prtReferrers(*first->getNode()), (std::vector<MEvent*>{first}));
    }
}

TEST_F(PartGlueTest, GluedEndIsTheLaterOfBothEnds) {
    // The second part lies inside the first: the first part's end stays.
    MPartEvent* first = makePart(0.0, 10.0, {{1, 0.0, 1.0}});
    MPartEvent* second = makePart(2.0, 3.0, {{2, 0.5, 1.0}});
    CmRef<MEvent> glued(first->glue(context.get(), second));
    ASSERT_TRUE(glued);
    EXPECT_NEAR(context->eventEnd(glued.get()), 10.0, 1e-9);
    expectSeen(seen(glued.get()), {{1, 0.0, 1.0}, {2, 2.5, 3.5}});
}

TEST_F(PartGlueTest, RefusesPartnersItCannotJoin) {
    MPartEvent* part = makePart(0.0, 4.0, {{1, 0.0, 1.0}});
    MPartEvent* bare = makePart(4.0, 4.0, {});
    CmRef<PrtOtherPart> otherKind(new PrtOtherPart);
    {
        CmRef<MPartNode> content(new MPartNode);
        otherKind->setNode(content.get());
    }
    CmRef<MPartEvent> empty(new MPartEvent);
    empty->setStart(4.0);
    const std::int32_t before = part->getNode()->getEventCount();
    EXPECT_EQ(part->glue(context.get(), nullptr), nullptr);
    EXPECT_EQ(part->glue(context.get(), otherKind.get()), nullptr);
    EXPECT_EQ(part->glue(context.get(), empty.get()), nullptr) << "a partner without content";
    EXPECT_EQ(empty->glue(context.get(), part), nullptr) << "a part without content";
    EXPECT_EQ(part->glue(nullptr, bare), nullptr) << "no context";
    EXPECT_EQ(part->getNode()->getEventCount(), before);
    CmRef<MEvent> joined(part->glue(context.get(), bare));
    EXPECT_TRUE(joined) << "an empty partner node still joins";
}

}  // namespace
