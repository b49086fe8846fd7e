#include "frame/source/gui/uvalueproxy.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "frame/source/base/fdependencies.h"
#include "frame/source/base/fhostclasses.h"
#include "frame/source/base/ifloatvalue.h"
#include "frame/source/gui/ucontroller.h"
#include "frame/source/gui/ufloatvalue.h"
#include "frame/source/gui/uintvalue.h"
#include "tests/frame/source/gui/inertvalueinterface.h"

namespace {

// One notice a dependent or target received.
struct VpNotice {
    CmObject* from = nullptr;
    std::int32_t message = 0;
    std::thread::id thread;
};

// A dependent or target that records every update it receives.
class VpRecorder : public CmObject {
public:
    void update(CmObject* changedObject, std::int32_t message) override {
        notices.push_back(VpNotice{changedObject, message, std::this_thread::get_id()});
    }
    int count(CmObject* from, std::int32_t message) const {
        int n = 0;
        for (const VpNotice& notice : notices)
            n += notice.from == from && notice.message == message;
        return n;
    }
    std::vector<VpNotice> notices;
};

// A component's own implementation of the value interface. It answers every identifier,
// the all-zero one included, with a decoy that really is one of the program's values:
// only the program's private identification may tell the two apart.
class VpForeignValue : public InertValueMethods<Krelthorn::IValue> {
public:
    explicit VpForeignValue(UValue* shown) : decoy(shown) {}
    Krelthorn::tresult queryInterface(const Krelthorn::TUID, void** obj) override {
        *obj = static_cast<CmObject*>(decoy);
        return Krelthorn::kResultOk;
    }
    Krelthorn::uint32 addRef() override { return 1; }
    Krelthorn::uint32 release() override { return 1; }

private:
    UValue* decoy;
};

std::string vpText(const UValue& value, const char* before) {
    Krelthorn::String text(before);
    value.toString(text);
    return text.getText() ? std::string(text.getText()) : std::string();
}

class UValueProxyTest : public ::testing::Test {
protected:
    UValueProxyTest() : controller(new UController) { pump(); }
    ~UValueProxyTest() override {
        pump();
        delete controller;
    }

    // The UI thread's delivery of deferred notices.
    static void pump() { FDependencies::getInstance()->flushDeferred(); }

