#include "vizo/source/audio/maudiopart.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "frame/source/base/cmclassrecord.h"
#include "frame/source/base/fhostclasses.h"
#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fbinaryobjectarchive.h"
#include "frame/source/storage/fmemorystream.h"
#include "tests/support/objectroundtrip.h"
#include "tests/vizo/source/project/documentroundtrip.h"
#include "vizo/source/audio/maudioeditmethods.h"
#include "vizo/source/audio/maudioevent.h"
#include "vizo/source/project/mcontext.h"
#include "vizo/source/project/mdatanode.h"
#include "vizo/source/project/mroot.h"

namespace {

// An audio event without a clip (its times count in seconds): start, length, lane,
// priority.
MAudioEvent* aptEvent(double start, double length, Krelthorn::int32 lane = 0,
                      Krelthorn::int32 priority = -1) {
    auto* event = new MAudioEvent;
    event->setStart(start);
    event->setLength(length);
    event->setVertical(lane);
    event->setPriority(priority);
    return event;
}

// A root holding one audio part at `start` with `length`; children are added by the tests.
class AudioPartTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = CmRef<MRoot>(new MRoot(nullptr));
        context = CmRef<MContext>(new MContext(root.get()));
        part = new MAudioPartEvent("Take", TTimeDomain());
        part->setStart(10.0);
        part->setLength(8.0);
        ASSERT_TRUE(root->getNode()->addEvent(part));
    }
    void TearDown() override {
        context = CmRef<MContext>();
        root = CmRef<MRoot>();
    }
    MAudioEvent* add(MAudioEvent* event) {
        EXPECT_TRUE(part->getNode()->addEvent(event));
        return event;
    }
    // A child's global start and end as seen through the part that holds it.
    std::pair<double, double> seen(MEvent* holder, MEvent* child) {
        CmRef<MContext> through(new MContext(*context, holder));
        return {through->eventStart(child), through->eventEnd(child)};
    }
    // The child of the holder (an audio event) that starts globally at `start`.
    MAudioEvent* childAt(MEvent* holder, double start) {
        CmRef<MContext> through(new MContext(*context, holder));
        MDataNode* node = holder->getNode();
        for (std::int32_t i = 0; i < node->getEventCount(); ++i) {
            MEvent* child = node->getEvent(i);
            if (std::abs(through->eventStart(child) - start) < 1e-9)
                return static_cast<MAudioEvent*>(child);
        }
        return nullptr;
    }

    CmRef<MRoot> root;
    CmRef<MContext> context;
    MAudioPartEvent* part = nullptr;  // held by the root's node
};

// --- class records and construction ---

TEST(AudioPartClassTest, RecordsAreCreatableByNameWithTheirDefaults) {
    CmRef<CmObject> event(createObjectByName("MAudioPartEvent"));
    ASSERT_TRUE(event);
    ASSERT_TRUE(event->isTypeOf("MAudioPartEvent"));
    for (const char* name : {"MPartEvent", "MEvent", "CmIDLink", "CmObject"})
        EXPECT_TRUE(event->isA(name)) << name;
    auto* made = static_cast<MAudioPartEvent*>(event.get());
    EXPECT_EQ(made->getNode(), nullptr);
    EXPECT_EQ(made->getZOrder(), -1);
    EXPECT_EQ(made->getPriority(), -1);

    CmRef<CmObject> node(createObjectByName("MAudioPart"));
    ASSERT_TRUE(node);
    EXPECT_TRUE(node->isTypeOf("MAudioPart"));
    EXPECT_TRUE(node->isA("MPartNode"));
    EXPECT_STREQ(static_cast<MAudioPart*>(node.get())->getName().getText(), "");
}

TEST(AudioPartClassTest, NamedPartGetsANodeInTheDomain) {
    const TTimeDomain domain(10, 44100.0);
    CmRef<MAudioPartEvent> part(new MAudioPartEvent("Verse", domain));
    ASSERT_NE(part->getNode(), nullptr);
    EXPECT_TRUE(part->getNode()->isTypeOf("MAudioPart"));
    EXPECT_STREQ(part->getName(), "Verse");
    EXPECT_TRUE(part->getNode()->getDomain().isSameAs(domain));
    EXPECT_FALSE(part->getNode()->getDomain().isSameAs(TTimeDomain()));
}

