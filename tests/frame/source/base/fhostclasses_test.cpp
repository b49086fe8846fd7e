#include "frame/source/base/fhostclasses.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "frame/source/base/cmlinkedlist.h"

using Krelthorn::FUID;
using Krelthorn::FUnknown;

namespace {

const FUID kHostClassesIdA(0x11111111, 0x22222222, 0x33333333, 0x44444444);
const FUID kHostClassesIdB(0x55555555, 0x66666666, 0x77777777, 0x88888888);
// Differs from A only in the last byte, so a look-up that compares just one half fails.
const FUID kHostClassesIdNearA(0x11111111, 0x22222222, 0x33333333, 0x44444445);
// Differs from A only in the first byte.
const FUID kHostClassesIdFarA(0x11111110, 0x22222222, 0x33333333, 0x44444444);

// A recognisable object per create function.
class HostClassesProduct : public CmObject {
    CM_DECLARE_CLASS(HostClassesProduct, CmObject)
public:
    HostClassesProduct() = default;
    explicit HostClassesProduct(int madeBy) : maker(madeBy) {}
    int maker = 0;
};
CM_DEFINE_CLASS(HostClassesProduct, CmObject);

int hostClassesMadeBy(FUnknown* unknown) {
    CmObject* object = objectFromUnknown(unknown, "HostClassesProduct");
    return object ? static_cast<HostClassesProduct*>(object)->maker : -1;
}

FUnknown* hostClassesMakeFirst() { return new HostClassesProduct(1); }
FUnknown* hostClassesMakeSecond() { return new HostClassesProduct(2); }
FUnknown* hostClassesMakeNothing() { return nullptr; }

// Releases what a create function handed out.
struct HostClassesHeld {
    explicit HostClassesHeld(FUnknown* held) : unknown(held) {}
    ~HostClassesHeld() {
        if (unknown) unknown->release();
    }
    HostClassesHeld(const HostClassesHeld&) = delete;
    HostClassesHeld& operator=(const HostClassesHeld&) = delete;
    FUnknown* unknown;
};

// The host object over a private table; it is static in the program, so it is not
// counted.
class HostClassesHost : public FHostClasses {
public:
    explicit HostClassesHost(FHostClassTable& table) : FHostClasses(table) {}
    Krelthorn::tresult queryInterface(const Krelthorn::TUID, void** obj) override {
        if (obj) *obj = nullptr;
        return Krelthorn::kNoInterface;
    }
    Krelthorn::uint32 addRef() override { return 1; }
    Krelthorn::uint32 release() override { return 1; }
};

// The deferred registrations write what they did here.
std::vector<std::string> hostClassesRegistrarLog;
FHostClassTable* hostClassesRegistrarTable = nullptr;

void hostClassesRegisterA() {
    hostClassesRegistrarLog.push_back("A");
    hostClassesRegistrarTable->registerCreateFunction(kHostClassesIdA.toTUID(),
                                                      hostClassesMakeFirst);
}
void hostClassesRegisterB() {
    hostClassesRegistrarLog.push_back("B");
    hostClassesRegistrarTable->registerCreateFunction(kHostClassesIdB.toTUID(),
                                                      hostClassesMakeSecond);
}
void hostClassesLateRegistrar() { hostClassesRegistrarLog.push_back("late"); }
void hostClassesQueueLate() {
    hostClassesRegistrarLog.push_back("queue");
    hostClassesRegistrarTable->addClassRegistrar(nullptr, hostClassesLateRegistrar);
}
void hostClassesNestedRun() {
    hostClassesRegistrarLog.push_back("nested");
    hostClassesRegistrarTable->runClassRegistrars();
}

// The wrappers record which of them was asked.
std::string hostClassesWrapperUsed;
FUnknown* hostClassesWrapAsObject(CmObject* object) {
    hostClassesWrapperUsed = "CmObject";
    object->addRef();
    return object;
}
FUnknown* hostClassesWrapAsContainer(CmObject* object) {
    hostClassesWrapperUsed = "CmContainer";
    object->addRef();
    return object;
}

}  // namespace

// Outside the anonymous namespace: gtest derives the tests from it.
class HostClassesRegistrarTest : public testing::Test {
protected:
    void SetUp() override {
        hostClassesRegistrarLog.clear();
        hostClassesRegistrarTable = &table;
    }
    void TearDown() override { hostClassesRegistrarTable = nullptr; }
    FHostClassTable table;
};