    UController* controller;
};

// ---------------------------------------------------------------------------------------
// Without a source

TEST_F(UValueProxyTest, DetachedProxyAnswersNeutrally) {
    CmRef<UValueProxy> proxy(new UValueProxy);
    EXPECT_EQ(proxy->getTag(), -1);
    EXPECT_EQ(proxy->getSource(), nullptr);
    EXPECT_EQ(proxy->getRootSource(), nullptr);
    EXPECT_EQ(proxy->getInt(), 0);
    EXPECT_EQ(proxy->getMin(), 0);
    EXPECT_EQ(proxy->getMax(), 1);
    EXPECT_EQ(proxy->constrain(5), 0);
    EXPECT_EQ(proxy->getStyle(), 0);
    EXPECT_TRUE(proxy->getFlag8000());
    EXPECT_FALSE(proxy->isGestureReported());
    EXPECT_FALSE(proxy->isEditing());
    std::int32_t number = 42;
    EXPECT_FALSE(proxy->getDefault(number));
    EXPECT_EQ(number, 42);
    EXPECT_FALSE(proxy->setDefault(3));
    EXPECT_EQ(proxy->getType(), 0);
    EXPECT_FALSE(proxy->isEnabled());
    EXPECT_EQ(proxy->getFloatValue(), 0.0f);
    EXPECT_EQ(proxy->getMinFloat(), 0.0f);
    EXPECT_EQ(proxy->getMaxFloat(), 0.0f);
    EXPECT_EQ(proxy->getNormalized(), 0.0f);
    EXPECT_FALSE(proxy->resetToDefault());
    EXPECT_EQ(vpText(*proxy, "untouched"), "untouched");
    EXPECT_EQ(proxy->getSourceInterface(), nullptr);
    EXPECT_EQ(proxy->getRootSourceInterface(), nullptr);
}

TEST_F(UValueProxyTest, DetachedProxyIgnoresSettersAndTellsNobody) {
    CmRef<UValueProxy> proxy(new UValueProxy);
    VpRecorder dependent;
    proxy->addDependent(&dependent);
    proxy->setImmediateNotify(true);

    proxy->setInt(1);
    proxy->increment();
    proxy->setNormalized(1.0f);
    EXPECT_EQ(proxy->setValue(1), Krelthorn::kResultFalse);
    EXPECT_EQ(proxy->setText("On"), Krelthorn::kResultFalse);
    EXPECT_EQ(proxy->setNormalizedValue(1.0f, true), Krelthorn::kResultFalse);
    proxy->setStyle(3);
    proxy->setFlag8000(false);
    pump();

    EXPECT_EQ(proxy->getInt(), 0);
    EXPECT_EQ(proxy->getStyle(), 0);
    EXPECT_TRUE(proxy->getFlag8000());
    EXPECT_TRUE(dependent.notices.empty());
    proxy->removeDependent(&dependent);
}

// The notification switches are the proxy's own too, also without a source.
TEST_F(UValueProxyTest, NotificationSwitchesSetOwnFlagWithAndWithoutSource) {
    CmRef<UIntValue> value(new UIntValue(0, 10));
    CmRef<UValueProxy> detached(new UValueProxy);
    CmRef<UValueProxy> attached(new UValueProxy(value.get()));

    for (UValueProxy* proxy : {detached.get(), attached.get()}) {
        proxy->setNotify(false);
        EXPECT_TRUE(proxy->hasFlags(UValue::kNotifyOff));
        proxy->setImmediateNotify(true);
        EXPECT_TRUE(proxy->hasFlags(UValue::kImmediateNotify));
    }
    EXPECT_TRUE(value->hasFlags(UValue::kNotifyOff | UValue::kImmediateNotify));
    attached->setNotify(true);
    EXPECT_FALSE(value->hasFlags(UValue::kNotifyOff));
}

// ---------------------------------------------------------------------------------------
// Forwarding

TEST_F(UValueProxyTest, OperationsReachTheSource) {
    CmRef<UIntValue> value(new UIntValue(0, 100));
    VpRecorder target;
    value->setTarget(&target, 4, false);
    CmRef<UValueProxy> proxy(new UValueProxy(value.get()));

    proxy->setInt(30);
    EXPECT_EQ(value->getInt(), 30);
    EXPECT_EQ(proxy->getInt(), 30);
    EXPECT_TRUE(target.notices.empty());  // a setter reports no edit

    proxy->setMax(50);
    proxy->setMin(10);
    EXPECT_EQ(value->getMax(), 50);
    EXPECT_EQ(value->getMin(), 10);
    EXPECT_EQ(proxy->getMax(), 50);
    EXPECT_EQ(proxy->constrain(70), 50);

    proxy->increment();
    EXPECT_EQ(value->getInt(), 31);
    EXPECT_EQ(target.count(value.get(), kCmChanged), 1);  // the source reports its edit

    EXPECT_EQ(proxy->setText("2*"), Krelthorn::kResultOk);
    EXPECT_EQ(value->getInt(), 50);
    EXPECT_EQ(proxy->getType(), 1);
    EXPECT_EQ(vpText(*proxy, "stale"), "50");
    EXPECT_EQ(proxy->getStyle(), UValue::kStyleRange);

    char buffer[UValue::kTextBufferSize] = {};
    EXPECT_EQ(proxy->getText(buffer), Krelthorn::kResultOk);
    EXPECT_STREQ(buffer, "50");
    EXPECT_EQ(proxy->getValue(), 50);
    EXPECT_EQ(proxy->getMaxValue(), 50);
    value->setTarget(nullptr, 0, false);
}

TEST_F(UValueProxyTest, NormalizedEditGoesThroughTheSource) {
    CmRef<UIntValue> value(new UIntValue(0, 3));
    VpRecorder target;
    value->setTarget(&target, 1, false);
    CmRef<UValueProxy> proxy(new UValueProxy(value.get()));

    struct Row {
        float fraction;
        bool report;
        std::int32_t expected;
        int edits;
    };
    const Row rows[] = {{0.5f, false, 2, 0}, {1.0f, true, 3, 1}, {0.0f, true, 0, 2}};
    for (const Row& row : rows) {
        EXPECT_EQ(proxy->setNormalizedValue(row.fraction, row.report), Krelthorn::kResultOk);
        EXPECT_EQ(value->getInt(), row.expected) << row.fraction;  // the integer value rounds
        EXPECT_EQ(target.count(value.get(), kCmChanged), row.edits) << row.fraction;
    }
    value->setTarget(nullptr, 0, false);
}

TEST_F(UValueProxyTest, SetValueReportsToTheProxysOwnTargetWhenTheSourceHasNone) {
    CmRef<UIntValue> value(new UIntValue(0, 10));
    VpRecorder own;
    CmRef<UValueProxy> proxy(new UValueProxy(value.get()));
    proxy->setTarget(&own, 3, false);

    EXPECT_EQ(proxy->setValue(5), Krelthorn::kResultOk);
    EXPECT_EQ(value->getInt(), 5);
    EXPECT_EQ(own.count(proxy.get(), kCmChanged), 1);

    // With a target of its own the source reports, and the mirrored target is told once.
    VpRecorder shared;
    proxy->setTargetBoth(&shared, 8);
    EXPECT_EQ(proxy->setValue(6), Krelthorn::kResultOk);
    EXPECT_EQ(shared.count(value.get(), kCmChanged), 1);
    EXPECT_EQ(shared.notices.size(), 1u);
    proxy->setTargetBoth(nullptr, 0);
}

TEST_F(UValueProxyTest, UnreportedTextDoesNotReachTheSourcesTarget) {
    CmRef<UIntValue> value(new UIntValue(0, 100));
    VpRecorder target;
    value->setTarget(&target, 2, false);
    CmRef<UValueProxy> proxy(new UValueProxy(value.get()));

    EXPECT_EQ(proxy->setTextReport("12", false), Krelthorn::kResultOk);
    EXPECT_EQ(value->getInt(), 12);
    EXPECT_TRUE(target.notices.empty());
    EXPECT_EQ(proxy->setTextReport("13", true), Krelthorn::kResultOk);
    EXPECT_EQ(target.count(value.get(), kCmChanged), 1);
    value->setTarget(nullptr, 0, false);
}

TEST_F(UValueProxyTest, FloatFormsReachAFloatSourceUntruncated) {
    CmRef<UFloatDefValue> value(new UFloatDefValue(0.0f, 1.0f, 0.0f));
    CmRef<UValueProxy> proxy(new UValueProxy(value.get()));

    EXPECT_EQ(proxy->setFloatValue(0.75f, false), Krelthorn::kResultOk);
    EXPECT_FLOAT_EQ(value->getFloat(), 0.75f);
    EXPECT_FLOAT_EQ(proxy->getFloatValue(), 0.75f);
    EXPECT_FLOAT_EQ(proxy->getMaxFloat(), 1.0f);
    EXPECT_EQ(proxy->getType(), 2);

    EXPECT_TRUE(proxy->setDefaultFloat(0.25f));
    float stored = -1.0f;
    EXPECT_TRUE(proxy->getDefaultFloat(&stored));
    EXPECT_FLOAT_EQ(stored, 0.25f);
    EXPECT_TRUE(proxy->resetToDefault());
    EXPECT_FLOAT_EQ(value->getFloat(), 0.25f);
}

TEST_F(UValueProxyTest, InterfaceQueriesFallBackToTheSource) {
    CmRef<UFloatValue> value(new UFloatValue(0.0f, 1.0f));
    CmRef<UValueProxy> proxy(new UValueProxy);

    void* found = nullptr;
    EXPECT_EQ(proxy->queryInterface(Krelthorn::IFloatValue::iid, &found), Krelthorn::kNoInterface);
    EXPECT_EQ(found, nullptr);

    proxy->setSource(value.get());
    ASSERT_EQ(proxy->queryInterface(Krelthorn::IFloatValue::iid, &found), Krelthorn::kResultOk);
    // Answered by the source object itself, with a reference on it.
    EXPECT_EQ(cmObjectBehind(static_cast<Krelthorn::IFloatValue*>(found)), value.get());
    static_cast<Krelthorn::IFloatValue*>(found)->release();

    ASSERT_EQ(proxy->queryInterface(Krelthorn::IValueProxy::iid, &found), Krelthorn::kResultOk);
    EXPECT_EQ(found, static_cast<Krelthorn::IValueProxy*>(proxy.get()));
    static_cast<Krelthorn::IValueProxy*>(found)->release();

    ASSERT_EQ(proxy->queryInterface(Krelthorn::IValue2::iid, &found), Krelthorn::kResultOk);
    EXPECT_EQ(found, proxy->asInterface());
    static_cast<Krelthorn::IValue2*>(found)->release();

    // The object behind the proxy is the proxy, never its source.
    EXPECT_EQ(cmObjectBehind(proxy->asProxyInterface()), proxy.get());
    EXPECT_EQ(proxy->getRefCount(), 1);
}

// ---------------------------------------------------------------------------------------
// Attaching and notices

TEST_F(UValueProxyTest, ProxyMirrorsTheSourcesTargetAndTag) {
    CmRef<UIntValue> value(new UIntValue(0, 10));
    VpRecorder target;
    value->setTarget(&target, 7, false);
    CmRef<UValueProxy> proxy(new UValueProxy(value.get()));
    EXPECT_EQ(proxy->getTag(), 7);
    EXPECT_EQ(proxy->getTarget(), &target);

    proxy->setTag(9);
    EXPECT_EQ(value->getTag(), 9);
    EXPECT_EQ(proxy->getTag(), 9);

    proxy->setSource(nullptr);
    EXPECT_EQ(proxy->getTag(), 0);
    EXPECT_EQ(proxy->getTarget(), nullptr);
    value->setTarget(nullptr, 0, false);
}

TEST_F(UValueProxyTest, AttachingTheSameSourceAgainAnnouncesOnlyAChangedTargetOrTag) {
    struct Row {
        const char* label;
        bool changeTarget;
        bool changeTag;
        int expectedNotices;
    };
    const Row rows[] = {{"unchanged", false, false, 0},
                        {"tag changed", false, true, 1},
                        {"target changed", true, false, 1}};
    for (const Row& row : rows) {
        CmRef<UIntValue> value(new UIntValue(0, 10));
        VpRecorder first, second;
        value->setTarget(&first, 7, false);
        CmRef<UValueProxy> proxy(new UValueProxy(value.get()));
        VpRecorder dependent;
        proxy->addDependent(&dependent);

        value->setTarget(row.changeTarget ? &second : &first, row.changeTag ? 8 : 7, false);
        proxy->setSource(value.get());
        pump();

        EXPECT_EQ(static_cast<int>(dependent.notices.size()), row.expectedNotices) << row.label;
        EXPECT_EQ(dependent.count(proxy.get(), kCmChanged), row.expectedNotices) << row.label;
        EXPECT_EQ(proxy->getTag(), value->getTag()) << row.label;
        EXPECT_EQ(proxy->getTarget(), value->getTarget()) << row.label;
        proxy->removeDependent(&dependent);
        value->setTarget(nullptr, 0, false);
    }
}

TEST_F(UValueProxyTest, AttachingAnotherSourceAnnouncesAtOnceAndMovesTheReference) {
    CmRef<UIntValue> first(new UIntValue(0, 10));
    CmRef<UIntValue> second(new UIntValue(0, 10));
    CmRef<UValueProxy> proxy(new UValueProxy(first.get()));
    VpRecorder dependent;
    proxy->addDependent(&dependent);
    EXPECT_EQ(first->getRefCount(), 2);
    EXPECT_EQ(FDependencies::getInstance()->countDependents(first.get()), 1);

    proxy->setSource(second.get());
    // On the UI thread, without waiting for the pump.
    EXPECT_EQ(dependent.count(proxy.get(), kCmChanged), 1);
    EXPECT_EQ(first->getRefCount(), 1);
    EXPECT_EQ(second->getRefCount(), 2);
    EXPECT_EQ(FDependencies::getInstance()->countDependents(first.get()), 0);
    EXPECT_EQ(FDependencies::getInstance()->countDependents(second.get()), 1);

    // The old source's changes no longer reach the proxy's dependents.
    dependent.notices.clear();
    first->setInt(3);
    pump();
    EXPECT_TRUE(dependent.notices.empty());
    second->setInt(4);
    pump();
    EXPECT_EQ(dependent.count(proxy.get(), kCmChanged), 1);
    proxy->removeDependent(&dependent);
}

// The old source may hold the only other reference to the new one.
TEST_F(UValueProxyTest, NewSourceKeptAliveWhileTheOldOneGoes) {
    CmRef<UIntValue> inner(new UIntValue(0, 10));
    UValueProxy* outer = new UValueProxy(inner.get());
    UIntValue* innerRaw = inner.detach();
    innerRaw->releaseCount();  // only `outer` holds it now
    CmRef<UValueProxy> proxy(new UValueProxy(outer));
    outer->releaseCount();  // only `proxy` holds it now

    proxy->setSource(innerRaw);  // releasing `outer` releases its source too
    EXPECT_EQ(proxy->getSource(), innerRaw);
    EXPECT_EQ(innerRaw->getRefCount(), 1);
    innerRaw->setInt(6);
    EXPECT_EQ(proxy->getInt(), 6);
}

TEST_F(UValueProxyTest, SourceChangesArePassedOnAndTargetTakenOver) {
    CmRef<UIntValue> value(new UIntValue(0, 10));
    CmRef<UValueProxy> proxy(new UValueProxy(value.get()));
    VpRecorder dependent;
    proxy->addDependent(&dependent);

    VpRecorder target;
    value->setTarget(&target, 11, false);
    value->setInt(5);
    EXPECT_TRUE(dependent.notices.empty());  // the source defers
    pump();
    EXPECT_EQ(dependent.count(proxy.get(), kCmChanged), 1);
    EXPECT_EQ(proxy->getTag(), 11);
    EXPECT_EQ(proxy->getTarget(), &target);

    // Other messages of the source are passed on unchanged; notices of others ignored.
    value->changed(77);
    pump();
    EXPECT_EQ(dependent.count(proxy.get(), 77), 1);
    CmRef<UIntValue> stranger(new UIntValue(0, 10));
    proxy->update(stranger.get(), kCmChanged);
    proxy->update(stranger.get(), kCmDestroyed);
    EXPECT_EQ(proxy->getSource(), value.get());
    EXPECT_EQ(dependent.notices.size(), 2u);
    proxy->removeDependent(&dependent);
    value->setTarget(nullptr, 0, false);
}

TEST_F(UValueProxyTest, SetTargetBothSetsBothAndAnnouncesAtOnce) {
    CmRef<UIntValue> value(new UIntValue(0, 10));
    CmRef<UValueProxy> proxy(new UValueProxy(value.get()));
    VpRecorder dependent, target;
    proxy->addDependent(&dependent);

    proxy->setTargetBoth(&target, 21);
    EXPECT_EQ(dependent.count(proxy.get(), kCmChanged), 1);
    EXPECT_EQ(value->getTarget(), &target);
    EXPECT_EQ(value->getTag(), 21);
    EXPECT_EQ(proxy->getTarget(), &target);
    EXPECT_EQ(proxy->getTag(), 21);
    EXPECT_FALSE(value->hasFlags(UValue::kTargetOwned));
    proxy->removeDependent(&dependent);
    proxy->setTargetBoth(nullptr, 0);
}

TEST_F(UValueProxyTest, DestroyedSourceDetachesWithChangedNotDestroyed) {
    CmRef<UValueProxy> proxy(new UValueProxy);
    VpRecorder dependent;
    {
        // A value living inside its owner goes with it, whatever references exist.
        UIntValue embedded(0, 10);
        VpRecorder target;
        embedded.setTarget(&target, 7, false);
        proxy->setSource(&embedded);
        proxy->addDependent(&dependent);
        EXPECT_EQ(proxy->getTag(), 7);
    }
    EXPECT_EQ(dependent.count(proxy.get(), kCmChanged), 1);
    EXPECT_EQ(dependent.count(proxy.get(), kCmDestroyed), 0);
    EXPECT_EQ(proxy->getSource(), nullptr);
    EXPECT_EQ(proxy->getTag(), 0);
    EXPECT_EQ(proxy->getTarget(), nullptr);
    EXPECT_EQ(proxy->getMax(), 1);
    proxy->removeDependent(&dependent);
}

// A source destroyed while the proxy holds the last reference must not be destroyed a
// second time by the proxy's release.
TEST_F(UValueProxyTest, SourceDeletedUnderTheProxysOnlyReferenceIsNotReleasedAgain) {
    UIntValue* value = new UIntValue(0, 10);
    CmRef<UValueProxy> proxy(new UValueProxy(value));
    value->releaseCount();
    ASSERT_EQ(value->getRefCount(), 1);
    delete value;
    EXPECT_EQ(proxy->getSource(), nullptr);
}

TEST_F(UValueProxyTest, DestroyingTheProxyReleasesAndUnregisters) {
    CmRef<UIntValue> value(new UIntValue(0, 10));
    VpRecorder dependent;
    UValueProxy* proxy = new UValueProxy(value.get());
    proxy->addDependent(&dependent);
    EXPECT_EQ(value->getRefCount(), 2);

    proxy->releaseCount();
    EXPECT_EQ(value->getRefCount(), 1);
    EXPECT_EQ(FDependencies::getInstance()->countDependents(value.get()), 0);
    EXPECT_EQ(dependent.count(proxy, kCmChanged), 1);
    EXPECT_EQ(dependent.count(proxy, kCmDestroyed), 1);
    value->setInt(3);
    pump();  // nothing reaches the destroyed proxy
    EXPECT_EQ(dependent.notices.size(), 2u);
}

// ---------------------------------------------------------------------------------------
// Chains

TEST_F(UValueProxyTest, RootSourceFollowsTheChain) {
    CmRef<UIntValue> value(new UIntValue(0, 10));
    CmRef<UValueProxy> inner(new UValueProxy(value.get()));
    CmRef<UValueProxy> outer(new UValueProxy(inner.get()));
    EXPECT_EQ(outer->getSource(), inner.get());
    EXPECT_EQ(outer->getRootSource(), value.get());
    EXPECT_EQ(outer->getSourceInterface(), inner->asInterface());
    EXPECT_EQ(outer->getRootSourceInterface(), value->asInterface());

    VpRecorder dependent;
    outer->addDependent(&dependent);
    outer->setInt(4);
    EXPECT_EQ(value->getInt(), 4);
    pump();
    EXPECT_EQ(dependent.count(outer.get(), kCmChanged), 1);

    // A detached middle ends the chain.
    inner->setSource(nullptr);
    EXPECT_EQ(outer->getRootSource(), nullptr);
    outer->removeDependent(&dependent);
}

TEST_F(UValueProxyTest, SourcesThatCloseALoopAreRefused) {
    CmRef<UIntValue> value(new UIntValue(0, 10));
    CmRef<UValueProxy> first(new UValueProxy(value.get()));
    CmRef<UValueProxy> second(new UValueProxy(first.get()));
    CmRef<UAliasValue> alias(new UAliasValue(second.get()));

    first->setSource(second.get());
    EXPECT_EQ(first->getSource(), value.get());
    first->setSource(alias.get());
    EXPECT_EQ(first->getSource(), value.get());
    first->setSource(first.get());
    EXPECT_EQ(first->getSource(), value.get());
    EXPECT_EQ(first->setSourceInterface(alias->asInterface()), Krelthorn::kInvalidArgument);
    EXPECT_EQ(first->getSource(), value.get());
    alias->setSource(alias.get());
    EXPECT_EQ(alias->getSource(), second.get());
    EXPECT_EQ(alias->getInt(), value->getInt());
}

// ---------------------------------------------------------------------------------------
// The interface of the proxy

TEST_F(UValueProxyTest, SetSourceInterfaceTakesOnlyTheProgramsOwnValues) {
    CmRef<UIntValue> value(new UIntValue(0, 10));
    CmRef<UIntValue> decoy(new UIntValue(0, 10));
    VpForeignValue foreign(decoy.get());
    CmRef<UValueProxy> proxy(new UValueProxy);
    Krelthorn::IValueProxy* face = proxy->asProxyInterface();

    EXPECT_EQ(face->setSourceInterface(value->asInterface()), Krelthorn::kResultOk);
    EXPECT_EQ(proxy->getSource(), value.get());
    EXPECT_EQ(face->getSourceInterface(), value->asInterface());

    EXPECT_EQ(face->setSourceInterface(&foreign), Krelthorn::kInvalidArgument);
    EXPECT_EQ(proxy->getSource(), nullptr);
    EXPECT_EQ(decoy->getRefCount(), 1);
    EXPECT_EQ(FDependencies::getInstance()->countDependents(decoy.get()), 0);

    EXPECT_EQ(face->setSourceInterface(value->asInterface()), Krelthorn::kResultOk);
    EXPECT_EQ(face->setSourceInterface(nullptr), Krelthorn::kResultOk);
    EXPECT_EQ(proxy->getSource(), nullptr);
    EXPECT_EQ(value->getRefCount(), 1);
}

TEST_F(UValueProxyTest, HostClassListMakesADetachedProxy) {
    Krelthorn::FUnknown* made = FHostClassTable::program().createInstanceByUid(kUValueProxyClassUid);
    ASSERT_NE(made, nullptr);
    CmObject* object = cmObjectBehind(made);
    ASSERT_NE(object, nullptr);
    ASSERT_TRUE(object->isTypeOf("UValueProxy"));
    UValueProxy* proxy = static_cast<UValueProxy*>(static_cast<UValue*>(object));
    EXPECT_EQ(made, static_cast<Krelthorn::FUnknown*>(proxy->asInterface()));
    EXPECT_EQ(proxy->getRefCount(), 1);
    EXPECT_EQ(proxy->getSource(), nullptr);
    EXPECT_EQ(proxy->getTag(), -1);
    made->release();
}

TEST_F(UValueProxyTest, ClassRecordsMakeDetachedValues) {
    struct Row {
        CmClassRecord* record;
        const char* name;
        const char* parent;
    };
    const Row rows[] = {{&UValueProxy::classRecord, "UValueProxy", "UValue"},
                        {&UAliasValue::classRecord, "UAliasValue", "UValueProxy"}};
    for (const Row& row : rows) {
        CmRef<CmObject> made(row.record->create());
        ASSERT_TRUE(made) << row.name;
        EXPECT_TRUE(made->isTypeOf(row.name));
        EXPECT_TRUE(made->isA(row.parent)) << row.name;
        EXPECT_EQ(static_cast<UValueProxy*>(static_cast<UValue*>(made.get()))->getSource(), nullptr);
    }
}

// ---------------------------------------------------------------------------------------
// Copies

TEST_F(UValueProxyTest, CloneIsAProxyOnTheSameSource) {
    CmRef<UIntValue> value(new UIntValue(0, 10));
    VpRecorder target;
    value->setTarget(&target, 7, false);
    CmRef<UValueProxy> proxy(new UValueProxy(value.get()));
    CmRef<CmObject> copy(proxy->clone());
    ASSERT_TRUE(copy->isTypeOf("UValueProxy"));
    UValueProxy* clone = static_cast<UValueProxy*>(static_cast<UValue*>(copy.get()));
    EXPECT_EQ(clone->getSource(), value.get());
    EXPECT_EQ(clone->getTag(), 7);
    EXPECT_EQ(value->getRefCount(), 3);
    proxy.reset();
    EXPECT_EQ(clone->getSource(), value.get());
    clone->setInt(2);
    EXPECT_EQ(value->getInt(), 2);
    copy.reset();
    EXPECT_EQ(value->getRefCount(), 1);
    value->setTarget(nullptr, 0, false);
}

// Copies of values owning their target each hold a reference of their own.
TEST_F(UValueProxyTest, CopiesReleaseAnOwnedTargetOnlyOnce) {
    CmRef<CmObject> target(new CmObject);
    CmRef<UValueProxy> proxy(new UValueProxy);
    CmRef<UAliasValue> alias(new UAliasValue);
    CmRef<UValueSelector> selector(new UValueSelector);
    std::int32_t owners = 1;
    for (UValue* value : std::vector<UValue*>{proxy.get(), alias.get(), selector.get()}) {
        value->setTarget(target.get(), 1, true);
        ++owners;
        CmRef<CmObject> copy(value->clone());
        EXPECT_EQ(static_cast<UValue*>(copy.get())->getTarget(), target.get()) << value->getClassName();
        EXPECT_EQ(target->getRefCount(), owners + 1) << value->getClassName();
        copy.reset();
        EXPECT_EQ(target->getRefCount(), owners) << value->getClassName();
    }
    proxy.reset();
    alias.reset();
    selector.reset();
    EXPECT_EQ(target->getRefCount(), 1);
}

// Attaching the owned target again, when the value holds its only reference, keeps it.
TEST_F(UValueProxyTest, OwnedTargetAttachedAgainSurvives) {
    CmRef<UValueProxy> proxy(new UValueProxy);
    CmRef<UValueSelector> selector(new UValueSelector);
    for (UValue* value : std::vector<UValue*>{proxy.get(), selector.get()}) {
        CmObject* target = new CmObject;
        value->setTarget(target, 1, true);
        target->releaseCount();
        value->setTarget(target, 2, true);
        EXPECT_EQ(value->getTarget(), target) << value->getClassName();
        EXPECT_EQ(value->getTag(), 2);
        EXPECT_EQ(target->getRefCount(), 1);
    }
}

// ---------------------------------------------------------------------------------------
// Alias

TEST_F(UValueProxyTest, AliasKeepsItsOwnTagAndTarget) {
    CmRef<UIntValue> value(new UIntValue(0, 10));
    VpRecorder target;
    value->setTarget(&target, 7, false);
    CmRef<UAliasValue> alias(new UAliasValue(value.get()));
    CmRef<UValueProxy> proxy(new UValueProxy(value.get()));

    EXPECT_EQ(alias->getTag(), -1);
    EXPECT_EQ(alias->getTarget(), nullptr);
    EXPECT_EQ(proxy->getTag(), 7);
    EXPECT_EQ(proxy->getTarget(), &target);

    // Edits go to the source and reach the source's target.
    EXPECT_EQ(alias->setValue(4), Krelthorn::kResultOk);
    EXPECT_EQ(value->getInt(), 4);
    EXPECT_EQ(target.count(value.get(), kCmChanged), 1);

    alias->setTag(5);
    EXPECT_EQ(alias->getTag(), 5);
    EXPECT_EQ(value->getTag(), 7);

    VpRecorder other;
    alias->setTargetBoth(&other, 8);
    EXPECT_EQ(value->getTarget(), &other);
    EXPECT_EQ(value->getTag(), 8);
    EXPECT_EQ(alias->getTarget(), nullptr);
    EXPECT_EQ(alias->getTag(), 5);
    value->setTarget(nullptr, 0, false);
}

TEST_F(UValueProxyTest, AliasPassesNoticesOnAndDetachesFromADestroyedSource) {
    CmRef<UAliasValue> alias(new UAliasValue);
    VpRecorder dependent;
    alias->addDependent(&dependent);
    {
        UIntValue embedded(0, 10);
        alias->setSource(&embedded);
        pump();
        dependent.notices.clear();
        embedded.setInt(3);
        pump();
        EXPECT_EQ(dependent.count(alias.get(), kCmChanged), 1);
        embedded.changed(77);
        pump();
        EXPECT_EQ(dependent.count(alias.get(), 77), 1);
        dependent.notices.clear();
    }
    pump();
    EXPECT_EQ(alias->getSource(), nullptr);
    EXPECT_EQ(dependent.count(alias.get(), kCmChanged), 1);
    EXPECT_EQ(dependent.count(alias.get(), kCmDestroyed), 0);
    alias->removeDependent(&dependent);
}

TEST_F(UValueProxyTest, AliasCopyHasTheSameSourceAndItsOwnTag) {
    CmRef<UIntValue> value(new UIntValue(0, 10));
    value->setTag(7);
    CmRef<UAliasValue> alias(new UAliasValue(value.get()));
    alias->setTag(3);
    CmRef<CmObject> copy(alias->clone());
    ASSERT_TRUE(copy->isTypeOf("UAliasValue"));
    UAliasValue* clone = static_cast<UAliasValue*>(static_cast<UValue*>(copy.get()));
    EXPECT_EQ(clone->getSource(), value.get());
    EXPECT_EQ(clone->getTag(), 3);
    EXPECT_EQ(value->getTag(), 7);
    copy.reset();
    alias.reset();
    EXPECT_EQ(value->getRefCount(), 1);
}

// ---------------------------------------------------------------------------------------
// Selector

class UValueSelectorTest : public UValueProxyTest {
protected:
    UValueSelectorTest() {
        for (int i = 0; i < 3; ++i) {
            values.emplace_back(new UIntValue(0, 100));
            values.back()->setInt(10 * (i + 1));
            selector->addChoice(values.back().get());
        }
        pump();
    }
    void select(std::int32_t index) {
        selector->getIndexValue()->setInt(index);
        pump();
    }

