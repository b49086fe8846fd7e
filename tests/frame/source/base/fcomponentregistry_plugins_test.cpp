// The component registry with real plug-in libraries: the module cache, bad modules,
// plug-in instances through the registry's interface, factory registration and the
// shared-components folder.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "frame/source/base/fcomponentregistry.h"
#include "frame/source/base/fmodule.h"
#include "frame/source/base/fplugincomponent.h"
#include "frame/source/collect/fregistry.h"
#include "frame/source/graphed/fdefaultpool.h"
#include "frame/source/graphed/fdefaults.h"
#include "frame/source/storage/fnpath.h"
#include "platform/files/diskpath.h"
#include "platform/registry/registrystore.h"
#include "tests/support/pluginfixture.h"
#include "tests/support/scopedenv.h"
#include "tests/support/tempfolder.h"

namespace {

using Krelthorn::FUID;
using TestSupport::fixtureClassId;

constexpr const char* kPluginsEffect = "Fixture Effect";
constexpr const char* kPluginsService = "Fixture Service";

std::string pluginsPathText(const std::string& disk) {
    std::string text;
    EXPECT_TRUE(Platform::fromDiskPath(disk, text));
    return text;
}

FNPath pluginsFolder(const std::string& disk) {
    FNPath path(kPathFolder);
    path.setNativePath(pluginsPathText(disk).c_str());
    path.setKind(kPathFolder);
    return path;
}

FNPath pluginsFile(const std::string& disk) {
    return FNPath(pluginsPathText(disk).c_str(), kPathFile);
}

// Records what the registry tells its listeners: "stored Fixture Alpha 0", ...
class PluginsListener : public IClassInfoListener {
public:
    void classRestored(FModule* module, const Krelthorn::PClassInfo2& info,
                       Krelthorn::int32 classIndex, FDefaults&) override {
        EXPECT_NE(module, nullptr);
        calls.push_back(std::string("restored ") + info.name + " " + std::to_string(classIndex));
    }
    void classStored(FModule* module, const Krelthorn::PClassInfo2& info,
                     Krelthorn::int32 classIndex, FDefaults&) override {
        EXPECT_NE(module, nullptr);
        calls.push_back(std::string("stored ") + info.name + " " + std::to_string(classIndex));
    }
    std::vector<std::string> calls;
};

class FComponentRegistryPlugins : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(root.path().empty());
        ASSERT_TRUE(std::filesystem::exists(TestSupport::fixturePath("fixture_full")));
        std::filesystem::create_directories(components());
        registry = makeRegistry();
    }

    // A registry over the test's program folder and settings: one start of the program.
    std::unique_ptr<FComponentRegistry> makeRegistry() {
        auto made = std::make_unique<FComponentRegistry>();
        made->setProgramFolder(&programFolder);
        made->setDefaultPool(pool.get());
        return made;
    }

    std::string components() const { return root / "Components"; }
    FDefaults* cache(const char* key) {
        return pool->getSection(key, FModuleScanner::kCacheIndex, false);
    }

    TestSupport::TempFolder root{"fcomponentregistry-plugins"};
    FNPath programFolder = pluginsFolder(root.path());
    CmRef<FDefaultPool> pool{new FDefaultPool};
    TestSupport::FixtureLog log;
    std::unique_ptr<FComponentRegistry> registry;
};

