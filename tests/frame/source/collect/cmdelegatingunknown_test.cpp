#include "frame/source/collect/cmdelegatingunknown.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "frame/source/base/cmclassrecord.h"
#include "frame/source/base/fcomponentregistry.h"
#include "frame/source/base/fmodule.h"
#include "frame/source/base/fplugincomponent.h"
#include "frame/source/base/iattributestorable.h"
#include "frame/source/base/ipluginbase.h"
#include "frame/source/collect/cmuid.h"
#include "frame/source/graphed/fdefaultpool.h"
#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fbinaryobjectarchive.h"
#include "frame/source/storage/fmemorystream.h"
#include "frame/source/storage/fnpath.h"
#include "platform/files/diskpath.h"
#include "tests/support/pluginfixture.h"
#include "tests/support/tempfolder.h"

namespace {

using Krelthorn::FUID;
using Krelthorn::FUnknown;
using Krelthorn::IAttributeStorable;
using Krelthorn::int32;
using TestSupport::FixtureLog;
using Events = std::vector<std::string>;

CmRef<FNPath> delegatingTestPath(const std::string& disk, Krelthorn::int16 kind = kPathFile) {
    std::string text;
    EXPECT_TRUE(Platform::fromDiskPath(disk, text)) << disk;
    return CmRef<FNPath>(new FNPath(text.c_str(), kind));
}

CmRef<FModule> delegatingTestModule(const char* fixture) {
    CmRef<FNPath> path = delegatingTestPath(TestSupport::fixturePath(fixture));
    return CmRef<FModule>(new FModule(path.get()));
}

// A new instance of class `index` of the module's library, one reference for the caller.
FUnknown* delegatingTestInstance(FModule& module, FixtureIds::Variant variant, int index) {
    Krelthorn::IPluginFactory* factory = module.getFactory(true);
    if (!factory) return nullptr;
    const FUID cid = TestSupport::fixtureClassId(variant, index);
    void* made = nullptr;
    if (factory->createInstance(cid.toTUID(), FUnknown::iid, &made) != Krelthorn::kResultOk)
        return nullptr;
    return static_cast<FUnknown*>(made);
}

// The instance's state as its storable face reports it; -1 when it cannot tell.
int32 delegatingTestState(CmDelegatingUnknown& wrapper) {
    void* found = nullptr;
    if (wrapper.queryInterface(IAttributeStorable::iid, &found) != Krelthorn::kResultOk) return -1;
    auto* storable = static_cast<IAttributeStorable*>(found);
    CmRef<FAttributes> node(new FAttributes);
    int32 value = -1;
    if (storable->storeState(node->getInterface()) != Krelthorn::kResultOk ||
        !node->getBinary(FixtureIds::kStateName, &value, sizeof value))
        value = -1;
    storable->release();
    return value;
}

bool delegatingTestSetState(CmDelegatingUnknown& wrapper, int32 value) {
    void* found = nullptr;
    if (wrapper.queryInterface(IAttributeStorable::iid, &found) != Krelthorn::kResultOk)
        return false;
    auto* storable = static_cast<IAttributeStorable*>(found);
    CmRef<FAttributes> node(new FAttributes);
    node->setBinary(FixtureIds::kStateName, &value, sizeof value, true);
    const bool done = storable->restoreState(node->getInterface()) == Krelthorn::kResultOk;
    storable->release();
    return done;
}

TEST(CmDelegatingUnknown, TwoWrappersKeepTwoUsesUntilBothGo) {
    FixtureLog log;
    CmRef<FModule> module = delegatingTestModule("fixture_full");
    CmRef<CmDelegatingUnknown> first(new CmDelegatingUnknown(
        delegatingTestInstance(*module, FixtureIds::kFull, 0), module.get()));
    CmRef<CmDelegatingUnknown> second(new CmDelegatingUnknown(
        delegatingTestInstance(*module, FixtureIds::kFull, 1), module.get()));
    ASSERT_NE(first->getInstance(), nullptr);
    ASSERT_NE(second->getInstance(), nullptr);
    EXPECT_EQ(module->getUseCount(), 2);

    first.reset();
    EXPECT_TRUE(module->isLoaded());
    EXPECT_EQ(module->getUseCount(), 1);
    second.reset();
    EXPECT_FALSE(module->isLoaded());
    // Each instance is gone before the library is told to exit.
    EXPECT_EQ(log.events("fixture_full"),
              (Events{"InitDll", "GetPluginFactory", "CreateInstance Fixture Alpha",
                      "CreateInstance Fixture Beta", "InstanceDestroyed Fixture Alpha",
                      "InstanceDestroyed Fixture Beta", "FactoryReleased", "ExitDll", "Unmapped"}));
}

TEST(CmDelegatingUnknown, CopyKeepsTheLibraryAfterTheOriginalGoes) {
    FixtureLog log;
    CmRef<FModule> module = delegatingTestModule("fixture_full");
    CmRef<CmDelegatingUnknown> original(new CmDelegatingUnknown(
        delegatingTestInstance(*module, FixtureIds::kFull, 0), module.get()));
    CmRef<CmDelegatingUnknown> copy(static_cast<CmDelegatingUnknown*>(original->clone()));
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->getInstance(), original->getInstance());
    EXPECT_EQ(copy->getModule(), module.get());
    EXPECT_EQ(module->getUseCount(), 2);

