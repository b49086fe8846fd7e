#include "frame/source/base/cmobject.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace {

// A small hierarchy for the class tests: CmoShape <- CmoPolygon <- CmoSquare.
class CmoShape : public CmObject {
    CM_DECLARE_CLASS(CmoShape, CmObject)
public:
    CmoShape() = default;
};
CM_DEFINE_CLASS(CmoShape, CmObject);

class CmoPolygon : public CmoShape {
    CM_DECLARE_CLASS(CmoPolygon, CmoShape)
public:
    CmoPolygon() = default;
};
CM_DEFINE_CLASS(CmoPolygon, CmoShape);

class CmoSquare : public CmoPolygon {
    CM_DECLARE_CLASS(CmoSquare, CmoPolygon)
public:
    CmoSquare() = default;
};
CM_DEFINE_CLASS(CmoSquare, CmoPolygon);

// Records its destruction in a flag the test owns; copies report to the same flag.
class CmoTracked : public CmObject {
    CM_DECLARE_CLASS(CmoTracked, CmObject)
public:
    CmoTracked() = default;
    explicit CmoTracked(int* destroyedCount) : destroyed(destroyedCount) {}
    ~CmoTracked() override {
        if (destroyed) ++*destroyed;
    }

private:
    int* destroyed = nullptr;
};
CM_DEFINE_CLASS(CmoTracked, CmObject);

// Counts how often the counting slots are reached, to show that addRef and release
// forward to them.
class CmoCountingSlots : public CmObject {
    CM_DECLARE_CLASS(CmoCountingSlots, CmObject)
public:
    CmoCountingSlots() = default;
    std::uint32_t addRefCount() override {
        ++addCalls;
        return CmObject::addRefCount();
    }
    std::uint32_t releaseCount() override {
        ++releaseCalls;
        return CmObject::releaseCount();
    }
    int addCalls = 0;
    int releaseCalls = 0;
};
CM_DEFINE_CLASS(CmoCountingSlots, CmObject);

// Logs the change hooks in the order they run.
class CmoChangeLogger : public CmObject {
    CM_DECLARE_CLASS(CmoChangeLogger, CmObject)
public:
    CmoChangeLogger() = default;
    explicit CmoChangeLogger(std::vector<std::string>* log) : events(log) {}
    void afterChanged() override {
        if (events) events->push_back("afterChanged");
    }

private:
    std::vector<std::string>* events = nullptr;
};
CM_DEFINE_CLASS(CmoChangeLogger, CmObject);

class CmoRecordingHub : public CmDependencyHub {
public:
    explicit CmoRecordingHub(std::vector<std::string>* log) : events(log) {}
    bool addDependent(CmObject* object, CmObject* dependent) override {
        events->push_back("add");
        lastObject = object;
        lastDependent = dependent;
        return true;
    }
    bool removeDependent(CmObject* object, CmObject* dependent) override {
        events->push_back("remove");
        lastObject = object;
        lastDependent = dependent;
        return true;
    }
    bool signalChange(CmObject* object, std::int32_t message) override {
        events->push_back("signal " + std::to_string(message));
        lastObject = object;
        return true;
    }
    void deferChange(CmObject* object, std::int32_t message) override {
        events->push_back("defer " + std::to_string(message));
        lastObject = object;
    }

    CmObject* lastObject = nullptr;
    CmObject* lastDependent = nullptr;

private:
    std::vector<std::string>* events;
};

// An interface implementation that is no CmObject and knows no identifier.
class CmoForeignUnknown : public Krelthorn::FUnknown {
public:
    Krelthorn::tresult queryInterface(const Krelthorn::TUID, void** obj) override {
        *obj = nullptr;
        return Krelthorn::kNoInterface;
    }
    Krelthorn::uint32 addRef() override { return 1; }
    Krelthorn::uint32 release() override { return 1; }
};