TEST(FHostClassesTest, LookUpFindsTheRegisteredCreation) {
    FHostClassTable table;
    ASSERT_TRUE(table.registerCreateFunction(kHostClassesIdA.toTUID(), hostClassesMakeFirst));
    ASSERT_TRUE(table.registerCreateFunction(kHostClassesIdB.toTUID(), hostClassesMakeSecond));
    HostClassesHeld a(table.createInstanceByUid(kHostClassesIdA.toTUID()));
    HostClassesHeld b(table.createInstanceByUid(kHostClassesIdB.toTUID()));
    EXPECT_EQ(1, hostClassesMadeBy(a.unknown));
    EXPECT_EQ(2, hostClassesMadeBy(b.unknown));
    // The reference the create function handed out goes to the caller unchanged.
    EXPECT_EQ(1, static_cast<CmObject*>(a.unknown)->getRefCount());
}

TEST(FHostClassesTest, UnknownOrHalfMatchingIdFindsNothing) {
    FHostClassTable table;
    ASSERT_TRUE(table.registerCreateFunction(kHostClassesIdA.toTUID(), hostClassesMakeFirst));
    for (const FUID& other : {kHostClassesIdB, kHostClassesIdNearA, kHostClassesIdFarA, FUID()}) {
        EXPECT_EQ(nullptr, table.createInstanceByUid(other.toTUID()));
    }
    EXPECT_EQ(nullptr, table.createInstanceByUid(nullptr));
}

TEST(FHostClassesTest, EmptyTableFindsNothing) {
    FHostClassTable table;
    EXPECT_EQ(nullptr, table.createInstanceByUid(kHostClassesIdA.toTUID()));
}

TEST(FHostClassesTest, SameIdTwiceKeepsTheFirst) {
    FHostClassTable table;
    ASSERT_TRUE(table.registerCreateFunction(kHostClassesIdA.toTUID(), hostClassesMakeFirst));
    ASSERT_TRUE(table.registerCreateFunction(kHostClassesIdA.toTUID(), hostClassesMakeSecond));
    HostClassesHeld made(table.createInstanceByUid(kHostClassesIdA.toTUID()));
    EXPECT_EQ(1, hostClassesMadeBy(made.unknown));
    HostClassesHost host(table);
    FUnknown* queried = nullptr;
    EXPECT_EQ(Krelthorn::kResultOk, host.queryHostClass(kHostClassesIdA.toTUID(), &queried));
    HostClassesHeld held(queried);
    EXPECT_EQ(1, hostClassesMadeBy(queried));
}

TEST(FHostClassesTest, NullIdOrFunctionIsNotRegistered) {
    FHostClassTable table;
    EXPECT_FALSE(table.registerCreateFunction(nullptr, hostClassesMakeFirst));
    EXPECT_FALSE(table.registerCreateFunction(kHostClassesIdA.toTUID(), nullptr));
    // Had the null function been kept, this look-up would call it.
    EXPECT_EQ(nullptr, table.createInstanceByUid(kHostClassesIdA.toTUID()));
}

TEST(FHostClassesTest, QueryHostClassResults) {
    FHostClassTable table;
    ASSERT_TRUE(table.registerCreateFunction(kHostClassesIdA.toTUID(), hostClassesMakeFirst));
    ASSERT_TRUE(table.registerCreateFunction(kHostClassesIdB.toTUID(), hostClassesMakeNothing));
    HostClassesHost host(table);

    FUnknown* found = nullptr;
    EXPECT_EQ(Krelthorn::kResultOk, host.queryHostClass(kHostClassesIdA.toTUID(), &found));
    HostClassesHeld held(found);
    EXPECT_EQ(1, hostClassesMadeBy(found));

    struct Case {
        const char* label;
        const FUID id;
    };
    const Case misses[] = {{"create function gives null", kHostClassesIdB},
                           {"unknown id", kHostClassesIdNearA}};
    for (const Case& c : misses) {
        FUnknown* out = &host;  // anything but null
        EXPECT_EQ(Krelthorn::kResultFalse, host.queryHostClass(c.id.toTUID(), &out)) << c.label;
        EXPECT_EQ(nullptr, out) << c.label;
    }
    EXPECT_EQ(nullptr, table.createInstanceByUid(kHostClassesIdB.toTUID()));
}

TEST(FHostClassesTest, QueryHostClassRefusesNullArguments) {
    FHostClassTable table;
    HostClassesHost host(table);
    EXPECT_EQ(Krelthorn::kInvalidArgument, host.queryHostClass(kHostClassesIdA.toTUID(), nullptr));
    FUnknown* out = &host;
    EXPECT_EQ(Krelthorn::kInvalidArgument, host.queryHostClass(nullptr, &out));
    EXPECT_EQ(nullptr, out);
}