    original.reset();
    EXPECT_TRUE(module->isLoaded());
    EXPECT_EQ(log.count("InstanceDestroyed"), 0);
    EXPECT_TRUE(delegatingTestSetState(*copy, 7));
    EXPECT_EQ(delegatingTestState(*copy), 7);

    copy.reset();
    EXPECT_EQ(log.count("InstanceDestroyed"), 1);
    EXPECT_EQ(log.count("ExitDll"), 1);
    EXPECT_EQ(log.count("Unmapped"), 1);
}

TEST(CmDelegatingUnknown, WrapperKeepsTheModuleObjectAlive) {
    FixtureLog log;
    CmRef<FModule> module = delegatingTestModule("fixture_full");
    FModule* raw = module.get();
    CmRef<CmDelegatingUnknown> wrapper(
        new CmDelegatingUnknown(delegatingTestInstance(*module, FixtureIds::kFull, 0), raw));
    module.reset();  // the owner lets go first
    EXPECT_TRUE(raw->isLoaded());
    EXPECT_TRUE(delegatingTestSetState(*wrapper, 3));
    wrapper.reset();
    EXPECT_EQ(log.events("fixture_full").back(), "Unmapped");
    EXPECT_EQ(log.count("InstanceDestroyed"), 1);
}

TEST(CmDelegatingUnknown, QueriesGoToTheInstance) {
    CmRef<FModule> module = delegatingTestModule("fixture_full");
    FUnknown* instance = delegatingTestInstance(*module, FixtureIds::kFull, 0);
    ASSERT_NE(instance, nullptr);
    CmRef<CmDelegatingUnknown> wrapper(new CmDelegatingUnknown(instance, module.get()));

    void* viaWrapper = nullptr;
    void* direct = nullptr;
    ASSERT_EQ(wrapper->queryInterface(IAttributeStorable::iid, &viaWrapper), Krelthorn::kResultOk);
    ASSERT_EQ(instance->queryInterface(IAttributeStorable::iid, &direct), Krelthorn::kResultOk);
    EXPECT_EQ(viaWrapper, direct);
    static_cast<FUnknown*>(viaWrapper)->release();
    static_cast<FUnknown*>(direct)->release();

    // Class 0 is no long-running object: the instance says no, so the wrapper does.
    void* base = reinterpret_cast<void*>(1);
    EXPECT_EQ(wrapper->queryInterface(Krelthorn::IPluginBase::iid, &base), Krelthorn::kNoInterface);
    EXPECT_EQ(base, nullptr);

    CmRef<CmDelegatingUnknown> empty(new CmDelegatingUnknown);
    void* none = reinterpret_cast<void*>(1);
    EXPECT_EQ(empty->queryInterface(FUnknown::iid, &none), Krelthorn::kNoInterface);
    EXPECT_EQ(none, nullptr);
}