// A component that answers every identifier, the all-zero one included, with a pointer
// that is no CmObject at all.
class CmoImpostorUnknown : public Krelthorn::FUnknown {
public:
    Krelthorn::tresult queryInterface(const Krelthorn::TUID iid, void** obj) override {
        if (!Krelthorn::uidEquals(iid, Krelthorn::kNullUID)) {
            *obj = nullptr;
            return Krelthorn::kNoInterface;
        }
        *obj = bogus;
        return Krelthorn::kResultOk;
    }
    Krelthorn::uint32 addRef() override { return 1; }
    Krelthorn::uint32 release() override { return 1; }
    char bogus[16] = {};
};

}  // namespace

TEST(CmObjectTest, OnlyTheProgramsOwnObjectsAreTakenForCmObjects) {
    CmoImpostorUnknown impostor;
    EXPECT_EQ(cmObjectBehind(&impostor), nullptr);
    EXPECT_EQ(objectFromUnknown(&impostor, "CmObject"), nullptr);
    CmRef<CmoSquare> square(new CmoSquare);
    EXPECT_EQ(cmObjectBehind(static_cast<Krelthorn::FUnknown*>(square.get())), square.get());
    EXPECT_EQ(cmObjectBehind(nullptr), nullptr);
}

TEST(CmObjectTest, FUnknownIdentifierBytes) {
    const unsigned char expected[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46};
    EXPECT_EQ(std::memcmp(Krelthorn::FUnknown::iid, expected, 16), 0);
    const unsigned char zero[16] = {};
    EXPECT_EQ(std::memcmp(Krelthorn::kNullUID, zero, 16), 0);
}

TEST(CmObjectTest, NewObjectStartsAtOne) {
    CmRef<CmObject> plain(new CmObject);
    CmRef<CmoSquare> derived(new CmoSquare);
    EXPECT_EQ(plain->getRefCount(), 1);
    EXPECT_EQ(derived->getRefCount(), 1);
}

TEST(CmObjectTest, CloneStartsAtOneWhateverTheSourceCount) {
    int destroyed = 0;
    CmRef<CmoTracked> source(new CmoTracked(&destroyed));
    source->addRefCount();
    source->addRefCount();
    ASSERT_EQ(source->getRefCount(), 3);

    CmRef<CmObject> copy(source->clone());
    EXPECT_EQ(copy->getRefCount(), 1);
    EXPECT_NE(copy.get(), source.get());
    EXPECT_TRUE(copy->isTypeOf("CmoTracked"));
    EXPECT_EQ(source->getRefCount(), 3);

    // The copy constructor does not take the count either.
    CmoTracked copied(*source);
    EXPECT_EQ(copied.getRefCount(), 1);

    source->releaseCount();
    source->releaseCount();
    copy.reset();
    EXPECT_EQ(destroyed, 1);
}

TEST(CmObjectTest, ReleaseAtOneDestroysAndReturnsZero) {
    int destroyed = 0;
    CmObject* object = new CmoTracked(&destroyed);
    EXPECT_EQ(object->releaseCount(), 0u);
    EXPECT_EQ(destroyed, 1);
}

TEST(CmObjectTest, ReleaseAtThreeReturnsTwoAndKeepsTheObject) {
    int destroyed = 0;
    CmObject* object = new CmoTracked(&destroyed);
    EXPECT_EQ(object->addRefCount(), 2u);
    EXPECT_EQ(object->addRefCount(), 3u);
    EXPECT_EQ(object->releaseCount(), 2u);
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(object->getRefCount(), 2);
    EXPECT_EQ(object->release(), 1u);
    EXPECT_EQ(object->release(), 0u);
    EXPECT_EQ(destroyed, 1);
}

TEST(CmObjectTest, AddRefAndReleaseGoThroughTheCountingSlots) {
    CmoCountingSlots* object = new CmoCountingSlots;
    Krelthorn::FUnknown* unknown = object;
    EXPECT_EQ(unknown->addRef(), 2u);
    EXPECT_EQ(object->addCalls, 1);
    EXPECT_EQ(unknown->release(), 1u);
    EXPECT_EQ(object->releaseCalls, 1);
    EXPECT_EQ(unknown->release(), 0u);
}