TEST(AudioPartClassTest, KindAnswersAudioInAnyCaseAndThePartKinds) {
    CmRef<MAudioPartEvent> part(new MAudioPartEvent);
    for (const char* kind : {"audio", "AUDIO", "Audio", "part"}) EXPECT_TRUE(part->isKind(kind)) << kind;
    for (const char* kind : {"midi", "audi", ""}) EXPECT_FALSE(part->isKind(kind)) << kind;
}

TEST(AudioPartClassTest, InterfacesAnsweredAndRegisteredCreatorMakesAPart) {
    CmRef<MAudioPartEvent> part(new MAudioPartEvent);
    for (const Krelthorn::TUID* iid : {&Krelthorn::IAudioPart::iid, &Krelthorn::IProjectObject::iid,
                                       &Krelthorn::IProjectObject2::iid}) {
        void* face = nullptr;
        ASSERT_EQ(part->queryInterface(*iid, &face), Krelthorn::kResultOk);
        ASSERT_NE(face, nullptr);
        static_cast<Krelthorn::FUnknown*>(face)->release();
    }
    runClassRegistrars();
    Krelthorn::FUnknown* made = createInstanceByUid(Krelthorn::IAudioPart::iid);
    ASSERT_NE(made, nullptr);
    EXPECT_NE(objectFromUnknown(made, "MAudioPartEvent"), nullptr);
    made->release();
}

// --- create node through the interface ---

TEST(AudioPartClassTest, CreateNodeRefusesASecondNodeAndABadOwner) {
    CmRef<MAudioPartEvent> owner(new MAudioPartEvent("Track", TTimeDomain(10, 48000.0)));
    CmRef<MAudioPartEvent> part(new MAudioPartEvent);
    Krelthorn::IAudioPart* face = part.get();

    EXPECT_EQ(face->createNode("x", nullptr), static_cast<Krelthorn::tresult>(0x80070057u));
    CmRef<FAttributes> notAnEvent(new FAttributes);
    EXPECT_EQ(face->createNode("x", notAnEvent.get()), static_cast<Krelthorn::tresult>(0x80070057u));
    EXPECT_EQ(part->getNode(), nullptr) << "a refused call changes nothing";

    ASSERT_EQ(face->createNode("Chorus", static_cast<Krelthorn::IProjectObject2*>(owner.get())),
              Krelthorn::kResultOk);
    MDataNode* node = part->getNode();
    ASSERT_NE(node, nullptr);
    EXPECT_TRUE(node->isTypeOf("MAudioPart"));
    EXPECT_STREQ(part->getName(), "Chorus");
    EXPECT_TRUE(node->getDomain().isSameAs(owner->getTimeDomain()));
    EXPECT_FALSE(node->getDomain().isSameAs(TTimeDomain()));

    EXPECT_EQ(face->createNode("Again", static_cast<Krelthorn::IProjectObject2*>(owner.get())),
              static_cast<Krelthorn::tresult>(0x8000FFFFu));
    EXPECT_EQ(part->getNode(), node) << "the first node stays";
    EXPECT_STREQ(part->getName(), "Chorus");
}

// --- stored forms ---