TEST(CmDelegatingUnknown, EqualWhenOfTheSameModule) {
    CmRef<FModule> full = delegatingTestModule("fixture_full");
    CmRef<FModule> plain = delegatingTestModule("fixture_plain");
    CmRef<CmDelegatingUnknown> a(
        new CmDelegatingUnknown(delegatingTestInstance(*full, FixtureIds::kFull, 0), full.get()));
    CmRef<CmDelegatingUnknown> b(
        new CmDelegatingUnknown(delegatingTestInstance(*full, FixtureIds::kFull, 1), full.get()));
    CmRef<CmDelegatingUnknown> c(new CmDelegatingUnknown(
        delegatingTestInstance(*plain, FixtureIds::kPlain, 0), plain.get()));
    CmRef<CmObject> other(new CmObject);

    EXPECT_TRUE(a->isEqual(b.get()));
    EXPECT_FALSE(a->isEqual(c.get()));
    EXPECT_FALSE(a->isEqual(other.get()));
    EXPECT_FALSE(a->isEqual(nullptr));
    EXPECT_TRUE(c->isEqual(c.get()));
}

TEST(CmDelegatingUnknown, EmptyAndModulelessWrappers) {
    CmRef<CmDelegatingUnknown> empty(
        static_cast<CmDelegatingUnknown*>(createObjectByName("CmDelegatingUnknown")));
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->getInstance(), nullptr);
    EXPECT_EQ(empty->getModule(), nullptr);
    CmRef<FAttributes> attributes(new FAttributes);
    EXPECT_FALSE(empty->storeAttributes(*attributes));
    EXPECT_FALSE(attributes->hasAttribute("GUID"));

    FixtureLog log;
    CmRef<FModule> module = delegatingTestModule("fixture_full");
    {
        // Without a module the wrapper only owns the instance.
        CmRef<CmDelegatingUnknown> bare(new CmDelegatingUnknown(
            delegatingTestInstance(*module, FixtureIds::kFull, 0), nullptr));
        EXPECT_EQ(module->getUseCount(), 0);
    }
    EXPECT_EQ(log.count("InstanceDestroyed"), 1);
    EXPECT_TRUE(module->isLoaded());
}

// The restoring side makes instances through the program's component registry: the
// fixture library is registered there once, from a folder of this test program's own.
class CmDelegatingUnknownStored : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static TestSupport::TempFolder folder("cmdelegatingunknown");
        static bool scanned = false;
        if (scanned) return;
        scanned = true;
        ASSERT_FALSE(
            TestSupport::copyFixture("fixture_full", folder.path(), "DelegatingFull.so").empty());
        FComponentRegistry& registry = FComponentRegistry::getInstance();
        CmRef<FDefaultPool> pool(new FDefaultPool);
        registry.setDefaultPool(pool.get());
        CmRef<FNPath> root = delegatingTestPath(folder.path(), kPathFolder);
        registry.scanFolder(*root, nullptr);
        registry.setDefaultPool(nullptr);
    }

    void SetUp() override {
        FComponentDescription* description =
            FComponentRegistry::getInstance().findDescriptionByClassId(alphaId.toTUID());
        ASSERT_NE(description, nullptr);
        ASSERT_TRUE(description->isA("FPluginComponent"));
        component = static_cast<FPluginComponent*>(description);
        module = component->getModule();
        ASSERT_NE(module, nullptr);
    }

    // A wrapper the way a plug-in component hands one out, with the given state.
    CmRef<CmDelegatingUnknown> makeWrapper(int32 state) {
        CmRef<CmDelegatingUnknown> wrapper(
            new CmDelegatingUnknown(delegatingTestInstance(*module, FixtureIds::kFull, 0), module));
        EXPECT_TRUE(delegatingTestSetState(*wrapper, state));
        return wrapper;
    }

    const FUID alphaId = TestSupport::fixtureClassId(FixtureIds::kFull, 0);
    FPluginComponent* component = nullptr;
    FModule* module = nullptr;
    FixtureLog log;
};

