#include "frame/source/graphed/fmultipreset.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/source/base/cmlinkedlist.h"
#include "frame/source/base/fdependencies.h"
#include "frame/source/graphed/fpresetpointer.h"
#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fattributexmlarchive.h"
#include "frame/source/storage/fbinaryobjectarchive.h"
#include "frame/source/storage/fmemorystream.h"
#include "tests/frame/source/graphed/presettestobjects.h"
#include "tests/support/objectroundtrip.h"
#include "tests/support/tempfolder.h"

namespace {

using PresetTest::dependentsOf;
using PresetTest::PresetTestMulti;
using PresetTest::PresetTestSetting;
using PresetTest::RecordingClient;

FPresetPointerList& mpPointerList() { return FPresetPointerList::getInstance(); }

// A live multi-preset with one setting per value.
CmRef<FMultiPreset> mpMakeLive(const std::vector<std::int32_t>& values) {
    CmRef<FMultiPreset> multi(new FMultiPreset);
    for (std::int32_t value : values)
        EXPECT_TRUE(multi->addMember(new PresetTestSetting(value)));
    return multi;
}

std::vector<std::int32_t> mpMemberValues(const FMultiPreset& multi) {
    std::vector<std::int32_t> values;
    for (std::int32_t i = 0; i < multi.getMemberCount(); ++i) {
        const CmObject* member = multi.getMemberAt(i);
        values.push_back(member && member->isA("PresetTestSetting")
                             ? static_cast<const PresetTestSetting*>(member)->value
                             : -1);
    }
    return values;
}

TEST(FMultiPresetTest, AddMemberTakesOverTheReferenceThroughAPointer) {
    CmRef<FMultiPreset> multi(new FMultiPreset);
    auto* setting = new PresetTestSetting(3);
    setting->addRefCount();  // the test's own look at it
    ASSERT_TRUE(multi->addMember(setting));
    EXPECT_FALSE(multi->isCopy());
    EXPECT_EQ(multi->getMemberCount(), 1);
    EXPECT_EQ(multi->getMemberAt(0), setting);
    EXPECT_EQ(multi->getMemberAt(1), nullptr);
    EXPECT_EQ(setting->getRefCount(), 2);  // the member pointer's and the test's
    EXPECT_EQ(mpPointerList().countPointersAt(setting), 1);

    EXPECT_FALSE(multi->addMember(nullptr));
    multi->addRefCount();
    EXPECT_FALSE(multi->addMember(multi.get()));  // itself: refused, reference dropped
    EXPECT_EQ(multi->getRefCount(), 1);
    EXPECT_EQ(multi->getMemberCount(), 1);

    multi.reset();
    EXPECT_EQ(setting->getRefCount(), 1);
    EXPECT_EQ(dependentsOf(setting), 0);
    setting->releaseCount();
}

TEST(FMultiPresetTest, ReplaceWithTakesTheSourcesMembersAndTellsOtherClients) {
    CmRef<FMultiPreset> live = mpMakeLive({1, 2});
    CmObject* oldFirst = live->getMemberAt(0);
    CmRef<CmObject> keptOld = CmRef<CmObject>::share(oldFirst);
    CmRef<RecordingClient> recaller(new RecordingClient);
    CmRef<RecordingClient> viewer(new RecordingClient);
    CmRef<RecordingClient> sharer(new RecordingClient);
    CmRef<FPresetPointer> recalling(new FPresetPointer(live.get(), recaller.get()));
    CmRef<FPresetPointer> viewing(new FPresetPointer(live.get(), viewer.get()));
    CmRef<FPresetPointer> sharing(new FPresetPointer(oldFirst, sharer.get()));
    CmRef<CmObject> stored(mpMakeLive({10, 20})->clone());

    recalling->replacePreset(stored.get(), recaller.get());

    EXPECT_EQ(recalling->getObject(), live.get());  // the multi-preset stays in place
    EXPECT_EQ(mpMemberValues(*live), (std::vector<std::int32_t>{10, 20}));
    EXPECT_TRUE(recaller->calls.empty());
    ASSERT_EQ(viewer->calls.size(), 1u);
    EXPECT_EQ(viewer->calls[0].object, live.get());
    EXPECT_EQ(viewer->calls[0].message, kCmChanged);
    ASSERT_EQ(sharer->calls.size(), 1u);  // replaced everywhere
    EXPECT_EQ(sharer->calls[0].object, live->getMemberAt(0));
    EXPECT_EQ(keptOld->getRefCount(), 1);
    CmLinkedList changedMembers;
    EXPECT_FALSE(live->getChangedMembers(changedMembers));  // not told member by member
}

TEST(FMultiPresetTest, MismatchedSourcesLeaveTheMultiPresetUnchangedAndSilent) {
    CmRef<CmObject> threeMembers(mpMakeLive({7, 8, 9})->clone());
    CmRef<CmObject> otherClass(new PresetTestMulti);
    static_cast<FMultiPreset*>(otherClass.get())->addMember(new PresetTestSetting(7));
    static_cast<FMultiPreset*>(otherClass.get())->addMember(new PresetTestSetting(8));
    CmRef<PresetTestSetting> plain(new PresetTestSetting(7));
    struct Row {
        const char* label;
        CmObject* source;
    };
    const Row rows[] = {{"three members", threeMembers.get()},
                        {"not a multi-preset", plain.get()},
                        {"nothing", nullptr}};
    for (const Row& row : rows) {
        CmRef<FMultiPreset> live = mpMakeLive({1, 2});
        CmObject* first = live->getMemberAt(0);
        CmRef<RecordingClient> client(new RecordingClient);
        CmRef<FPresetPointer> pointer(new FPresetPointer(live.get(), client.get()));
        pointer->replacePreset(row.source, nullptr);
        EXPECT_EQ(mpMemberValues(*live), (std::vector<std::int32_t>{1, 2})) << row.label;
        EXPECT_EQ(live->getMemberAt(0), first) << row.label;
        EXPECT_EQ(first->getRefCount(), 1) << row.label;
        EXPECT_TRUE(client->calls.empty()) << row.label;
    }

    // A derived class with the same members is still a multi-preset: it is taken.
    CmRef<FMultiPreset> live = mpMakeLive({1, 2});
    live->replaceWith(otherClass.get(), nullptr);
    EXPECT_EQ(mpMemberValues(*live), (std::vector<std::int32_t>{7, 8}));
}

TEST(FMultiPresetTest, CopiesAreNeverChangedMemberWise) {
    CmRef<CmObject> copied(mpMakeLive({1, 2})->clone());
    auto* copy = static_cast<FMultiPreset*>(copied.get());
    ASSERT_TRUE(copy->isCopy());
    CmRef<CmObject> source(mpMakeLive({5, 6})->clone());
    copy->replaceWith(source.get(), nullptr);
    EXPECT_EQ(mpMemberValues(*copy), (std::vector<std::int32_t>{1, 2}));
}

TEST(FMultiPresetTest, ChangedMemberIsReportedOnceUntilTheNotificationIsDelivered) {
    CmRef<FMultiPreset> live = mpMakeLive({1, 2});
    CmObject* first = live->getMemberAt(0);
    CmRef<RecordingClient> client(new RecordingClient);
    CmRef<FPresetPointer> pointer(new FPresetPointer(live.get(), client.get()));
    std::vector<CmObject*> seenDuringUpdate;
    client->onUpdate = [&](CmObject* object, std::int32_t) {
        CmLinkedList changedMembers;
        if (static_cast<FMultiPreset*>(object)->getChangedMembers(changedMembers)) {
            for (std::int32_t i = 0; i < changedMembers.getCount(); ++i)
                seenDuringUpdate.push_back(changedMembers.at(i));
        }
    };

    first->changed(kCmChanged);
    first->changed(kCmChanged);
    first->deferUpdate(kCmChanged);
    FDependencies::getInstance()->flushDeferred(first);
    CmLinkedList pending;
    ASSERT_TRUE(live->getChangedMembers(pending));
    EXPECT_EQ(pending.getCount(), 1);
    EXPECT_EQ(pending.at(0), first);
    EXPECT_TRUE(client->calls.empty());  // deferred, not yet delivered

    FDependencies::getInstance()->flushDeferred(live.get());
    ASSERT_EQ(client->calls.size(), 1u);  // merged into one notification
    EXPECT_EQ(client->calls[0].object, live.get());
    ASSERT_EQ(seenDuringUpdate.size(), 1u);
    EXPECT_EQ(seenDuringUpdate[0], first);
    CmLinkedList afterwards;
    EXPECT_FALSE(live->getChangedMembers(afterwards));
    EXPECT_TRUE(afterwards.isEmpty());
}

TEST(FMultiPresetTest, ReplaceMemberAtReplacesEverywhereAndAnnouncesTheChange) {
    CmRef<FMultiPreset> live = mpMakeLive({1, 2});
    CmRef<CmObject> oldFirst = CmRef<CmObject>::share(live->getMemberAt(0));
    CmRef<RecordingClient> owner(new RecordingClient);
    CmRef<RecordingClient> sharer(new RecordingClient);
    CmRef<FPresetPointer> pointer(new FPresetPointer(live.get(), owner.get()));
    CmRef<FPresetPointer> sharing(new FPresetPointer(oldFirst.get(), sharer.get()));
    std::vector<CmObject*> changedSeen;
    owner->onUpdate = [&](CmObject*, std::int32_t) {
        CmLinkedList changedMembers;
        if (live->getChangedMembers(changedMembers)) changedSeen.push_back(changedMembers.at(0));
    };
    auto* replacement = new PresetTestSetting(30);

    live->replaceMemberAt(0, replacement);

    EXPECT_EQ(live->getMemberAt(0), replacement);
    EXPECT_EQ(sharing->getObject(), replacement);
    EXPECT_EQ(oldFirst->getRefCount(), 1);
    EXPECT_EQ(replacement->getRefCount(), 2);  // the two pointers; the caller's went
    ASSERT_EQ(sharer->calls.size(), 1u);
    EXPECT_EQ(sharer->calls[0].object, replacement);
    ASSERT_EQ(owner->calls.size(), 1u);
    EXPECT_EQ(owner->calls[0].object, live.get());
    ASSERT_EQ(changedSeen.size(), 1u);
    EXPECT_EQ(changedSeen[0], replacement);
    CmLinkedList afterwards;
    EXPECT_FALSE(live->getChangedMembers(afterwards));

    // No member at the index: the reference is dropped and nothing changes.
    auto* stray = new PresetTestSetting(99);
    stray->addRefCount();
    live->replaceMemberAt(5, stray);
    EXPECT_EQ(stray->getRefCount(), 1);
    EXPECT_EQ(owner->calls.size(), 1u);
    stray->releaseCount();
}

TEST(FMultiPresetTest, NestedMultiPresetIsReplacedMemberWiseInPlace) {
    CmRef<FMultiPreset> inner = mpMakeLive({1});
    CmRef<FMultiPreset> outer(new FMultiPreset);
    inner->addRefCount();
    ASSERT_TRUE(outer->addMember(inner.get()));
    ASSERT_TRUE(outer->addMember(new PresetTestSetting(2)));
    CmRef<RecordingClient> client(new RecordingClient);
    CmRef<FPresetPointer> pointer(new FPresetPointer(outer.get(), client.get()));
    CmRef<CmObject> stored(outer->clone());
    auto* storedOuter = static_cast<FMultiPreset*>(stored.get());
    static_cast<PresetTestSetting*>(
        static_cast<FMultiPreset*>(storedOuter->getMemberAt(0))->getMemberAt(0))
        ->value = 11;
    static_cast<PresetTestSetting*>(storedOuter->getMemberAt(1))->value = 12;

    pointer->replacePreset(stored.get(), nullptr);

    EXPECT_EQ(outer->getMemberAt(0), inner.get());
    EXPECT_EQ(mpMemberValues(*inner), (std::vector<std::int32_t>{11}));
    EXPECT_EQ(static_cast<PresetTestSetting*>(outer->getMemberAt(1))->value, 12);
    ASSERT_EQ(client->calls.size(), 1u);
    EXPECT_EQ(client->calls[0].object, outer.get());
    CmLinkedList changedMembers;
    EXPECT_FALSE(outer->getChangedMembers(changedMembers));
}

TEST(FMultiPresetTest, ClientLettingGoDuringTheRecallIsSafe) {
    auto* live = new FMultiPreset;
    live->addMember(new PresetTestSetting(1));
    CmRef<RecordingClient> client(new RecordingClient);
    auto* pointer = new FPresetPointer(live, client.get());
    live->releaseCount();  // the pointer holds the only reference now
    client->onUpdate = [&pointer](CmObject*, std::int32_t) {
        if (pointer) pointer->releaseCount();
        pointer = nullptr;
    };
    CmRef<CmObject> stored(mpMakeLive({5})->clone());

    live->replaceWith(stored.get(), nullptr);

    EXPECT_EQ(pointer, nullptr);
    ASSERT_EQ(client->calls.size(), 1u);
}

TEST(FMultiPresetTest, MemberThatHoldsTheMultiPresetIsRefused) {
    CmRef<FMultiPreset> outer(new FMultiPreset);
    CmRef<FMultiPreset> inner = mpMakeLive({1});
    inner->addRefCount();
    ASSERT_TRUE(outer->addMember(inner.get()));
    const std::int32_t outerCount = outer->getRefCount();

    outer->addRefCount();
    EXPECT_FALSE(inner->addMember(outer.get()));
    outer->addRefCount();
    inner->replaceMemberAt(0, outer.get());
    EXPECT_EQ(outer->getRefCount(), outerCount);
    EXPECT_EQ(inner->getMemberCount(), 1);
    EXPECT_NE(inner->getMemberAt(0), outer.get());
}

TEST(FMultiPresetTest, StoredCycleIsBrokenWhenRead) {
    CmRef<FMultiPreset> outer(new FMultiPreset);
    CmRef<FMultiPreset> inner = mpMakeLive({1});
    CmObject* placeholder = inner->getMemberAt(0);
    inner->addRefCount();
    ASSERT_TRUE(outer->addMember(inner.get()));
    // Replacing everywhere can still close a cycle; its stored form then holds a
    // back-reference from the inner record to the outer one.
    mpPointerList().replaceObject(placeholder, outer.get(), nullptr);
    ASSERT_EQ(inner->getMemberAt(0), outer.get());

    CmRef<CmObject> read = TestSupport::objectRoundTrip(outer.get(), 0, "FMultiPreset");
    ASSERT_TRUE(read);
    EXPECT_EQ(static_cast<FMultiPreset*>(read.get())->getMemberCount(), 0);
    EXPECT_EQ(read->getRefCount(), 1);  // nothing read holds it

    mpPointerList().replaceObject(outer.get(), nullptr, nullptr);  // lets the originals go
    EXPECT_EQ(inner->getMemberAt(0), nullptr);
    // The inner one still lists the outer one as its changed member until its
    // notification is delivered.
    FDependencies::getInstance()->flushDeferred(inner.get());
    EXPECT_EQ(outer->getRefCount(), 1);
    EXPECT_EQ(FDependencies::getInstance()->countDeferred(), 0);
}

TEST(FMultiPresetTest, CloneIsACopyOfTheMemberObjects) {
    CmRef<FMultiPreset> live = mpMakeLive({1, 2});
    CmRef<CmObject> copied(live->clone());
    auto* copy = static_cast<FMultiPreset*>(copied.get());
    EXPECT_TRUE(copy->isCopy());
    EXPECT_EQ(mpMemberValues(*copy), (std::vector<std::int32_t>{1, 2}));
    EXPECT_NE(copy->getMemberAt(0), live->getMemberAt(0));
    EXPECT_EQ(mpPointerList().countPointersAt(copy->getMemberAt(0)), 0);
    EXPECT_TRUE(live->isEqual(copy));
    EXPECT_TRUE(copy->isEqual(live.get()));

    // A copy of a copy clones the member objects again.
    CmRef<CmObject> second(copy->clone());
    EXPECT_NE(static_cast<FMultiPreset*>(second.get())->getMemberAt(0), copy->getMemberAt(0));
    EXPECT_TRUE(copy->isEqual(second.get()));
}

TEST(FMultiPresetTest, EqualityNeedsClassCountAndEqualMembers) {
    CmRef<FMultiPreset> base = mpMakeLive({1, 2});
    CmRef<FMultiPreset> shorter = mpMakeLive({1});
    CmRef<FMultiPreset> differing = mpMakeLive({1, 3});
    CmRef<FMultiPreset> derived(new PresetTestMulti);
    derived->addMember(new PresetTestSetting(1));
    derived->addMember(new PresetTestSetting(2));
    CmRef<PresetTestSetting> plain(new PresetTestSetting(1));
    struct Row {
        const char* label;
        const CmObject* other;
        bool equal;
    };
    const Row rows[] = {{"itself", base.get(), true},
                        {"same members", mpMakeLive({1, 2})->clone(), true},
                        {"fewer members", shorter.get(), false},
                        {"different member", differing.get(), false},
                        {"another class", derived.get(), false},
                        {"not a multi-preset", plain.get(), false},
                        {"nothing", nullptr, false}};
    for (const Row& row : rows) {
        EXPECT_EQ(base->isEqual(row.other), row.equal) << row.label;
    }
    const_cast<CmObject*>(rows[1].other)->releaseCount();
}

TEST(FMultiPresetTest, CopyStoresItsMembersAndReadsBackEqualFromAFile) {
    TestSupport::TempFolder folder("multipreset");
    ASSERT_FALSE(folder.path().empty());
    const std::string file = folder / "multi.xml";
    CmRef<CmObject> copied(mpMakeLive({4, 5, 6})->clone());
    auto* copy = static_cast<FMultiPreset*>(copied.get());
    {
        CmRef<FAttributes> node(new FAttributes);
        ASSERT_TRUE(copy->storeAttributes(*node));
        EXPECT_EQ(node->intValue("IsCopy"), 1);
        ASSERT_EQ(node->getQueueCount("Objects"), 3);
        CmRef<CmObject> firstStored(node->unqueueObject("Objects"));
        EXPECT_EQ(firstStored.get(), copy->getMemberAt(0));  // the member object itself
        ASSERT_TRUE(FAttributeXmlArchive::saveAttributesToXmlPath(file, "Multi", *node));
    }
    CmRef<FAttributes> read(new FAttributes);
    ASSERT_TRUE(FAttributeXmlArchive::readAttributesFromXmlPath(file, "Multi", *read));
    CmRef<FMultiPreset> restored(new FMultiPreset);
    ASSERT_TRUE(restored->restoreAttributes(*read));
    EXPECT_TRUE(restored->isCopy());
    EXPECT_EQ(mpMemberValues(*restored), (std::vector<std::int32_t>{4, 5, 6}));
    EXPECT_TRUE(restored->isEqual(copy));
    EXPECT_EQ(mpPointerList().countPointersAt(restored->getMemberAt(0)), 0);
}

TEST(FMultiPresetTest, LiveStoresPointedObjectsAndReadsBackWithPointers) {
    CmRef<FMultiPreset> live = mpMakeLive({8, 9});
    CmRef<FAttributes> node(new FAttributes);
    ASSERT_TRUE(live->storeAttributes(*node));
    EXPECT_EQ(node->intValue("IsCopy"), 0);
    ASSERT_TRUE(node->resolveInstances());  // as a file would hold it

    CmRef<FMultiPreset> restored(new FMultiPreset);
    ASSERT_TRUE(restored->restoreAttributes(*node));
    EXPECT_FALSE(restored->isCopy());
    EXPECT_EQ(mpMemberValues(*restored), (std::vector<std::int32_t>{8, 9}));
    EXPECT_NE(restored->getMemberAt(0), live->getMemberAt(0));
    EXPECT_EQ(mpPointerList().countPointersAt(restored->getMemberAt(0)), 1);
    // Its members report to it.
    restored->getMemberAt(1)->changed(kCmChanged);
    CmLinkedList changedMembers;
    // Nobody depends on it, so the change is delivered and forgotten at once.
    EXPECT_FALSE(restored->getChangedMembers(changedMembers));
}

TEST(FMultiPresetTest, ReadingWithoutTheCopyFlagFailsAndKeepsTheMembers) {
    CmRef<FMultiPreset> live = mpMakeLive({1, 2});
    CmRef<FAttributes> node(new FAttributes);
    node->queueObject("Objects", new PresetTestSetting(5), true);
    EXPECT_FALSE(live->restoreAttributes(*node));
    EXPECT_EQ(mpMemberValues(*live), (std::vector<std::int32_t>{1, 2}));
}

TEST(FMultiPresetTest, BinaryFormRoundTripsLiveAndCopy) {
    for (bool makeCopy : {false, true}) {
        CmRef<FMultiPreset> live = mpMakeLive({3, 4});
        CmRef<CmObject> source =
            makeCopy ? CmRef<CmObject>(live->clone()) : CmRef<CmObject>::share(live.get());
        for (Krelthorn::int16 order : {Krelthorn::int16(0), Krelthorn::int16(1)}) {
            CmRef<CmObject> read =
                TestSupport::objectRoundTrip(source.get(), order, "FMultiPreset");
            ASSERT_TRUE(read) << makeCopy;
            auto* multi = static_cast<FMultiPreset*>(read.get());
            EXPECT_EQ(multi->isCopy(), makeCopy);
            EXPECT_EQ(mpMemberValues(*multi), (std::vector<std::int32_t>{3, 4}));
            EXPECT_TRUE(multi->isEqual(source.get()));
        }
    }
}

TEST(FMultiPresetTest, UnreadableRecordIsSkipped) {
    CmRef<FMultiPreset> live = mpMakeLive({1, PresetTestSetting::kRefusedValue, 3});
    CmRef<CmObject> read = TestSupport::objectRoundTrip(live.get(), 0, "FMultiPreset");
    ASSERT_TRUE(read);
    EXPECT_EQ(mpMemberValues(*static_cast<FMultiPreset*>(read.get())),
              (std::vector<std::int32_t>{1, 3}));
}

TEST(FMultiPresetTest, TruncatedBinaryFormFailsAndLeavesTheMultiPresetAlone) {
    CmRef<FMultiPreset> written = mpMakeLive({5, 6});
    CmRef<FMemoryStream> full(new FMemoryStream);
    {
        FBinaryObjectArchive writer(full.get(), true);
        ASSERT_TRUE(written->writeBinary(writer));
    }
    const auto size = static_cast<Krelthorn::int32>(full->getSize());
    ASSERT_GT(size, 6);
    // Cut inside the flag, inside the count, and inside each member record.
    for (Krelthorn::int32 cut : {1, 4, 7, size / 2, size - 1}) {
        CmRef<FMemoryStream> stream(new FMemoryStream);
        stream->write(full->getData(), cut, nullptr);
        stream->rewind();
        CmRef<FMultiPreset> target = mpMakeLive({1, 2});
        FBinaryObjectArchive reader(stream.get(), false);
        EXPECT_FALSE(target->readBinary(reader)) << cut;
        EXPECT_EQ(mpMemberValues(*target), (std::vector<std::int32_t>{1, 2})) << cut;
    }
    // A count far beyond the stream is refused before anything is read.
    CmRef<FMemoryStream> lying(new FMemoryStream);
    lying->writeInt16(1);
    lying->writeInt32(0x7FFFFFFF);
    lying->rewind();
    CmRef<FMultiPreset> target = mpMakeLive({1, 2});
    FBinaryObjectArchive reader(lying.get(), false);
    EXPECT_FALSE(target->readBinary(reader));
    EXPECT_EQ(mpMemberValues(*target), (std::vector<std::int32_t>{1, 2}));
}

}  // namespace