TEST(AudioPartClassTest, ZOrderTravelsInBothFormsAndIsAlwaysStored) {
    for (Krelthorn::int32 zOrder : {-1, 0, 7}) {
        SCOPED_TRACE("z-order " + std::to_string(zOrder));
        CmRef<MAudioPartEvent> part(new MAudioPartEvent("Take", TTimeDomain()));
        part->setStart(2.0);
        part->setLength(3.0);
        part->setPriority(zOrder);
        part->setVertical(2);

        // The binary form of the node alone: its events' own forms are theirs to test.
        for (Krelthorn::int16 order : {Krelthorn::int16{0}, Krelthorn::int16{1}}) {
            CmRef<CmObject> read = TestSupport::objectRoundTrip(part.get(), order, "MAudioPartEvent");
            ASSERT_TRUE(read);
            ASSERT_TRUE(read->isTypeOf("MAudioPartEvent"));
            auto* copy = static_cast<MAudioPartEvent*>(read.get());
            EXPECT_EQ(copy->getZOrder(), zOrder);
            EXPECT_EQ(copy->getVertical(), 2);
            EXPECT_EQ(copy->getStart(), 2.0);
            ASSERT_NE(copy->getNode(), nullptr);
            EXPECT_TRUE(copy->getNode()->isTypeOf("MAudioPart"));
            EXPECT_STREQ(copy->getName(), "Take");
        }

        ASSERT_TRUE(part->getNode()->addEvent(aptEvent(0.5, 1.0)));
        CmRef<FAttributes> attributes(new FAttributes);
        ASSERT_TRUE(part->storeAttributes(*attributes));
        Krelthorn::int32 stored = 99;
        ASSERT_TRUE(attributes->getInt32("Z-Order", stored)) << "written even at its default";
        EXPECT_EQ(stored, zOrder);
        CmRef<FAttributes> read = attributesThroughDocument(*attributes, "AudioPartDoc");
        ASSERT_TRUE(read);
        CmRef<MAudioPartEvent> restored(new MAudioPartEvent);
        ASSERT_TRUE(restored->restoreAttributes(*read));
        EXPECT_EQ(restored->getZOrder(), zOrder);
        EXPECT_EQ(restored->getVertical(), 2);
        ASSERT_NE(restored->getNode(), nullptr);
        EXPECT_EQ(restored->getNode()->getEventCount(), 1);
    }
}

TEST(AudioPartClassTest, RestoreWithoutZOrderKeepsTheOldValue) {
    CmRef<FAttributes> attributes(new FAttributes);
    attributes->setFloat("Start", 1.0);
    CmRef<MAudioPartEvent> restored(new MAudioPartEvent);
    ASSERT_TRUE(restored->restoreAttributes(*attributes));
    EXPECT_EQ(restored->getZOrder(), -1);
    restored->setPriority(4);
    ASSERT_TRUE(restored->restoreAttributes(*attributes));
    EXPECT_EQ(restored->getZOrder(), 4);
}

TEST(AudioPartClassTest, TruncatedBinaryFormFailsCleanly) {
    CmRef<MAudioPartEvent> part(new MAudioPartEvent("Take", TTimeDomain()));
    part->setPriority(3);
    std::vector<char> bytes = TestSupport::objectStoredBytes(part.get());
    ASSERT_GT(bytes.size(), 4u);
    for (std::size_t cut : {bytes.size() - 1, bytes.size() - 4, bytes.size() / 2}) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        CmRef<FMemoryStream> stream(new FMemoryStream);
        stream->write(bytes.data(), static_cast<Krelthorn::int32>(cut), nullptr);
        stream->rewind();
        FBinaryObjectArchive reader(stream.get(), false);
        CmRef<CmObject> read(reader.readObject("MAudioPartEvent"));
        EXPECT_NE(reader.getError(), kArchiveOk);
    }
}

// --- copies ---

TEST(AudioPartClassTest, CopiesLandInLaneZeroAndKeepTheZOrder) {
    CmRef<MAudioPartEvent> part(new MAudioPartEvent("Take", TTimeDomain()));
    part->setStart(4.0);
    part->setLength(2.0);
    part->setVertical(2);
    part->setPriority(5);
    part->setSelected(true);
    part->setMuted(true);
    part->setIntIdAttribute(MEvent::kColorId, 0x112233);
    ASSERT_TRUE(part->getNode()->addEvent(aptEvent(0.0, 1.0)));

    struct Case {
        const char* label;
        Krelthorn::int32 mode;
        bool sharesNode;
    };
    for (const Case& c : {Case{"full", 0, false}, Case{"shared", 2, true}, Case{"other", 7, false}}) {
        SCOPED_TRACE(c.label);
        CmRef<MEvent> copied(part->copy(c.mode));
        ASSERT_TRUE(copied);
        ASSERT_TRUE(copied->isTypeOf("MAudioPartEvent"));
        auto* copy = static_cast<MAudioPartEvent*>(copied.get());
        EXPECT_EQ(copy->getVertical(), 0);
        EXPECT_EQ(copy->getZOrder(), 5);
        EXPECT_EQ(copy->getStart(), 4.0);
        EXPECT_EQ(copy->getLength(), 2.0);
        EXPECT_FALSE(copy->isSelectedFlag());
        EXPECT_TRUE(copy->isMutedFlag());
        EXPECT_EQ(copy->intAttributeById(MEvent::kColorId), 0x112233);
        ASSERT_NE(copy->getNode(), nullptr);
        EXPECT_EQ(copy->getNode() == part->getNode(), c.sharesNode);
        EXPECT_TRUE(copy->getNode()->isTypeOf("MAudioPart"));
        EXPECT_EQ(copy->getNode()->getEventCount(), 1);
        if (!c.sharesNode) {
            EXPECT_NE(copy->getNode()->getEvent(0), part->getNode()->getEvent(0));
        }
    }
    CmRef<CmObject> cloned(part->clone());
    EXPECT_EQ(static_cast<MEvent*>(cloned.get())->getVertical(), 0);
    EXPECT_NE(static_cast<MEvent*>(cloned.get())->getNode(), part->getNode());

    CmRef<MEvent> empty(part->copy(1));
    ASSERT_TRUE(empty);
    ASSERT_NE(empty->getNode(), nullptr);
    EXPECT_STREQ(empty->getName(), "Take");
    EXPECT_EQ(empty->getNode()->getEventCount(), 0);
}