TEST_F(FComponentRegistryPlugins, ScanRegistersClassesAndCachesThem) {
    std::filesystem::create_directories(components() + "/Sub");
    ASSERT_FALSE(
        TestSupport::copyFixture("fixture_full", components() + "/Sub", "Full.so").empty());
    PluginsListener listener;
    registry->addClassInfoListener(&listener);

    EXPECT_EQ(registry->countCategory(kPluginsEffect), 1);
    EXPECT_EQ(registry->countCategory(kPluginsService), 1);
    FComponentDescription* alpha = registry->findDescription(kPluginsEffect, "fixture alpha");
    ASSERT_NE(alpha, nullptr);
    ASSERT_TRUE(alpha->isA("FPluginComponent"));
    EXPECT_EQ(alpha->getClassId(), fixtureClassId(FixtureIds::kFull, 0));
    EXPECT_STREQ(alpha->getLocation().getText(), "Sub");
    EXPECT_EQ(alpha->getFlags(), FComponentDescription::kManyInstances);
    EXPECT_STREQ(alpha->getSdkVersion().getText(), "Fixture SDK 1");
    EXPECT_EQ(listener.calls,
              (std::vector<std::string>{"stored Fixture Alpha 0", "stored Fixture Beta 1"}));

    // Loaded once to be described, and unloaded again afterwards.
    EXPECT_EQ(log.count("InitDll", "fixture_full"), 1);
    EXPECT_EQ(log.count("ExitDll", "fixture_full"), 1);
    auto* module = static_cast<FPluginComponent*>(alpha)->getModule();
    ASSERT_NE(module, nullptr);
    EXPECT_FALSE(module->isLoaded());
    EXPECT_STREQ(module->getFactoryInfo().vendor, FixtureIds::kVendor);

    FDefaults* section = cache("Components\\Sub\\Full");
    ASSERT_NE(section, nullptr);
    EXPECT_EQ(section->getInt("NumClasses"), 2);
    EXPECT_STREQ(section->getString("Vendor"), FixtureIds::kVendor);
    EXPECT_STREQ(section->getString("Class 01 - Name"), "Fixture Beta");
    EXPECT_STREQ(section->getString("Class 01 - Category"), kPluginsService);
    char cidText[FUID::kStringSize];
    fixtureClassId(FixtureIds::kFull, 1).toString(cidText);
    EXPECT_STREQ(section->getString("Class 01 - CID"), cidText);
    EXPECT_EQ(section->getInt("Class 01 - ClassFlags"), 1);
    EXPECT_STREQ(section->getString("Class 00 - Version"), "1.0.2");
    EXPECT_NE(section->getInt64(FModuleScanner::kLastModifiedEntry), 0);
    registry->removeClassInfoListener(&listener);
}

TEST_F(FComponentRegistryPlugins, UnchangedModuleIsNotLoaded) {
    ASSERT_FALSE(TestSupport::copyFixture("fixture_full", components()).empty());
    ASSERT_EQ(registry->countCategory(kPluginsEffect), 1);
    ASSERT_EQ(log.count("InitDll", "fixture_full"), 1);

    auto next = makeRegistry();
    PluginsListener listener;
    PluginsListener removed;
    next->addClassInfoListener(&removed);
    next->addClassInfoListener(&listener);
    next->removeClassInfoListener(&removed);
    next->removeClassInfoListener(&removed);  // not listed any more: nothing happens
    EXPECT_EQ(next->countCategory(kPluginsEffect), 1);
    EXPECT_EQ(next->countCategory(kPluginsService), 1);
    EXPECT_EQ(log.count("InitDll", "fixture_full"), 1);
    EXPECT_EQ(log.count("GetPluginFactory", "fixture_full"), 1);
    EXPECT_EQ(listener.calls,
              (std::vector<std::string>{"restored Fixture Alpha 0", "restored Fixture Beta 1"}));
    EXPECT_TRUE(removed.calls.empty());
    FComponentDescription* beta = next->findDescription(kPluginsService, "Fixture Beta");
    ASSERT_NE(beta, nullptr);
    EXPECT_EQ(beta->getClassId(), fixtureClassId(FixtureIds::kFull, 1));
    EXPECT_STREQ(beta->getSubCategories().getText(), "Fx|Test");
    EXPECT_EQ(beta->getClassFlags(), 1u);
    EXPECT_STREQ(static_cast<FPluginComponent*>(beta)->getModule()->getFactoryInfo().email,
                 "fixture@fixture.invalid");

    // Creating an instance is what loads the library.
    Krelthorn::FUnknown* instance = next->createPluginInstance(kPluginsService, "Fixture Beta");
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(log.count("InitDll", "fixture_full"), 2);
    next->releasePluginInstance(instance);
    EXPECT_EQ(log.count("ExitDll", "fixture_full"), 2);
}

// A factory whose classes may change is described at every start and never cached.
TEST_F(FComponentRegistryPlugins, DiscardableClassesAreNotCached) {
    ASSERT_FALSE(TestSupport::copyFixture("fixture_discardable", components()).empty());
    EXPECT_EQ(registry->countCategory(kPluginsEffect), 1);
    FDefaults* section = cache("Components\\fixture_discardable");
    ASSERT_NE(section, nullptr);
    EXPECT_EQ(section->getInt("NumClasses"), -1);
    EXPECT_EQ(section->getString("Class 00 - Name"), nullptr);
    EXPECT_EQ(log.count("InitDll", "fixture_discardable"), 1);

    auto next = makeRegistry();
    EXPECT_EQ(next->countCategory(kPluginsEffect), 1);
    EXPECT_EQ(log.count("InitDll", "fixture_discardable"), 2);
}