TEST(CmObjectTest, RacingReferencesDestroyOnceAtTheEnd) {
    int destroyed = 0;
    CmObject* object = new CmoTracked(&destroyed);
    constexpr int threadCount = 8;
    constexpr int rounds = 100000;
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t) {
        threads.emplace_back([object] {
            for (int i = 0; i < rounds; ++i) {
                object->addRefCount();
                object->releaseCount();
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(object->getRefCount(), 1);
    EXPECT_EQ(object->releaseCount(), 0u);
    EXPECT_EQ(destroyed, 1);
}

TEST(CmObjectTest, QueryInterfaceWithZeroIdentifierBorrowsTheObject) {
    CmRef<CmoSquare> square(new CmoSquare);
    Krelthorn::FUnknown* unknown = square.get();
    void* found = nullptr;
    EXPECT_EQ(unknown->queryInterface(Krelthorn::kNullUID, &found), Krelthorn::kResultOk);
    EXPECT_EQ(static_cast<CmObject*>(found), square.get());
    EXPECT_EQ(square->getRefCount(), 1);
}

TEST(CmObjectTest, QueryInterfaceWithRootIdentifierAddsAReference) {
    CmRef<CmoSquare> square(new CmoSquare);
    void* found = nullptr;
    EXPECT_EQ(square->queryInterface(Krelthorn::FUnknown::iid, &found), Krelthorn::kResultOk);
    EXPECT_EQ(static_cast<Krelthorn::FUnknown*>(found),
              static_cast<Krelthorn::FUnknown*>(square.get()));
    EXPECT_EQ(square->getRefCount(), 2);
    static_cast<Krelthorn::FUnknown*>(found)->release();
}

TEST(CmObjectTest, QueryInterfaceWithOtherIdentifiersRefuses) {
    // Each differs from a known identifier in one half only.
    const Krelthorn::TUID otherIds[] = {
        {0, 0, 0, 0, 0, 0, 0, 1, static_cast<char>(0xC0), 0, 0, 0, 0, 0, 0, 0x46},
        {0, 0, 0, 0, 0, 0, 0, 0, static_cast<char>(0xC0), 0, 0, 0, 0, 0, 0, 0x47},
        {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1},
        {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    };
    CmRef<CmObject> object(new CmObject);
    for (const Krelthorn::TUID& id : otherIds) {
        void* found = object.get();
        EXPECT_EQ(object->queryInterface(id, &found), Krelthorn::kNoInterface);
        EXPECT_EQ(found, nullptr);
    }
    EXPECT_EQ(object->getRefCount(), 1);
}

TEST(CmObjectTest, QueryInterfaceRejectsMissingArguments) {
    CmRef<CmObject> object(new CmObject);
    EXPECT_EQ(object->queryInterface(Krelthorn::FUnknown::iid, nullptr),
              Krelthorn::kInvalidArgument);
    void* found = object.get();
    EXPECT_EQ(object->queryInterface(nullptr, &found), Krelthorn::kInvalidArgument);
    EXPECT_EQ(found, nullptr);
    EXPECT_EQ(object->getRefCount(), 1);
}

TEST(CmObjectTest, ClassTestsFollowTheParentChain) {
    struct Case {
        const char* name;
        bool squareIsA;
        bool squareIsTypeOf;
        bool shapeIsA;
        bool plainIsA;
        bool plainIsTypeOf;
    };
    const Case cases[] = {
        {"CmoSquare", true, true, false, false, false},
        {"CmoPolygon", true, false, false, false, false},
        {"CmoShape", true, false, true, false, false},
        {"CmObject", true, false, true, true, true},
        {"cmobject", false, false, false, false, false},
        {"cmosquare", false, false, false, false, false},
        {"CmoSquare ", false, false, false, false, false},
        {"CmoSquar", false, false, false, false, false},
        {"CmoTracked", false, false, false, false, false},
        {"", false, false, false, false, false},
        {nullptr, false, false, false, false, false},
    };
    CmRef<CmoSquare> square(new CmoSquare);
    CmRef<CmoShape> shape(new CmoShape);
    CmRef<CmObject> plain(new CmObject);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name ? c.name : "(null)");
        EXPECT_EQ(square->isA(c.name), c.squareIsA);
        EXPECT_EQ(square->isTypeOf(c.name), c.squareIsTypeOf);
        EXPECT_EQ(shape->isA(c.name), c.shapeIsA);
        EXPECT_EQ(plain->isA(c.name), c.plainIsA);
        EXPECT_EQ(plain->isTypeOf(c.name), c.plainIsTypeOf);
    }
    // Through a base pointer the object still answers for its own class.
    CmObject* asRoot = square.get();
    EXPECT_STREQ(asRoot->getClassName(), "CmoSquare");
    EXPECT_EQ(asRoot->getClassRecord(), &CmoSquare::classRecord);
    EXPECT_STREQ(plain->getClassName(), "CmObject");
}

TEST(CmObjectTest, CompareIsZeroForItselfAndOppositeForTwoObjects) {
    std::array<CmObject, 2> pair;
    CmObject& lower = pair[0];
    CmObject& higher = pair[1];
    EXPECT_EQ(lower.compare(&lower), 0);
    EXPECT_EQ(higher.compare(&lower), 1);
    EXPECT_EQ(lower.compare(&higher), -1);
    EXPECT_EQ(compareObjects(&higher, &lower), 1);
    EXPECT_EQ(compareObjects(&lower, &higher), -1);
    EXPECT_EQ(compareObjects(&lower, &lower), 0);
    EXPECT_TRUE(lower.isEqual(&lower));
    EXPECT_FALSE(lower.isEqual(&higher));

    CmRef<CmObject> first(new CmObject);
    CmRef<CmObject> second(new CmObject);
    EXPECT_EQ(first->compare(second.get()), -second->compare(first.get()));
    EXPECT_NE(first->compare(second.get()), 0);
}

TEST(CmObjectTest, CompareWithNullTreatsItAsTheLowestAddress) {
    CmRef<CmObject> object(new CmObject);
    EXPECT_EQ(object->compare(nullptr), 1);
    EXPECT_EQ(compareObjects(object.get(), nullptr), 1);
    EXPECT_EQ(compareObjects(nullptr, object.get()), -1);
    EXPECT_EQ(compareObjects(nullptr, nullptr), 0);
}

TEST(CmObjectTest, HashIsAddressOverSixteenModuloTheModulus) {
    // Neighbouring objects of an array lie sizeof(CmObject) bytes apart.
    std::array<CmObject, 12> objects;
    const std::uint64_t base = reinterpret_cast<std::uintptr_t>(&objects[0]) / 16;
    ASSERT_EQ(sizeof(CmObject) % 16, 0u);
    const std::uint64_t step = sizeof(CmObject) / 16;
    for (std::uint32_t modulus : {1u, 2u, 7u, 256u, 65521u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(modulus);
        for (std::size_t i = 0; i < objects.size(); ++i) {
            std::uint32_t value = objects[i].hash(modulus);
            EXPECT_LT(value, modulus);
            EXPECT_EQ(value, (base + i * step) % modulus);
        }
    }
}

TEST(CmObjectTest, HashWithModulusZeroAnswersZero) {
    CmRef<CmObject> object(new CmObject);
    EXPECT_EQ(object->hash(0), 0u);
}

TEST(CmObjectTest, ObjectFromUnknownFindsObjectsOfTheClass) {
    CmRef<CmoSquare> square(new CmoSquare);
    Krelthorn::FUnknown* unknown = square.get();
    EXPECT_EQ(objectFromUnknown(unknown, "CmoShape"), square.get());
    EXPECT_EQ(objectFromUnknown(unknown, "CmObject"), square.get());
    EXPECT_EQ(square->getRefCount(), 1);
}

TEST(CmObjectTest, ObjectFromUnknownRefusesNullWrongClassAndForeignObjects) {
    CmRef<CmoShape> shape(new CmoShape);
    EXPECT_EQ(objectFromUnknown(nullptr, "CmObject"), nullptr);
    EXPECT_EQ(objectFromUnknown(shape.get(), "CmoSquare"), nullptr);
    EXPECT_EQ(objectFromUnknown(shape.get(), "cmoshape"), nullptr);
    EXPECT_EQ(objectFromUnknown(shape.get(), nullptr), nullptr);
    CmoForeignUnknown foreign;
    EXPECT_EQ(objectFromUnknown(&foreign, "CmObject"), nullptr);
    EXPECT_EQ(shape->getRefCount(), 1);
}

TEST(CmObjectTest, RootRecordMakesPlainObjects) {
    CmClassRecord& record = CmObject::classRecord;
    EXPECT_STREQ(record.getName(), "CmObject");
    EXPECT_EQ(record.getParent(), nullptr);
    EXPECT_EQ(record.getVersion(), 0);
    EXPECT_EQ(findClassRecord("CmObject"), &record);
    CmRef<CmObject> made(record.create());
    ASSERT_TRUE(made);
    EXPECT_TRUE(made->isTypeOf("CmObject"));
    EXPECT_EQ(made->getRefCount(), 1);
}

namespace {

// Installs a hub for one test and puts back whatever was there when it goes.
class CmoHubInstallation {
public:
    explicit CmoHubInstallation(CmDependencyHub* hub) : previous(CmDependencyHub::instance()) {
        CmDependencyHub::install(hub);
    }
    ~CmoHubInstallation() { CmDependencyHub::install(previous); }

private:
    CmDependencyHub* previous;
};

}  // namespace

TEST(CmObjectTest, InstalledHubReceivesDependentsAndChanges) {
    std::vector<std::string> log;
    CmoRecordingHub hub(&log);
    CmoHubInstallation installed(&hub);
    CmRef<CmoChangeLogger> object(new CmoChangeLogger(&log));
    CmRef<CmObject> dependent(new CmObject);

    object->addDependent(dependent.get());
    EXPECT_EQ(hub.lastObject, object.get());
    EXPECT_EQ(hub.lastDependent, dependent.get());
    object->removeDependent(dependent.get());
    object->changed(7);
    object->deferUpdate(kCmDestroyed);

    const std::vector<std::string> expected = {"add", "remove", "signal 7", "afterChanged",
                                               "defer 2"};
    EXPECT_EQ(log, expected);
    EXPECT_EQ(hub.lastObject, object.get());
}

TEST(CmObjectTest, WithoutHubDeferUpdateFallsBackToAfterChanged) {
    std::vector<std::string> log;
    CmoRecordingHub hub(&log);
    CmRef<CmoChangeLogger> object(new CmoChangeLogger(&log));
    CmRef<CmObject> dependent(new CmObject);
    {
        CmoHubInstallation installed(&hub);
        object->deferUpdate(kCmChanged);
    }
    ASSERT_EQ(log, std::vector<std::string>{"defer 1"});
    // Taken out again: nothing reaches the hub any more.
    CmoHubInstallation uninstalled(nullptr);
    log.clear();

    object->addDependent(dependent.get());
    object->removeDependent(dependent.get());
    object->deferUpdate(kCmChanged);
    object->changed(kCmChanged);

    const std::vector<std::string> expected = {"afterChanged", "afterChanged"};
    EXPECT_EQ(log, expected);
    EXPECT_EQ(dependent->getRefCount(), 1);
}