TEST_F(CmDelegatingUnknownStored, AttributeRoundTripRemakesTheInstance) {
    CmRef<CmDelegatingUnknown> source = makeWrapper(42);
    CmRef<FAttributes> attributes(new FAttributes);
    ASSERT_TRUE(source->storeAttributes(*attributes));
    char text[FUID::kStringSize];
    alphaId.toString(text);
    EXPECT_STREQ(attributes->getStringChars("GUID"), text);
    FAttributes* data = attributes->getSubAttributes("ObjData");
    ASSERT_NE(data, nullptr);
    int32 stored = 0;
    EXPECT_TRUE(data->getBinary(FixtureIds::kStateName, &stored, sizeof stored));
    EXPECT_EQ(stored, 42);

    CmRef<CmDelegatingUnknown> restored(new CmDelegatingUnknown);
    ASSERT_TRUE(restored->restoreAttributes(*attributes));
    EXPECT_NE(restored->getInstance(), nullptr);
    EXPECT_NE(restored->getInstance(), source->getInstance());
    EXPECT_EQ(delegatingTestState(*restored), 42);
    // The wrapper took over the use the registry counted for the instance.
    EXPECT_EQ(restored->getModule(), module);
    EXPECT_EQ(module->getUseCount(), 2);
    EXPECT_EQ(component->countInstances(), 0);

    source.reset();
    EXPECT_TRUE(module->isLoaded());
    restored.reset();
    EXPECT_FALSE(module->isLoaded());
    EXPECT_EQ(log.count("InstanceDestroyed"), 2);
    EXPECT_EQ(log.events("fixture_full").back(), "Unmapped");
}

TEST_F(CmDelegatingUnknownStored, RestoreWithoutIdentifierKeepsTheInstance) {
    CmRef<CmDelegatingUnknown> wrapper = makeWrapper(5);
    FUnknown* before = wrapper->getInstance();
    const struct {
        const char* label;
        const char* guid;  // null: no "GUID"
    } cases[] = {{"missing", nullptr}, {"not an identifier", "no identifier here"}};
    for (const auto& item : cases) {
        CmRef<FAttributes> attributes(new FAttributes);
        if (item.guid) attributes->setStringChars("GUID", item.guid, true);
        EXPECT_FALSE(wrapper->restoreAttributes(*attributes)) << item.label;
        EXPECT_EQ(wrapper->getInstance(), before) << item.label;
        EXPECT_EQ(delegatingTestState(*wrapper), 5) << item.label;
    }
}

TEST_F(CmDelegatingUnknownStored, UnknownClassLeavesTheWrapperEmpty) {
    CmRef<CmDelegatingUnknown> wrapper = makeWrapper(5);
    CmRef<FAttributes> attributes(new FAttributes);
    CmRef<CmUID> unknown(new CmUID(0x0BADC0DE, 1, 2, 3));
    ASSERT_TRUE(unknown->storeAttributes(*attributes));
    EXPECT_FALSE(wrapper->restoreAttributes(*attributes));
    EXPECT_EQ(wrapper->getInstance(), nullptr);
    EXPECT_EQ(wrapper->getModule(), nullptr);
    EXPECT_EQ(log.count("InstanceDestroyed"), 1);
    EXPECT_FALSE(module->isLoaded());
}

TEST_F(CmDelegatingUnknownStored, RestoreWithoutStateFails) {
    CmRef<FAttributes> attributes(new FAttributes);
    CmRef<CmUID> id(new CmUID(alphaId));
    ASSERT_TRUE(id->storeAttributes(*attributes));
    CmRef<CmDelegatingUnknown> wrapper(new CmDelegatingUnknown);
    EXPECT_FALSE(wrapper->restoreAttributes(*attributes));
    // The instance was made all the same; it is held and given back like any other.
    EXPECT_NE(wrapper->getInstance(), nullptr);
    wrapper.reset();
    EXPECT_FALSE(module->isLoaded());
}