TEST_F(FComponentRegistryPlugins, TouchedModuleIsLoadedAgain) {
    const std::string file = TestSupport::copyFixture("fixture_full", components());
    ASSERT_FALSE(file.empty());
    ASSERT_EQ(registry->countCategory(kPluginsEffect), 1);
    std::filesystem::last_write_time(
        file, std::filesystem::last_write_time(file) + std::chrono::seconds(3));

    auto next = makeRegistry();
    EXPECT_EQ(next->countCategory(kPluginsEffect), 1);
    EXPECT_EQ(log.count("InitDll", "fixture_full"), 2);
    // And the rewritten cache serves the start after that.
    auto third = makeRegistry();
    EXPECT_EQ(third->countCategory(kPluginsEffect), 1);
    EXPECT_EQ(log.count("InitDll", "fixture_full"), 2);
}

// One way of spoiling a module's cache section.
struct PluginsDamage {
    const char* label;
    void (*apply)(FDefaults& section);
};

const PluginsDamage pluginsDamages[] = {
    {"class name missing", [](FDefaults& s) { s.removeAttribute("Class 01 - Name"); }},
    {"category missing", [](FDefaults& s) { s.removeAttribute("Class 00 - Category"); }},
    {"cardinality missing", [](FDefaults& s) { s.removeAttribute("Class 01 - Cardinality"); }},
    {"identifier missing", [](FDefaults& s) { s.removeAttribute("Class 00 - CID"); }},
    {"identifier not hexadecimal",
     [](FDefaults& s) { s.setString("Class 00 - CID", "not an identifier at all........"); }},
    {"identifier too short",
     [](FDefaults& s) { s.setString("Class 01 - CID", "5F1C7A02D4A94E119B3C00017E215A6"); }},
    {"more classes than entries", [](FDefaults& s) { s.setInt("NumClasses", 3); }},
    {"fewer classes than entries", [](FDefaults& s) { s.setInt("NumClasses", 1); }},
    {"absurd class count", [](FDefaults& s) { s.setInt("NumClasses", 2000000000); }},
    {"no classes", [](FDefaults& s) { s.setInt("NumClasses", 0); }},
    {"negative class count", [](FDefaults& s) { s.setInt("NumClasses", -1); }},
    {"classes discardable", [](FDefaults& s) { s.setInt("Flags", 1); }},
};

TEST_F(FComponentRegistryPlugins, SpoiledCacheLoadsTheModule) {
    for (const PluginsDamage& damage : pluginsDamages) {
        SCOPED_TRACE(damage.label);
        log.clear();
        CmRef<FDefaultPool> settings(new FDefaultPool);
        TestSupport::TempFolder place("fcomponentregistry-damage");
        std::filesystem::create_directories(place / "Components");
        ASSERT_FALSE(TestSupport::copyFixture("fixture_full", place / "Components").empty());
        const FNPath placeFolder = pluginsFolder(place.path());
        auto start = [&]() {
            auto made = std::make_unique<FComponentRegistry>();
            made->setProgramFolder(&placeFolder);
            made->setDefaultPool(settings.get());
            return made;
        };
        auto section = [&]() {
            return settings->getSection("Components\\fixture_full", FModuleScanner::kCacheIndex,
                                        false);
        };

        auto first = start();
        ASSERT_EQ(first->countCategory(kPluginsEffect), 1);
        ASSERT_NE(section(), nullptr);
        damage.apply(*section());

        auto second = start();
        EXPECT_EQ(second->countCategory(kPluginsEffect), 1);
        EXPECT_EQ(second->countCategory(kPluginsService), 1);
        EXPECT_EQ(log.count("InitDll", "fixture_full"), 2);
        // The section was written anew.
        ASSERT_NE(section(), nullptr);
        EXPECT_EQ(section()->getInt("NumClasses"), 2);
        EXPECT_STREQ(section()->getString("Class 01 - Name"), "Fixture Beta");
    }
}