TEST(FHostClassesTest, ProgramTableServesTheFreeFunctions) {
    // An id of this test alone, so other registrations in the program do not matter.
    const FUID id(0x7E57AB1E, 0x0000F00D, 0x12345678, 0x9ABCDEF0);
    EXPECT_EQ(nullptr, createInstanceByUid(id.toTUID()));
    ASSERT_TRUE(registerCreateFunction(id.toTUID(), hostClassesMakeSecond));
    HostClassesHeld made(createInstanceByUid(id.toTUID()));
    EXPECT_EQ(2, hostClassesMadeBy(made.unknown));
    EXPECT_EQ(&FHostClassTable::program(), &FHostClassTable::program());
}

TEST_F(HostClassesRegistrarTest, RegistrationsWaitForTheRunAndRunOnce) {
    FClassRegistrar first(hostClassesRegisterA, table);
    FClassRegistrar second(hostClassesRegisterB, table);
    EXPECT_TRUE(hostClassesRegistrarLog.empty());
    EXPECT_EQ(nullptr, table.createInstanceByUid(kHostClassesIdA.toTUID()));

    table.runClassRegistrars();
    table.runClassRegistrars();
    EXPECT_EQ((std::vector<std::string>{"A", "B"}), hostClassesRegistrarLog);
    HostClassesHeld a(table.createInstanceByUid(kHostClassesIdA.toTUID()));
    HostClassesHeld b(table.createInstanceByUid(kHostClassesIdB.toTUID()));
    EXPECT_EQ(1, hostClassesMadeBy(a.unknown));
    EXPECT_EQ(2, hostClassesMadeBy(b.unknown));
}

TEST_F(HostClassesRegistrarTest, AddReturnsTheRegistrarUnchanged) {
    const auto* marker = reinterpret_cast<const FClassRegistrar*>(&table);
    EXPECT_EQ(marker, table.addClassRegistrar(marker, hostClassesRegisterA));
    EXPECT_EQ(marker, table.addClassRegistrar(marker, nullptr));
    table.runClassRegistrars();
    EXPECT_EQ((std::vector<std::string>{"A"}), hostClassesRegistrarLog);
}

TEST_F(HostClassesRegistrarTest, RunWithoutQueueDoesNothing) {
    table.runClassRegistrars();
    EXPECT_TRUE(hostClassesRegistrarLog.empty());
}

TEST_F(HostClassesRegistrarTest, QueuedDuringTheRunRunsOnceInTheSameCall) {
    table.addClassRegistrar(nullptr, hostClassesQueueLate);
    table.addClassRegistrar(nullptr, hostClassesRegisterA);
    table.runClassRegistrars();
    table.runClassRegistrars();
    EXPECT_EQ((std::vector<std::string>{"queue", "A", "late"}), hostClassesRegistrarLog);
}

TEST_F(HostClassesRegistrarTest, NestedRunDoesNotRepeat) {
    table.addClassRegistrar(nullptr, hostClassesRegisterA);
    table.addClassRegistrar(nullptr, hostClassesNestedRun);
    table.addClassRegistrar(nullptr, hostClassesRegisterB);
    table.runClassRegistrars();
    EXPECT_EQ((std::vector<std::string>{"A", "nested", "B"}), hostClassesRegistrarLog);
}

TEST(FHostClassesTest, EntryClassTestsAndEquality) {
    CmRef<FHostClassEntry> entry(
        new FHostClassEntry(kHostClassesIdA.toTUID(), hostClassesMakeFirst));
    EXPECT_TRUE(entry->isA("FHostClassEntry"));
    EXPECT_TRUE(entry->isA("CmObject"));
    EXPECT_TRUE(entry->isTypeOf("FHostClassEntry"));
    EXPECT_FALSE(entry->isTypeOf("CmObject"));
    EXPECT_STREQ("FHostClassEntry", entry->getClassName());
    EXPECT_EQ(&CmObject::classRecord, entry->getClassRecord());

    CmRef<FHostClassEntry> sameId(
        new FHostClassEntry(kHostClassesIdA.toTUID(), hostClassesMakeSecond));
    CmRef<FHostClassEntry> otherId(
        new FHostClassEntry(kHostClassesIdNearA.toTUID(), hostClassesMakeFirst));
    CmRef<CmObject> plain(new CmObject);
    EXPECT_TRUE(entry->isEqual(sameId.get()));
    EXPECT_FALSE(entry->isEqual(otherId.get()));
    EXPECT_FALSE(entry->isEqual(plain.get()));
    EXPECT_TRUE(entry->isEqual(entry.get()));
    EXPECT_FALSE(entry->isEqual(nullptr));

    CmRef<CmObject> copy(entry->clone());
    ASSERT_TRUE(copy->isA("FHostClassEntry"));
    auto* cloned = static_cast<FHostClassEntry*>(copy.get());
    EXPECT_EQ(kHostClassesIdA, cloned->getClassId());
    EXPECT_EQ(&hostClassesMakeFirst, cloned->getCreateFunction());
    EXPECT_NE(entry.get(), cloned);
}

