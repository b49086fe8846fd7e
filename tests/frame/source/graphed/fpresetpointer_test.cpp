#include "frame/source/graphed/fpresetpointer.h"

#include <gtest/gtest.h>

#include <string>

#include "frame/source/base/cmcontainer.h"
#include "frame/source/base/cmlinkedlist.h"
#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fattributexmlarchive.h"
#include "frame/source/storage/fbinaryobjectarchive.h"
#include "frame/source/storage/fmemorystream.h"
#include "tests/frame/source/graphed/presettestobjects.h"
#include "tests/support/tempfolder.h"

namespace PresetTest {
CM_DEFINE_CLASS(PresetTestSetting, CmObject);
CM_DEFINE_CLASS(PresetTestMulti, FMultiPreset);
}  // namespace PresetTest

namespace {

using PresetTest::dependentsOf;
using PresetTest::PresetTestSetting;
using PresetTest::RecordingClient;

FPresetPointerList& ppPointerList() { return FPresetPointerList::getInstance(); }

TEST(FPresetPointerTest, TwoPointersShareOneDependencyUntilBothAreGone) {
    CmRef<PresetTestSetting> setting(new PresetTestSetting(1));
    const std::int32_t before = setting->getRefCount();
    auto* first = new FPresetPointer(setting.get(), nullptr);
    auto* second = new FPresetPointer(setting.get(), nullptr);
    EXPECT_EQ(dependentsOf(setting.get()), 1);
    EXPECT_TRUE(ppPointerList().dependsOn(setting.get()));
    EXPECT_EQ(ppPointerList().countPointersAt(setting.get()), 2);
    EXPECT_EQ(setting->getRefCount(), before + 2);

    first->releaseCount();
    EXPECT_EQ(dependentsOf(setting.get()), 1);
    EXPECT_EQ(ppPointerList().countPointersAt(setting.get()), 1);

    second->releaseCount();
    EXPECT_EQ(dependentsOf(setting.get()), 0);
    EXPECT_FALSE(ppPointerList().dependsOn(setting.get()));
    EXPECT_EQ(setting->getRefCount(), before);
}

TEST(FPresetPointerTest, PointerIsListedExactlyWhileItPointsAtSomething) {
    CmRef<PresetTestSetting> a(new PresetTestSetting(1));
    CmRef<PresetTestSetting> b(new PresetTestSetting(2));
    CmRef<FPresetPointer> pointer(new FPresetPointer);
    EXPECT_FALSE(ppPointerList().contains(pointer.get()));

    pointer->setObject(a.get());
    EXPECT_TRUE(ppPointerList().contains(pointer.get()));
    EXPECT_EQ(a->getRefCount(), 2);

    pointer->setObject(b.get());
    EXPECT_TRUE(ppPointerList().contains(pointer.get()));
    EXPECT_EQ(ppPointerList().countPointersAt(pointer.get()), 0);
    EXPECT_EQ(a->getRefCount(), 1);
    EXPECT_EQ(b->getRefCount(), 2);
    EXPECT_EQ(dependentsOf(a.get()), 0);
    EXPECT_EQ(dependentsOf(b.get()), 1);

    pointer->setObject(b.get());  // the same object again changes nothing
    EXPECT_EQ(b->getRefCount(), 2);
    EXPECT_EQ(dependentsOf(b.get()), 1);

    pointer->setObject(nullptr);
    EXPECT_FALSE(ppPointerList().contains(pointer.get()));
    EXPECT_EQ(b->getRefCount(), 1);
    EXPECT_EQ(dependentsOf(b.get()), 0);
}

TEST(FPresetPointerTest, MovingOnePointerKeepsTheDependencyOfTheOthers) {
    CmRef<PresetTestSetting> a(new PresetTestSetting(1));
    CmRef<PresetTestSetting> b(new PresetTestSetting(2));
    CmRef<FPresetPointer> stays(new FPresetPointer(a.get()));
    CmRef<FPresetPointer> moves(new FPresetPointer(a.get()));
    CmRef<FPresetPointer> waiting(new FPresetPointer(b.get()));
    moves->setObject(b.get());
    EXPECT_EQ(dependentsOf(a.get()), 1);
    EXPECT_EQ(dependentsOf(b.get()), 1);  // once, although two pointers point at it
    EXPECT_EQ(ppPointerList().countPointersAt(b.get()), 2);
}

TEST(FPresetPointerTest, ChangesOfTheObjectReachEveryClientWithTheirMessage) {
    CmRef<PresetTestSetting> setting(new PresetTestSetting(1));
    CmRef<RecordingClient> first(new RecordingClient);
    CmRef<RecordingClient> second(new RecordingClient);
    CmRef<FPresetPointer> p1(new FPresetPointer(setting.get(), first.get()));
    CmRef<FPresetPointer> p2(new FPresetPointer(setting.get(), second.get()));
    CmRef<FPresetPointer> silent(new FPresetPointer(setting.get(), nullptr));

    setting->changed(77);
    ASSERT_EQ(first->calls.size(), 1u);
    ASSERT_EQ(second->calls.size(), 1u);
    EXPECT_EQ(first->calls[0].object, setting.get());
    EXPECT_EQ(first->calls[0].message, 77);
    EXPECT_EQ(second->calls[0].message, 77);

    // A deferred change arrives once, when it is delivered.
    setting->deferUpdate(kCmChanged);
    setting->deferUpdate(kCmChanged);
    EXPECT_EQ(first->calls.size(), 1u);
    FDependencies::getInstance()->flushDeferred(setting.get());
    ASSERT_EQ(first->calls.size(), 2u);
    EXPECT_EQ(first->calls[1].message, kCmChanged);
}

TEST(FPresetPointerTest, ReplacePresetTellsEveryOtherClientAndReleasesTheOldObject) {
    CmRef<PresetTestSetting> oldSetting(new PresetTestSetting(1));
    CmRef<PresetTestSetting> newSetting(new PresetTestSetting(2));
    CmRef<RecordingClient> clients[3] = {CmRef<RecordingClient>(new RecordingClient),
                                         CmRef<RecordingClient>(new RecordingClient),
                                         CmRef<RecordingClient>(new RecordingClient)};
    CmRef<FPresetPointer> pointers[3];
    for (int i = 0; i < 3; ++i)
        pointers[i].reset(new FPresetPointer(oldSetting.get(), clients[i].get()));
    const std::int32_t oldBefore = oldSetting->getRefCount();
    const std::int32_t newBefore = newSetting->getRefCount();

    pointers[0]->replacePreset(newSetting.get(), clients[0].get());

    EXPECT_TRUE(clients[0]->calls.empty());
    for (int i = 1; i < 3; ++i) {
        ASSERT_EQ(clients[i]->calls.size(), 1u) << i;
        EXPECT_EQ(clients[i]->calls[0].object, newSetting.get());
        EXPECT_EQ(clients[i]->calls[0].message, kCmChanged);
    }
    for (auto& pointer : pointers)
        EXPECT_EQ(pointer->getObject(), newSetting.get());
    EXPECT_EQ(oldSetting->getRefCount(), oldBefore - 3);
    EXPECT_EQ(newSetting->getRefCount(), newBefore + 3);
    EXPECT_EQ(dependentsOf(oldSetting.get()), 0);
    EXPECT_EQ(dependentsOf(newSetting.get()), 1);
    EXPECT_EQ(ppPointerList().countPointersAt(newSetting.get()), 3);

    // The new object's changes now reach the clients.
    newSetting->changed(kCmChanged);
    EXPECT_EQ(clients[0]->countFor(newSetting.get()), 1);
}

TEST(FPresetPointerTest, ReplacingWithNothingDetachesAndTellsNobody) {
    CmRef<PresetTestSetting> setting(new PresetTestSetting(1));
    CmRef<RecordingClient> client(new RecordingClient);
    CmRef<FPresetPointer> first(new FPresetPointer(setting.get(), client.get()));
    CmRef<FPresetPointer> second(new FPresetPointer(setting.get(), client.get()));

    first->replacePreset(nullptr, nullptr);

    EXPECT_TRUE(client->calls.empty());
    EXPECT_EQ(first->getObject(), nullptr);
    EXPECT_EQ(second->getObject(), nullptr);
    EXPECT_FALSE(ppPointerList().contains(first.get()));
    EXPECT_FALSE(ppPointerList().contains(second.get()));
    EXPECT_EQ(setting->getRefCount(), 1);
    EXPECT_EQ(dependentsOf(setting.get()), 0);
}

TEST(FPresetPointerTest, RecallIntoAPointerAtNothingLandsThere) {
    CmRef<PresetTestSetting> setting(new PresetTestSetting(4));
    CmRef<RecordingClient> client(new RecordingClient);
    CmRef<FPresetPointer> pointer(new FPresetPointer(nullptr, client.get()));

    pointer->replacePreset(setting.get(), nullptr);

    EXPECT_EQ(pointer->getObject(), setting.get());
    EXPECT_TRUE(ppPointerList().contains(pointer.get()));
    ASSERT_EQ(client->calls.size(), 1u);
    EXPECT_EQ(client->calls[0].object, setting.get());

    CmRef<FPresetPointer> other(new FPresetPointer(nullptr, client.get()));
    other->replacePreset(setting.get(), client.get());  // the recalling client is not told
    EXPECT_EQ(other->getObject(), setting.get());
    EXPECT_EQ(client->calls.size(), 1u);
}

TEST(FPresetPointerTest, PointerDroppedByAClientDuringReplacementIsSkipped) {
    CmRef<PresetTestSetting> oldSetting(new PresetTestSetting(1));
    CmRef<PresetTestSetting> newSetting(new PresetTestSetting(2));
    CmRef<RecordingClient> dropper(new RecordingClient);
    CmRef<RecordingClient> dropped(new RecordingClient);
    CmRef<FPresetPointer> first(new FPresetPointer(oldSetting.get(), dropper.get()));
    auto* victim = new FPresetPointer(oldSetting.get(), dropped.get());
    dropper->onUpdate = [&victim](CmObject*, std::int32_t) {
        if (victim) victim->releaseCount();
        victim = nullptr;
    };

    first->replacePreset(newSetting.get(), nullptr);

    EXPECT_EQ(dropper->calls.size(), 1u);
    EXPECT_TRUE(dropped->calls.empty());
    EXPECT_EQ(victim, nullptr);
    EXPECT_EQ(ppPointerList().countPointersAt(newSetting.get()), 1);
    EXPECT_EQ(newSetting->getRefCount(), 2);
}

TEST(FPresetPointerTest, ReplacementDuringNotificationReachesLaterClientsOnlyWithTheNewest) {
    CmRef<PresetTestSetting> first(new PresetTestSetting(1));
    CmRef<PresetTestSetting> second(new PresetTestSetting(2));
    CmRef<PresetTestSetting> third(new PresetTestSetting(3));
    CmRef<RecordingClient> recaller(new RecordingClient);
    CmRef<RecordingClient> early(new RecordingClient);
    CmRef<RecordingClient> late(new RecordingClient);
    CmRef<FPresetPointer> p0(new FPresetPointer(first.get(), recaller.get()));
    CmRef<FPresetPointer> p1(new FPresetPointer(first.get(), early.get()));
    CmRef<FPresetPointer> p2(new FPresetPointer(first.get(), late.get()));
    early->onUpdate = [&](CmObject* object, std::int32_t) {
        if (object == second.get()) p1->replacePreset(third.get(), early.get());
    };

    p0->replacePreset(second.get(), recaller.get());

    // The late client hears of the third object only: the second was gone by its turn.
    ASSERT_EQ(late->calls.size(), 1u);
    EXPECT_EQ(late->calls[0].object, third.get());
    ASSERT_EQ(recaller->calls.size(), 1u);
    EXPECT_EQ(recaller->calls[0].object, third.get());
    EXPECT_EQ(ppPointerList().countPointersAt(third.get()), 3);
    EXPECT_EQ(dependentsOf(second.get()), 0);
    EXPECT_EQ(dependentsOf(third.get()), 1);
    EXPECT_EQ(second->getRefCount(), 1);
    EXPECT_EQ(first->getRefCount(), 1);
}

TEST(FPresetPointerTest, ForgottenClientIsToldNothing) {
    CmRef<PresetTestSetting> setting(new PresetTestSetting(1));
    auto* doomed = new RecordingClient;
    CmRef<RecordingClient> survivor(new RecordingClient);
    CmRef<FPresetPointer> held(new FPresetPointer(setting.get(), doomed));
    CmRef<FPresetPointer> other(new FPresetPointer(setting.get(), survivor.get()));

    ppPointerList().forgetClient(doomed);
    doomed->releaseCount();
    setting->changed(kCmChanged);

    EXPECT_EQ(held->getClient(), nullptr);
    EXPECT_EQ(other->getClient(), survivor.get());
    EXPECT_EQ(survivor->calls.size(), 1u);
}

TEST(FPresetPointerTest, CopySharesTheObjectWithoutTheClient) {
    CmRef<PresetTestSetting> setting(new PresetTestSetting(1));
    CmRef<RecordingClient> client(new RecordingClient);
    CmRef<FPresetPointer> original(new FPresetPointer(setting.get(), client.get()));
    CmRef<CmObject> copied(original->clone());
    auto* copy = static_cast<FPresetPointer*>(copied.get());

    EXPECT_EQ(copy->getObject(), setting.get());
    EXPECT_EQ(copy->getClient(), nullptr);
    EXPECT_EQ(ppPointerList().countPointersAt(setting.get()), 2);
    setting->changed(kCmChanged);
    EXPECT_EQ(client->calls.size(), 1u);  // told once, not once per pointer
}

TEST(FPresetPointerTest, TypedPointerHandsOutOnlyItsKind) {
    CmRef<CmLinkedList> list(new CmLinkedList);
    CmRef<PresetTestSetting> setting(new PresetTestSetting(1));
    FPresetPtr<CmContainer> typed(list.get());
    EXPECT_EQ(typed.getObject(), list.get());

    static_cast<FPresetPointer&>(typed).setObject(setting.get());
    EXPECT_EQ(typed.getObject(), nullptr);
    EXPECT_EQ(static_cast<FPresetPointer&>(typed).getObject(), setting.get());

    CmRef<CmObject> copied(typed.clone());
    auto* copy = dynamic_cast<FPresetPtr<CmContainer>*>(copied.get());
    ASSERT_NE(copy, nullptr);
    typed.setObject(list.get());
    copy->setObject(list.get());
    EXPECT_EQ(copy->getObject(), list.get());
    EXPECT_EQ(list->getRefCount(), 3);
}

TEST(FPresetPointerTest, SharedObjectStaysSharedThroughAnXmlFile) {
    TestSupport::TempFolder folder("presetptr");
    ASSERT_FALSE(folder.path().empty());
    const std::string file = folder / "pointers.xml";
    CmRef<PresetTestSetting> setting(new PresetTestSetting(42));
    CmRef<FPresetPointer> first(new FPresetPointer(setting.get()));
    CmRef<FPresetPointer> second(new FPresetPointer(setting.get()));
    CmRef<FPresetPointer> empty(new FPresetPointer);
    {
        CmRef<FAttributes> node(new FAttributes);
        ASSERT_TRUE(node->storeMember("first", first.get()));
        ASSERT_TRUE(node->storeMember("second", second.get()));
        ASSERT_TRUE(node->storeMember("empty", empty.get()));
        EXPECT_FALSE(node->getSubAttributes("empty")->hasAttribute("Preset"));
        ASSERT_TRUE(FAttributeXmlArchive::saveAttributesToXmlPath(file, "Pointers", *node));
    }
    CmRef<FAttributes> read(new FAttributes);
    ASSERT_TRUE(FAttributeXmlArchive::readAttributesFromXmlPath(file, "Pointers", *read));
    CmRef<FPresetPointer> readFirst(new FPresetPointer);
    CmRef<FPresetPointer> readSecond(new FPresetPointer);
    CmRef<PresetTestSetting> kept(new PresetTestSetting(5));
    CmRef<FPresetPointer> readEmpty(new FPresetPointer(kept.get()));
    ASSERT_TRUE(read->restoreMember("first", readFirst.get()));
    ASSERT_TRUE(read->restoreMember("second", readSecond.get()));
    EXPECT_TRUE(read->restoreMember("empty", readEmpty.get()));

    ASSERT_NE(readFirst->getObject(), nullptr);
    EXPECT_NE(readFirst->getObject(), setting.get());
    EXPECT_EQ(readFirst->getObject(), readSecond->getObject());
    EXPECT_TRUE(setting->isEqual(readFirst->getObject()));
    EXPECT_EQ(readEmpty->getObject(), kept.get());  // nothing stored leaves it as it was
}

// The pointed object written as one record and read back through the binary archive.
struct PresetPointerRecordCase {
    const char* label;
    bool writeObject;    // a setting, or an empty record
    const char* readAs;  // the class the reader asks for
    bool expectAnswer;
    bool expectReplaced;
};

TEST(FPresetPointerTest, PointerRecordsRoundTripThroughTheBinaryArchive) {
    const PresetPointerRecordCase cases[] = {
        {"setting", true, "PresetTestSetting", true, true},
        {"any class", true, "CmObject", true, true},
        {"empty record", false, "PresetTestSetting", true, false},
        {"wrong class", true, "CmContainer", false, false},
    };
    for (const PresetPointerRecordCase& row : cases) {
        CmRef<PresetTestSetting> setting(new PresetTestSetting(9));
        CmRef<FPresetPointer> source(new FPresetPointer(row.writeObject ? setting.get() : nullptr));
        CmRef<FMemoryStream> stream(new FMemoryStream);
        {
            FBinaryObjectArchive writer(stream.get(), true);
            EXPECT_TRUE(source->writePointer(writer)) << row.label;
        }
        stream->rewind();
        CmRef<PresetTestSetting> before(new PresetTestSetting(1));
        CmRef<FPresetPointer> target(new FPresetPointer(before.get()));
        {
            FBinaryObjectArchive reader(stream.get(), false);
            EXPECT_EQ(target->readPointer(reader, row.readAs), row.expectAnswer) << row.label;
        }
        if (row.expectReplaced) {
            ASSERT_NE(target->getObject(), before.get()) << row.label;
            EXPECT_TRUE(setting->isEqual(target->getObject())) << row.label;
            EXPECT_EQ(target->getObject()->getRefCount(), 1) << row.label;  // read one dropped
        } else {
            EXPECT_EQ(target->getObject(), before.get()) << row.label;
        }
    }
}

}  // namespace