TEST_F(FComponentRegistryPlugins, OverlongCachedTextsAreCutToTheirFields) {
    ASSERT_FALSE(TestSupport::copyFixture("fixture_full", components()).empty());
    ASSERT_EQ(registry->countCategory(kPluginsEffect), 1);
    FDefaults* section = cache("Components\\fixture_full");
    ASSERT_NE(section, nullptr);
    const std::string longName(300, 'N');
    const std::string longCategory(100, 'C');
    const std::string longVendor(1000, 'V');
    section->setString("Class 00 - Name", longName.c_str());
    section->setString("Class 00 - Category", longCategory.c_str());
    section->setString("Class 00 - SubCategories", longVendor.c_str());
    section->setString("Vendor", longVendor.c_str());
    section->setString("Email", longVendor.c_str());

    auto next = makeRegistry();
    // Restored from the cache, without loading.
    const std::string category(31, 'C');
    EXPECT_EQ(next->countCategory(category.c_str()), 1);
    EXPECT_EQ(log.count("InitDll", "fixture_full"), 1);
    FComponentDescription* cut = next->findDescriptionAt(category.c_str(), 0);
    ASSERT_NE(cut, nullptr);
    EXPECT_EQ(std::strlen(cut->getClassNameText()), 63u);
    EXPECT_EQ(cut->getSubCategories().length(), 127);
    const FModule* module = static_cast<FPluginComponent*>(cut)->getModule();
    EXPECT_EQ(std::strlen(module->getFactoryInfo().vendor), 63u);
    EXPECT_EQ(std::strlen(module->getFactoryInfo().email), 127u);
}

TEST_F(FComponentRegistryPlugins, BadModulesAreSkippedAndRemembered) {
    std::ofstream(components() + "/a_text.so") << "this is no library";
    const std::string noFactory =
        TestSupport::copyFixture("fixture_nofactory", components(), "b_nofactory.so");
    const std::string nullFactory =
        TestSupport::copyFixture("fixture_nullfactory", components(), "c_nullfactory.so");
    const std::string initFails =
        TestSupport::copyFixture("fixture_initfails", components(), "d_initfails.so");
    const std::string full = TestSupport::copyFixture("fixture_full", components(), "z_full.so");
    ASSERT_FALSE(noFactory.empty() || nullFactory.empty() || initFails.empty() || full.empty());

    EXPECT_EQ(registry->scan(), 1);
    EXPECT_EQ(registry->countCategory(kPluginsEffect), 1);
    EXPECT_EQ(registry->countItems(), 1);
    for (const std::string& bad :
         {components() + "/a_text.so", noFactory, nullFactory, initFails}) {
        EXPECT_TRUE(registry->hasFailed(pluginsFile(bad))) << bad;
        EXPECT_EQ(cache(registry->makeCacheKey(pluginsFile(bad)).getText()), nullptr) << bad;
    }
    EXPECT_FALSE(registry->hasFailed(pluginsFile(full)));
    EXPECT_EQ(log.count("InitDll", "fixture_nofactory"), 1);
    EXPECT_EQ(log.count("InitDll", "fixture_initfails"), 1);

    // A re-scan in the same run does not try them again.
    EXPECT_EQ(registry->rescan(), 0);
    EXPECT_EQ(log.count("InitDll", "fixture_nofactory"), 1);
    EXPECT_EQ(log.count("InitDll", "fixture_nullfactory"), 1);
    EXPECT_EQ(log.count("InitDll", "fixture_initfails"), 1);
    EXPECT_EQ(log.count("InitDll", "fixture_full"), 1);
}

TEST_F(FComponentRegistryPlugins, ShortClassInformationIsEnough) {
    ASSERT_FALSE(TestSupport::copyFixture("fixture_plain", components()).empty());
    EXPECT_EQ(registry->countCategory(kPluginsEffect), 1);
    FComponentDescription* alpha = registry->findDescription(kPluginsEffect, "Fixture Alpha");
    ASSERT_NE(alpha, nullptr);
    EXPECT_EQ(alpha->getClassId(), fixtureClassId(FixtureIds::kPlain, 0));
    EXPECT_EQ(alpha->getVersion().length(), 0);
    EXPECT_EQ(alpha->getClassFlags(), 0u);
}