// --- edit methods ---

TEST(AudioPartClassTest, PartStrategyIsProgramWideAndAcceptsAudioOnly) {
    CmRef<MAudioPartEvent> part(new MAudioPartEvent);
    MEditMethods* methods = part->getEditMethods();
    EXPECT_EQ(methods, MAudioPartEditMethods::getAudioPart());
    EXPECT_EQ(MAudioPartEditMethods::getAudioPart(), MAudioPartEditMethods::getAudioPart());
    EXPECT_NE(static_cast<MEditMethods*>(MAudioEditMethods::getAudio()), methods);

    CmRef<MAudioEvent> audio(new MAudioEvent);
    CmRef<MAudioPartEvent> other(new MAudioPartEvent);
    EXPECT_TRUE(methods->acceptsEvent(audio.get(), nullptr));
    EXPECT_FALSE(methods->acceptsEvent(other.get(), nullptr));
    EXPECT_FALSE(methods->acceptsEvent(nullptr, nullptr));
    EXPECT_FALSE(MAudioEditMethods::getAudio()->acceptsEvent(audio.get(), nullptr))
        << "the audio-track strategy still behaves as the base";
}

// --- top event ---

TEST_F(AudioPartTest, TopEventIsDecidedByLaneThenPriorityThenLaterStart) {
    struct Child {
        double start;
        double length;
        Krelthorn::int32 lane;
        Krelthorn::int32 priority;
    };
    struct Case {
        const char* label;
        std::vector<Child> children;
        double position;  // in the part's own time
        int expected;     // index into children, -1 none
    };
    const std::vector<Case> cases = {
        {"higher lane beats higher priority", {{0, 4, 1, 0}, {1, 4, 0, 9}}, 2.0, 0},
        {"higher lane later too", {{0, 4, 0, 9}, {1, 4, 1, 0}}, 2.0, 1},
        {"equal lanes: higher priority", {{0, 4, 0, 5}, {1, 4, 0, 2}}, 2.0, 0},
        {"equal lanes and priority: later start", {{0, 4, 0, 3}, {1, 4, 0, 3}}, 2.0, 1},
        {"only one covers", {{0, 1, 0, 0}, {3, 2, 5, 5}}, 0.5, 0},
        {"end is covered", {{0, 2, 0, 0}}, 2.0, 0},
        {"start is covered", {{1, 2, 0, 0}}, 1.0, 0},
        {"gap", {{0, 1, 0, 0}, {3, 1, 0, 0}}, 2.0, -1},
        {"before everything", {{1, 1, 0, 0}}, 0.5, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CmRef<MAudioPartEvent> holder(new MAudioPartEvent("Top", TTimeDomain()));
        std::vector<MEvent*> made;
        for (const Child& child : c.children) {
            made.push_back(aptEvent(child.start, child.length, child.lane, child.priority));
            ASSERT_TRUE(holder->getNode()->addEvent(made.back()));
        }
        MEvent* top = holder->getTopEvent(nullptr, c.position);
        EXPECT_EQ(top, c.expected < 0 ? nullptr : made[static_cast<std::size_t>(c.expected)]);
    }
    CmRef<MAudioPartEvent> empty(new MAudioPartEvent);
    EXPECT_EQ(empty->getTopEvent(nullptr, 0.0), nullptr);
}

TEST_F(AudioPartTest, TopEventThroughAContextUsesGlobalTime) {
    MAudioEvent* low = add(aptEvent(0.0, 4.0, 0, 0));
    MAudioEvent* high = add(aptEvent(2.0, 4.0, 1, 0));
    CmRef<MContext> inPart(new MContext(*context, part));
    EXPECT_EQ(part->getTopEvent(inPart.get(), 11.0), low);
    EXPECT_EQ(part->getTopEvent(inPart.get(), 13.0), high);
    EXPECT_EQ(part->getTopEvent(inPart.get(), 1.0), nullptr) << "before the part";
}

// --- split ---

TEST_F(AudioPartTest, SplitSharesChildrenOutAndKeepsLaneAndZOrder) {
    part->setVertical(2);
    part->setPriority(6);
    add(aptEvent(0.0, 3.0));  // ends at the cut: left
    add(aptEvent(1.0, 4.0));  // spans: cut
    add(aptEvent(3.0, 1.0));  // starts at the cut: right
    MEvent* left = nullptr;
    MEvent* right = nullptr;
    ASSERT_TRUE(part->split(context.get(), 13.0, left, right));
    CmRef<MEvent> leftHeld(left);
    CmRef<MEvent> rightHeld(right);
    ASSERT_TRUE(left->isTypeOf("MAudioPartEvent"));
    ASSERT_TRUE(right->isTypeOf("MAudioPartEvent"));
    EXPECT_NEAR(context->eventStart(left), 10.0, 1e-9);
    EXPECT_NEAR(context->eventEnd(left), 13.0, 1e-9);
    EXPECT_NEAR(context->eventStart(right), 13.0, 1e-9);
    EXPECT_NEAR(context->eventEnd(right), 18.0, 1e-9);
    for (MEvent* half : {left, right}) {
        EXPECT_EQ(half->getVertical(), 2);
        EXPECT_EQ(static_cast<MAudioPartEvent*>(half)->getZOrder(), 6);
        EXPECT_STREQ(half->getName(), "Take");
        EXPECT_NE(half->getNode(), part->getNode());
    }
    ASSERT_EQ(left->getNode()->getEventCount(), 2);
    ASSERT_EQ(right->getNode()->getEventCount(), 2);
    auto a = seen(left, childAt(left, 10.0));
    auto b = seen(left, childAt(left, 11.0));
    EXPECT_NEAR(a.second, 13.0, 1e-9);
    EXPECT_NEAR(b.second, 13.0, 1e-9) << "the spanning child's left piece ends at the cut";
    ASSERT_NE(childAt(right, 13.0), nullptr);
    EXPECT_EQ(part->getNode()->getEventCount(), 3) << "the split part keeps its children";

    EXPECT_FALSE(part->split(context.get(), 10.0, left, right)) << "at the start";
    EXPECT_FALSE(part->split(context.get(), 18.0, left, right)) << "at the end";
    EXPECT_EQ(left, nullptr);
    EXPECT_EQ(right, nullptr);
}

TEST_F(AudioPartTest, SplitThroughACrossfadeKeepsBothLinks) {
    // a [0,4) crossfades into b [3,7), which crossfades into c [6,8); the cut at 5 goes
    // through b only.
    MAudioEvent* a = add(aptEvent(0.0, 4.0));
    MAudioEvent* b = add(aptEvent(3.0, 4.0));
    MAudioEvent* c = add(aptEvent(6.0, 2.0));
    a->linkCrossfade(b);
    b->linkCrossfade(c);
    MEvent* left = nullptr;
    MEvent* right = nullptr;
    ASSERT_TRUE(part->split(context.get(), 15.0, left, right));
    CmRef<MEvent> leftHeld(left);
    CmRef<MEvent> rightHeld(right);
    MAudioEvent* aCopy = childAt(left, 10.0);
    MAudioEvent* bLeft = childAt(left, 13.0);
    MAudioEvent* bRight = childAt(right, 15.0);
    MAudioEvent* cCopy = childAt(right, 16.0);
    ASSERT_TRUE(aCopy && bLeft && bRight && cCopy);
    EXPECT_EQ(aCopy->getNextCrossfadePartner(), bLeft);
    EXPECT_EQ(bLeft->getPreviousCrossfadePartner(), aCopy);
    EXPECT_EQ(bRight->getNextCrossfadePartner(), cCopy);
    EXPECT_EQ(cCopy->getPreviousCrossfadePartner(), bRight);
    EXPECT_EQ(bLeft->getNextCrossfadePartner(), nullptr) << "no link across the cut";
    EXPECT_EQ(bRight->getPreviousCrossfadePartner(), nullptr);
    // The originals keep their own links.
    EXPECT_EQ(a->getNextCrossfadePartner(), b);
    EXPECT_EQ(b->getNextCrossfadePartner(), c);
}

TEST_F(AudioPartTest, SplitKeepsACrossfadeWhollyOnOneSide) {
    MAudioEvent* a = add(aptEvent(0.0, 2.0));
    MAudioEvent* b = add(aptEvent(1.5, 1.0));
    a->linkCrossfade(b);
    MEvent* left = nullptr;
    MEvent* right = nullptr;
    ASSERT_TRUE(part->split(context.get(), 14.0, left, right));
    CmRef<MEvent> leftHeld(left);
    CmRef<MEvent> rightHeld(right);
    MAudioEvent* aCopy = childAt(left, 10.0);
    MAudioEvent* bCopy = childAt(left, 11.5);
    ASSERT_TRUE(aCopy && bCopy);
    EXPECT_EQ(aCopy->getNextCrossfadePartner(), bCopy);
    EXPECT_EQ(bCopy->getPreviousCrossfadePartner(), aCopy);
}

// --- glue ---

TEST_F(AudioPartTest, GluingAnEarlierEventKeepsTheContentInPlace) {
    add(aptEvent(1.0, 2.0));  // global [11, 13)
    auto* event = aptEvent(7.0, 2.0);  // global [7, 9), before the part
    ASSERT_TRUE(root->getNode()->addEvent(event));
    CmRef<MEvent> glued(part->glue(context.get(), event));
    ASSERT_TRUE(glued);
    ASSERT_TRUE(glued->isTypeOf("MAudioPartEvent"));
    EXPECT_NEAR(context->eventStart(glued.get()), 7.0, 1e-9);
    EXPECT_NEAR(context->eventEnd(glued.get()), 18.0, 1e-9);
    ASSERT_NE(glued->getNode(), part->getNode());
    ASSERT_EQ(glued->getNode()->getEventCount(), 2);
    MAudioEvent* moved = childAt(glued.get(), 7.0);
    MAudioEvent* kept = childAt(glued.get(), 11.0);
    ASSERT_NE(moved, nullptr) << "the event copy sits at its former place";
    ASSERT_NE(kept, nullptr) << "the earlier content has not moved";
    EXPECT_NEAR(seen(glued.get(), kept).second, 13.0, 1e-9);
    EXPECT_NE(moved, event);
    // The originals are untouched.
    EXPECT_NEAR(context->eventStart(part), 10.0, 1e-9);
    EXPECT_EQ(part->getNode()->getEventCount(), 1);
}

TEST_F(AudioPartTest, GluingALaterEventExtendsThePart) {
    add(aptEvent(0.0, 1.0));
    auto* event = aptEvent(16.0, 5.0);  // global [16, 21)
    ASSERT_TRUE(root->getNode()->addEvent(event));
    CmRef<MEvent> glued(part->glue(context.get(), event));
    ASSERT_TRUE(glued);
    EXPECT_NEAR(context->eventStart(glued.get()), 10.0, 1e-9);
    EXPECT_NEAR(context->eventEnd(glued.get()), 21.0, 1e-9);
    EXPECT_NE(childAt(glued.get(), 16.0), nullptr);
    EXPECT_NE(childAt(glued.get(), 10.0), nullptr);
}

TEST_F(AudioPartTest, GlueRefusesOtherPartnersAndAMissingContext) {
    auto* event = aptEvent(16.0, 5.0);
    ASSERT_TRUE(root->getNode()->addEvent(event));
    EXPECT_EQ(part->glue(nullptr, event), nullptr);
    EXPECT_EQ(part->glue(context.get(), nullptr), nullptr);
    CmRef<MAudioPartEvent> nodeless(new MAudioPartEvent);
    EXPECT_EQ(nodeless->glue(context.get(), event), nullptr);
}

}  // namespace