TEST_F(CmDelegatingUnknownStored, BinaryRoundTripThroughTheObjectArchive) {
    CmRef<CmDelegatingUnknown> source = makeWrapper(1234);
    CmRef<FMemoryStream> stream(new FMemoryStream);
    {
        FBinaryObjectArchive writer(stream.get(), true);
        EXPECT_TRUE(writer.writeObject(source.get(), false));
        EXPECT_EQ(writer.getError(), kArchiveOk);
    }
    source.reset();
    EXPECT_FALSE(module->isLoaded());

    stream->rewind();
    FBinaryObjectArchive reader(stream.get(), false);
    CmRef<CmObject> read(reader.readObject("CmDelegatingUnknown", false));
    EXPECT_EQ(reader.getError(), kArchiveOk);
    ASSERT_TRUE(read);
    auto* restored = static_cast<CmDelegatingUnknown*>(read.get());
    EXPECT_EQ(delegatingTestState(*restored), 1234);
    EXPECT_EQ(module->getUseCount(), 1);
    read.reset();
    EXPECT_FALSE(module->isLoaded());
}

TEST_F(CmDelegatingUnknownStored, BinaryFormIsIdentifierThenStateNode) {
    CmRef<CmDelegatingUnknown> source = makeWrapper(9);
    CmRef<FMemoryStream> stream(new FMemoryStream);
    {
        FBinaryObjectArchive writer(stream.get(), true);
        ASSERT_TRUE(source->writeBinary(writer));
    }
    // First the identifier exactly as CmUID writes it.
    CmRef<CmUID> expected(new CmUID(alphaId));
    CmRef<FMemoryStream> idStream(new FMemoryStream);
    {
        FBinaryObjectArchive writer(idStream.get(), true);
        ASSERT_TRUE(expected->writeBinary(writer));
    }
    ASSERT_GT(stream->getSize(), idStream->getSize());
    EXPECT_EQ(std::memcmp(stream->getData(), idStream->getData(),
                          static_cast<std::size_t>(idStream->getSize())),
              0);
    // Then the state node.
    stream->seek(idStream->getSize(), 0);
    FBinaryObjectArchive reader(stream.get(), false);
    CmRef<FAttributes> node(new FAttributes);
    ASSERT_TRUE(node->readObject(reader));
    int32 value = 0;
    EXPECT_TRUE(node->getBinary(FixtureIds::kStateName, &value, sizeof value));
    EXPECT_EQ(value, 9);
}

TEST_F(CmDelegatingUnknownStored, BinaryReadOfAnUnknownClassFails) {
    CmRef<FMemoryStream> stream(new FMemoryStream);
    {
        FBinaryObjectArchive writer(stream.get(), true);
        CmRef<CmUID> unknown(new CmUID(0x0BADC0DE, 1, 2, 3));
        ASSERT_TRUE(unknown->writeBinary(writer));
        CmRef<FAttributes> node(new FAttributes);
        ASSERT_TRUE(node->writeObject(writer));
    }
    stream->rewind();
    FBinaryObjectArchive reader(stream.get(), false);
    CmRef<CmDelegatingUnknown> wrapper(new CmDelegatingUnknown);
    EXPECT_FALSE(wrapper->readBinary(reader));
    EXPECT_EQ(wrapper->getInstance(), nullptr);

    CmRef<FMemoryStream> emptyStream(new FMemoryStream);
    FBinaryObjectArchive emptyReader(emptyStream.get(), false);
    EXPECT_FALSE(wrapper->readBinary(emptyReader));
    CmRef<CmDelegatingUnknown> empty(new CmDelegatingUnknown);
    FBinaryObjectArchive writer(emptyStream.get(), true);
    EXPECT_FALSE(empty->writeBinary(writer));
}

}  // namespace