TEST_F(FComponentRegistryPlugins, PluginInstancesThroughTheInterface) {
    ASSERT_FALSE(TestSupport::copyFixture("fixture_full", components()).empty());
    Krelthorn::IComponentRegistry& face = *registry;
    ASSERT_EQ(face.countClasses(kPluginsEffect), 1);
    EXPECT_STREQ(face.getClassName(kPluginsEffect, 0), "Fixture Alpha");

    char cidText[FUID::kStringSize];
    fixtureClassId(FixtureIds::kFull, 0).toString(cidText);
    Krelthorn::FUnknown* byId = face.createPluginInstance("UID", cidText);
    ASSERT_NE(byId, nullptr);
    Krelthorn::FUnknown* byName = face.createPluginInstance(kPluginsEffect, "FIXTURE ALPHA");
    ASSERT_NE(byName, nullptr);
    EXPECT_EQ(log.count("CreateInstance", "fixture_full"), 2);
    auto* component =
        static_cast<FPluginComponent*>(registry->findDescription(kPluginsEffect, "Fixture Alpha"));
    EXPECT_EQ(component->countInstances(), 2);
    EXPECT_EQ(component->getModule()->getUseCount(), 2);

    // "UID" is a keyword only as written; other texts name nothing here.
    EXPECT_EQ(face.createPluginInstance("uid", cidText), nullptr);
    EXPECT_EQ(face.createPluginInstance("UID", "5F1C7A02"), nullptr);
    EXPECT_EQ(face.createPluginInstance("UID", "Fixture Alpha"), nullptr);
    EXPECT_EQ(face.createPluginInstance(kPluginsEffect, "Fixture Gamma"), nullptr);
    EXPECT_EQ(face.createPluginInstance(nullptr, "Fixture Alpha"), nullptr);
    EXPECT_EQ(log.count("CreateInstance", "fixture_full"), 2);

    EXPECT_EQ(face.releasePluginInstance(byId), Krelthorn::kResultOk);
    EXPECT_EQ(component->countInstances(), 1);
    EXPECT_TRUE(component->getModule()->isLoaded());
    EXPECT_EQ(face.releasePluginInstance(byName), Krelthorn::kResultOk);
    EXPECT_EQ(component->countInstances(), 0);
    EXPECT_FALSE(component->getModule()->isLoaded());
    EXPECT_EQ(log.count("InstanceDestroyed", "fixture_full"), 2);

    // The identifier form through the registry itself, wrapped: a host object.
    Krelthorn::FUnknown* wrapped = registry->createPluginInstanceByClassId(
        fixtureClassId(FixtureIds::kFull, 1).toTUID(), true);
    ASSERT_NE(wrapped, nullptr);
    CmRef<CmObject> holder(dynamic_cast<CmObject*>(wrapped));
    ASSERT_TRUE(holder);
    EXPECT_TRUE(holder->isA("CmDelegatingUnknown"));
    EXPECT_TRUE(component->getModule()->isLoaded());
    holder.reset();
    EXPECT_FALSE(component->getModule()->isLoaded());
}

// Hands the registry a path and a location for every class.
class PluginsLocations : public Krelthorn::IClassLocationProvider {
public:
    Krelthorn::tresult queryInterface(const Krelthorn::TUID iid, void** obj) override {
        if (Krelthorn::uidEquals(iid, Krelthorn::IClassLocationProvider::iid)) {
            *obj = static_cast<Krelthorn::IClassLocationProvider*>(this);
            ++references;
            return Krelthorn::kResultOk;
        }
        *obj = nullptr;
        return Krelthorn::kNoInterface;
    }
    Krelthorn::uint32 addRef() override { return ++references; }
    Krelthorn::uint32 release() override { return --references; }
    Krelthorn::tresult reservedSlot3() override { return Krelthorn::kNotImplemented; }
    Krelthorn::tresult reservedSlot4() override { return Krelthorn::kNotImplemented; }
    Krelthorn::tresult getClassPath(const Krelthorn::PClassInfo2* info, char* buffer,
                                    Krelthorn::int32 size) override {
        std::snprintf(buffer, static_cast<std::size_t>(size), "\\opt\\elsewhere\\%s.so",
                      info->name);
        return Krelthorn::kResultOk;
    }
    Krelthorn::tresult getClassLocation(const Krelthorn::PClassInfo2* info, char* buffer,
                                        Krelthorn::int32 size) override {
        std::snprintf(buffer, static_cast<std::size_t>(size), "Shelf %s", info->name);
        return Krelthorn::kResultOk;
    }
    Krelthorn::uint32 references = 1;
};