    std::vector<CmRef<UIntValue>> values;
    CmRef<UValueSelector> selector{new UValueSelector};
};

TEST_F(UValueSelectorTest, IndexValueSelectsTheChoice) {
    EXPECT_EQ(selector->countChoices(), 3);
    EXPECT_EQ(selector->getIndexValue()->getMax(), 2);
    struct Row {
        std::int32_t index;
        int expectedChoice;  // -1: detached
    };
    const Row rows[] = {{2, 2}, {0, 0}, {1, 1}};
    for (const Row& row : rows) {
        select(row.index);
        ASSERT_EQ(selector->getSource(), values[row.expectedChoice].get()) << row.index;
        EXPECT_EQ(selector->getInt(), 10 * (row.expectedChoice + 1));
    }
    selector->setInt(55);
    EXPECT_EQ(values[1]->getInt(), 55);
}

TEST_F(UValueSelectorTest, IndexOutsideTheChoicesDetaches) {
    select(2);
    ASSERT_EQ(selector->getSource(), values[2].get());
    VpRecorder dependent;
    selector->addDependent(&dependent);
    selector->getIndexValue()->setMax(9);
    select(5);
    EXPECT_EQ(selector->getSource(), nullptr);
    EXPECT_EQ(selector->getInt(), 0);
    EXPECT_GE(dependent.count(selector.get(), kCmChanged), 1);
    EXPECT_EQ(values[2]->getRefCount(), 2);  // the test's and the choice list's
    selector->removeDependent(&dependent);
}

// Each addChoice changes the index value's range, so the pump selects the choice at the
// index value's number.
TEST_F(UValueSelectorTest, AddingChoicesSelectsTheIndexedChoice) {
    EXPECT_EQ(selector->getIndexValue()->getInt(), 0);
    EXPECT_EQ(selector->getSource(), values[0].get());
}

TEST_F(UValueSelectorTest, ChoicesAreHeldUntilTheSelectorGoes) {
    select(1);
    // The test's reference and the list's; the source holds one more.
    EXPECT_EQ(values[0]->getRefCount(), 2);
    EXPECT_EQ(values[1]->getRefCount(), 3);
    EXPECT_EQ(values[2]->getRefCount(), 2);
    selector.reset();
    for (const CmRef<UIntValue>& value : values)
        EXPECT_EQ(value->getRefCount(), 1);
}

TEST_F(UValueSelectorTest, AnswersItsOwnNameButUsesTheProxysRecord) {
    EXPECT_STREQ(selector->getClassName(), "UValueSelector");
    EXPECT_TRUE(selector->isTypeOf("UValueSelector"));
    EXPECT_FALSE(selector->isTypeOf("UValueProxy"));
    EXPECT_TRUE(selector->isA("UValueSelector"));
    EXPECT_TRUE(selector->isA("UValueProxy"));
    EXPECT_TRUE(selector->isA("UValue"));
    EXPECT_EQ(selector->getClassRecord(), &UValueProxy::classRecord);
}

TEST_F(UValueSelectorTest, CopyHasItsOwnIndexValueAndChoiceReferences) {
    select(1);
    CmRef<CmObject> made(selector->clone());
    ASSERT_TRUE(made->isTypeOf("UValueSelector"));
    UValueSelector* copy = static_cast<UValueSelector*>(static_cast<UValue*>(made.get()));
    EXPECT_NE(copy->getIndexValue(), selector->getIndexValue());
    EXPECT_EQ(copy->getIndexValue()->getInt(), 1);
    EXPECT_EQ(copy->getSource(), values[1].get());
    EXPECT_EQ(copy->countChoices(), 3);
    EXPECT_EQ(values[0]->getRefCount(), 3);

    // Each selects on its own.
    copy->getIndexValue()->setInt(2);
    pump();
    EXPECT_EQ(copy->getSource(), values[2].get());
    EXPECT_EQ(selector->getSource(), values[1].get());

    selector.reset();
    copy->getIndexValue()->setInt(0);
    pump();
    EXPECT_EQ(copy->getSource(), values[0].get());
    made.reset();
    for (const CmRef<UIntValue>& value : values)
        EXPECT_EQ(value->getRefCount(), 1);
}

TEST_F(UValueSelectorTest, DestroyedChoiceDetachesLikeAnyProxy) {
    UIntValue embedded(0, 10);
    embedded.setInt(9);
    CmRef<UValueSelector> own(new UValueSelector);
    own->addChoice(&embedded);
    own->getIndexValue()->setInt(0);
    own->getIndexValue()->changed(kCmChanged);
    pump();
    ASSERT_EQ(own->getSource(), &embedded);
    EXPECT_EQ(own->getInt(), 9);
    own->getChoices().removeAll();
    own->setSource(nullptr);
    EXPECT_EQ(embedded.getRefCount(), 1);
}

// ---------------------------------------------------------------------------------------
// Other threads

TEST_F(UValueProxyTest, DetachOnAWorkerThreadIsDeliveredByThePump) {
    for (const bool immediate : {false, true}) {
        CmRef<UIntValue> value(new UIntValue(0, 10));
        CmRef<UValueProxy> proxy(new UValueProxy(value.get()));
        proxy->setImmediateNotify(immediate);
        VpRecorder dependent;
        proxy->addDependent(&dependent);

        std::thread worker([&] { proxy->setSource(nullptr); });
        worker.join();
        EXPECT_TRUE(dependent.notices.empty()) << immediate;
        EXPECT_EQ(proxy->getSource(), nullptr);
        EXPECT_EQ(value->getRefCount(), 1);

        pump();
        ASSERT_EQ(dependent.notices.size(), 1u) << immediate;
        EXPECT_EQ(dependent.notices[0].message, kCmChanged);
        EXPECT_EQ(dependent.notices[0].thread, std::this_thread::get_id());
        proxy->removeDependent(&dependent);
    }
}

TEST_F(UValueProxyTest, ProxyDestroyedRightAfterAWorkerDetachLeavesNothingQueued) {
    CmRef<UIntValue> value(new UIntValue(0, 10));
    UValueProxy* proxy = new UValueProxy(value.get());
    VpRecorder dependent;
    proxy->addDependent(&dependent);

    std::thread worker([&] { proxy->setSource(nullptr); });
    worker.join();
    const std::int32_t queued = FDependencies::getInstance()->countDeferred();
    EXPECT_GE(queued, 1);
    proxy->releaseCount();
    EXPECT_EQ(FDependencies::getInstance()->countDeferred(), queued - 1);
    pump();
    EXPECT_EQ(dependent.count(proxy, kCmChanged), 0);
    EXPECT_EQ(dependent.count(proxy, kCmDestroyed), 1);
}

TEST_F(UValueProxyTest, SourceVanishingOnAWorkerThreadReachesDependentsOnTheUiThread) {
    CmRef<UValueProxy> proxy(new UValueProxy);
    VpRecorder dependent;
    proxy->addDependent(&dependent);

    std::thread worker([&] {
        // A device's value, made and gone with the device on its own thread.
        UIntValue deviceValue(0, 10);
        proxy->setSource(&deviceValue);
    });
    worker.join();
    EXPECT_TRUE(dependent.notices.empty());
    EXPECT_EQ(proxy->getSource(), nullptr);

    pump();
    ASSERT_FALSE(dependent.notices.empty());
    for (const VpNotice& notice : dependent.notices) {
        EXPECT_EQ(notice.message, kCmChanged);
        EXPECT_EQ(notice.thread, std::this_thread::get_id());
    }
    proxy->removeDependent(&dependent);
}

}  // namespace