TEST(FHostClassesTest, WrapperEntryClassTestsAndClone) {
    static const char kName[] = "CmContainer";
    CmRef<FWrapperEntry> entry(new FWrapperEntry(kName, hostClassesWrapAsContainer));
    EXPECT_TRUE(entry->isA("FWrapperEntry"));
    EXPECT_TRUE(entry->isA("CmObject"));
    EXPECT_FALSE(entry->isA("FHostClassEntry"));
    EXPECT_STREQ("FWrapperEntry", entry->getClassName());
    EXPECT_EQ(&CmObject::classRecord, entry->getClassRecord());
    CmRef<CmObject> copy(entry->clone());
    auto* cloned = static_cast<FWrapperEntry*>(copy.get());
    EXPECT_EQ(kName, cloned->getWrappedClassName());  // the same static text
    EXPECT_EQ(&hostClassesWrapAsContainer, cloned->getCreateFunction());
}

TEST(FHostClassesTest, WrapperFollowsTheClassChainFromTheObjectUp) {
    FHostClassTable table;
    CmRef<CmLinkedList> list(new CmLinkedList);
    EXPECT_EQ(nullptr, table.createWrapperForObject(list.get()));  // no wrappers at all

    ASSERT_TRUE(table.registerObjectWrapper("CmObject", hostClassesWrapAsObject));
    ASSERT_TRUE(table.registerObjectWrapper("CmContainer", hostClassesWrapAsContainer));
    hostClassesWrapperUsed.clear();
    // CmLinkedList has no wrapper; its parent CmContainer is met before CmObject even
    // though CmObject's wrapper was registered first.
    HostClassesHeld wrapped(table.createWrapperForObject(list.get()));
    EXPECT_EQ("CmContainer", hostClassesWrapperUsed);
    EXPECT_EQ(static_cast<FUnknown*>(list.get()), wrapped.unknown);

    hostClassesWrapperUsed.clear();
    CmRef<HostClassesProduct> product(new HostClassesProduct(5));
    HostClassesHeld plain(table.createWrapperForObject(product.get()));
    EXPECT_EQ("CmObject", hostClassesWrapperUsed);
    EXPECT_EQ(nullptr, table.createWrapperForObject(nullptr));
}

TEST(FHostClassesTest, WrapperNamesCompareExactly) {
    FHostClassTable table;
    ASSERT_TRUE(table.registerObjectWrapper("cmlinkedlist", hostClassesWrapAsContainer));
    EXPECT_FALSE(table.registerObjectWrapper(nullptr, hostClassesWrapAsContainer));
    EXPECT_FALSE(table.registerObjectWrapper("CmLinkedList", nullptr));
    CmRef<CmLinkedList> list(new CmLinkedList);
    EXPECT_EQ(nullptr, table.createWrapperForObject(list.get()));
}

TEST(FHostClassesTest, InstanceCountFollowsIncrementsAndDecrements) {
    Krelthorn::int32 start = getInstanceCount();
    incrementInstanceCount();
    incrementInstanceCount();
    EXPECT_EQ(start + 2, getInstanceCount());
    decrementInstanceCount();
    decrementInstanceCount();
    EXPECT_EQ(start, getInstanceCount());
}

TEST(FHostClassesTest, AtomicAddReturnsTheNewValue) {
    Krelthorn::int32 counter = 5;
    EXPECT_EQ(8, atomicAdd(&counter, 3));
    EXPECT_EQ(6, atomicAdd(&counter, -2));
    EXPECT_EQ(6, counter);
    Krelthorn::int32 top = 0x7FFFFFFF;
    EXPECT_EQ(static_cast<Krelthorn::int32>(0x80000000u), atomicAdd(&top, 1));
    EXPECT_EQ(0, atomicAdd(nullptr, 1));
}

TEST(FHostClassesTest, AtomicAddLosesNoUpdateAcrossThreads) {
    Krelthorn::int32 counter = 0;
    constexpr int kThreads = 4;
    constexpr int kAdds = 100000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&counter, t] {
            for (int i = 0; i < kAdds; ++i)
                atomicAdd(&counter, (t % 2) ? 3 : -1);
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(kThreads / 2 * kAdds * 3 - kThreads / 2 * kAdds, counter);
}