TEST_F(FComponentRegistryPlugins, FactoryClassesRegisterOnlyNewIdentifiers) {
    ASSERT_FALSE(TestSupport::copyFixture("fixture_full", components()).empty());
    ASSERT_EQ(registry->countCategory(kPluginsEffect), 1);
    // Let the cache announce one made-up class only, so that after a restart the
    // library's real classes are not registered.
    FDefaults* section = cache("Components\\fixture_full");
    ASSERT_NE(section, nullptr);
    section->setInt("NumClasses", 1);
    section->removeAttribute("Class 01 - CID");
    section->setString("Class 00 - CID", "0102030405060708090A0B0C0D0E0F10");
    section->setString("Class 00 - Name", "Made Up");
    section->setString("Class 00 - Category", "Made Up Category");

    auto next = makeRegistry();
    ASSERT_EQ(next->countCategory("Made Up Category"), 1);
    ASSERT_EQ(next->countCategory(kPluginsEffect), 0);
    ASSERT_EQ(next->countItems(), 1);
    auto* module = static_cast<FModule*>(next->itemAt(0));
    Krelthorn::IPluginFactory* factory = module->getFactory(true);
    ASSERT_NE(factory, nullptr);

    PluginsLocations locations;
    EXPECT_EQ(next->registerFactoryClasses(factory, &locations), Krelthorn::kResultOk);
    EXPECT_EQ(locations.references, 1u);
    FComponentDescription* alpha = next->findDescription(kPluginsEffect, "Fixture Alpha");
    ASSERT_NE(alpha, nullptr);
    EXPECT_STREQ(alpha->getLocation().getText(), "Shelf Fixture Alpha");
    ASSERT_NE(alpha->getPath(), nullptr);
    EXPECT_STREQ(alpha->getPath()->getName().getText(), "Fixture Alpha.so");
    EXPECT_EQ(next->countCategory(kPluginsService), 1);

    // Again: every identifier is known now, nothing is added.
    const Krelthorn::int32 before = next->getDescriptions().getCount();
    EXPECT_EQ(next->registerFactoryClasses(factory, nullptr), Krelthorn::kResultOk);
    EXPECT_EQ(next->getDescriptions().getCount(), before);
}

// Points the program's registry store at a temporary settings folder.
class FComponentRegistryShared : public FComponentRegistryPlugins {
protected:
    void SetUp() override {
        FComponentRegistryPlugins::SetUp();
        Platform::RegistryStore::program().setFolder({});
    }
    void TearDown() override { Platform::RegistryStore::program().setFolder({}); }

    static FNPath sharedValue() {
        return FNPath("Software\\Krelthorn\\Shared Components\\Path", kPathFile);
    }

    TestSupport::TempFolder settings{"fcomponentregistry-settings"};
    TestSupport::ScopedEnv configHome{"XDG_CONFIG_HOME", settings.path().c_str()};
};

TEST_F(FComponentRegistryShared, ComputedFolderIsWrittenWhenAbsent) {
    FString stored;
    ASSERT_FALSE(FRegistry::getString(FRegistry::kLocalMachine, sharedValue(), stored));
    registry->scanSharedComponents();
    ASSERT_TRUE(FRegistry::getString(FRegistry::kLocalMachine, sharedValue(), stored));
    EXPECT_STREQ(stored.getText(), FComponentRegistry::defaultSharedComponentsFolder().getText());
}

TEST_F(FComponentRegistryShared, StoredFolderWins) {
    const std::string shared = root / "Shared";
    std::filesystem::create_directories(shared + "/Deep");
    ASSERT_FALSE(TestSupport::copyFixture("fixture_full", shared + "/Deep").empty());
    const std::string text = pluginsPathText(shared);
    ASSERT_TRUE(FRegistry::setString(FRegistry::kLocalMachine, sharedValue(), text.c_str()));

    EXPECT_EQ(registry->scanSharedComponents(), 1);
    FComponentDescription* alpha = registry->findDescription(kPluginsEffect, "Fixture Alpha");
    ASSERT_NE(alpha, nullptr);
    EXPECT_STREQ(alpha->getLocation().getText(), "Deep");
    FString stored;
    ASSERT_TRUE(FRegistry::getString(FRegistry::kLocalMachine, sharedValue(), stored));
    EXPECT_STREQ(stored.getText(), text.c_str());
    // A second pass adds no module twice.
    EXPECT_EQ(registry->scanSharedComponents(), 0);
}

}  // namespace
