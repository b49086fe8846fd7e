#include "frame/source/base/fmodule.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "frame/source/base/cmclassrecord.h"
#include "frame/source/storage/fnpath.h"
#include "frame/source/storage/fpath.h"
#include "platform/files/diskpath.h"
#include "tests/support/pluginfixture.h"
#include "tests/support/tempfolder.h"

namespace {

using TestSupport::FixtureLog;
using TestSupport::fixturePath;
using Events = std::vector<std::string>;

// A native path object for a disk path.
CmRef<FNPath> moduleTestPath(const std::string& disk) {
    std::string text;
    EXPECT_TRUE(Platform::fromDiskPath(disk, text)) << disk;
    return CmRef<FNPath>(new FNPath(text.c_str(), kPathFile));
}

CmRef<FModule> moduleTestFixture(const char* name) {
    CmRef<FNPath> path = moduleTestPath(fixturePath(name));
    return CmRef<FModule>(new FModule(path.get()));
}

TEST(FModule, LibraryWithoutInitAndExitLoadsAndUnloads) {
    FixtureLog log;
    CmRef<FModule> module = moduleTestFixture("fixture_plain");
    ASSERT_TRUE(module->load());
    EXPECT_TRUE(module->isLoaded());
    EXPECT_NE(module->getFactory(false), nullptr);
    EXPECT_EQ(module->getUseCount(), 0);
    module->unload();
    EXPECT_FALSE(module->isLoaded());
    EXPECT_EQ(module->getFactory(false), nullptr);
    EXPECT_EQ(log.events("fixture_plain"),
              (Events{"GetPluginFactory", "FactoryReleased", "Unmapped"}));
}

TEST(FModule, EntriesRunInOrderAndTheFactoryGoesBeforeExit) {
    FixtureLog log;
    CmRef<FModule> module = moduleTestFixture("fixture_full");
    ASSERT_TRUE(module->load());
    EXPECT_NE(module->getProcedure("ExitDll"), nullptr);
    EXPECT_EQ(module->getProcedure("NoSuchExport"), nullptr);
    module->unload();
    EXPECT_EQ(module->getProcedure("ExitDll"), nullptr);
    EXPECT_EQ(log.events("fixture_full"),
              (Events{"InitDll", "GetPluginFactory", "FactoryReleased", "ExitDll", "Unmapped"}));
}

TEST(FModule, FailedLoadsCallOnlyWhatTheyMust) {
    const struct {
        const char* fixture;
        Events events;
    } cases[] = {
        // Refused start: freed at once, never asked for the factory, no ExitDll.
        {"fixture_initfails", {"InitDll", "Unmapped"}},
        // Started, but no factory: ExitDll once, then freed.
        {"fixture_nullfactory", {"InitDll", "GetPluginFactory", "ExitDll", "Unmapped"}},
        {"fixture_nofactory", {"InitDll", "ExitDll", "Unmapped"}},
    };
    for (const auto& item : cases) {
        FixtureLog log;
        CmRef<FModule> module = moduleTestFixture(item.fixture);
        EXPECT_FALSE(module->load()) << item.fixture;
        EXPECT_FALSE(module->isLoaded()) << item.fixture;
        EXPECT_EQ(module->getFactory(false), nullptr) << item.fixture;
        module.reset();
        EXPECT_EQ(log.events(item.fixture), item.events) << item.fixture;
    }
}

TEST(FModule, BaseModuleLoadsWithoutAFactory) {
    FixtureLog log;
    CmRef<FNPath> path = moduleTestPath(fixturePath("fixture_nofactory"));
    CmRef<FModuleBase> module(new FModuleBase(path.get()));
    ASSERT_TRUE(module->load());
    EXPECT_TRUE(module->isLoaded());
    module->unload();
    EXPECT_EQ(log.events("fixture_nofactory"), (Events{"InitDll", "ExitDll", "Unmapped"}));
}

TEST(FModule, BadPathsFailToLoad) {
    TestSupport::TempFolder folder("fmodule-bad");
    const std::string text = folder / "plugin.so";
    std::ofstream(text) << "not a shared object";

    const struct {
        const char* label;
        CmRef<FPath> path;
    } cases[] = {
        {"no path", CmRef<FPath>()},
        {"not a native path",
         CmRef<FPath>(new FPath(fixturePath("fixture_full").c_str(), kPathFile))},
        {"missing file", CmRef<FPath>(moduleTestPath(folder / "missing.so").detach())},
        {"not a library", CmRef<FPath>(moduleTestPath(text).detach())},
        {"relative path", CmRef<FPath>(new FNPath("fixture_full.so", kPathFile))},
        {"drive letter path", CmRef<FPath>(new FNPath("C:\\plugins\\fixture_full.so", kPathFile))},
    };
    for (const auto& item : cases) {
        CmRef<FModule> module(new FModule(item.path.get()));
        EXPECT_FALSE(module->load()) << item.label;
        EXPECT_FALSE(module->isLoaded()) << item.label;
        EXPECT_EQ(module->getFactory(true), nullptr) << item.label;
    }
}

TEST(FModule, PathsLongerThanTheOldLimitLoad) {
    TestSupport::TempFolder folder("fmodule-long");
    std::string deep = folder.path();
    while (deep.size() < 400)
        deep += "/" + std::string(60, 'd');
    std::filesystem::create_directories(deep);
    const std::string copy = TestSupport::copyFixture("fixture_plain", deep);
    ASSERT_FALSE(copy.empty());
    ASSERT_GT(copy.size(), 259u);

    CmRef<FNPath> path = moduleTestPath(copy);
    CmRef<FModule> module(new FModule(path.get()));
    EXPECT_TRUE(module->load());
    EXPECT_NE(module->getFactory(false), nullptr);
    module->unload();
}

TEST(FModule, GetFactoryLoadsOnlyWhenAskedAndOnlyOnce) {
    FixtureLog log;
    CmRef<FModule> module = moduleTestFixture("fixture_full");
    EXPECT_EQ(module->getFactory(false), nullptr);
    EXPECT_FALSE(module->isLoaded());
    EXPECT_TRUE(log.lines().empty());

    Krelthorn::IPluginFactory* factory = module->getFactory(true);
    ASSERT_NE(factory, nullptr);
    EXPECT_EQ(module->getFactory(true), factory);
    EXPECT_EQ(module->getFactory(false), factory);
    // Loading again while loaded takes no second handle and runs no second InitDll.
    EXPECT_TRUE(module->load());
    EXPECT_EQ(module->getFactory(false), factory);
    EXPECT_EQ(log.count("InitDll"), 1);
    EXPECT_EQ(log.count("GetPluginFactory"), 1);
    EXPECT_EQ(module->getUseCount(), 0);

    module.reset();
    EXPECT_EQ(log.count("Unmapped"), 1);
}

TEST(FModule, SecondReleaseOfTwoUsesUnloads) {
    FixtureLog log;
    CmRef<FModule> module = moduleTestFixture("fixture_full");
    ASSERT_NE(module->getFactory(true), nullptr);
    EXPECT_EQ(module->addUse(), 1);
    EXPECT_EQ(module->addUse(), 2);
    EXPECT_EQ(module->releaseUse(), 1);
    EXPECT_TRUE(module->isLoaded());
    EXPECT_EQ(log.count("ExitDll"), 0);
    EXPECT_EQ(module->releaseUse(), 0);
    EXPECT_FALSE(module->isLoaded());
    EXPECT_EQ(log.count("ExitDll"), 1);
    EXPECT_EQ(log.count("Unmapped"), 1);
    // A third release finds nothing more to do.
    EXPECT_EQ(module->releaseUse(), 0);
    EXPECT_EQ(module->getUseCount(), 0);
    EXPECT_EQ(log.count("ExitDll"), 1);
}

TEST(FModule, StrayReleaseDoesNotCostALaterUse) {
    FixtureLog log;
    CmRef<FModule> module = moduleTestFixture("fixture_full");
    EXPECT_EQ(module->releaseUse(), 0);  // nothing held
    ASSERT_NE(module->getFactory(true), nullptr);
    EXPECT_EQ(module->addUse(), 1);
    EXPECT_EQ(module->addUse(), 2);
    // Had the stray release counted, this one would unload under the second user.
    EXPECT_EQ(module->releaseUse(), 1);
    EXPECT_TRUE(module->isLoaded());
    EXPECT_EQ(module->releaseUse(), 0);
    EXPECT_FALSE(module->isLoaded());
}

TEST(FModule, ResidentFactoryKeepsTheLibraryUntilDestroyed) {
    FixtureLog log;
    CmRef<FModule> module = moduleTestFixture("fixture_resident");
    Krelthorn::IPluginFactory* factory = module->getFactory(true);
    ASSERT_NE(factory, nullptr);
    Krelthorn::PFactoryInfo info;
    ASSERT_EQ(factory->getFactoryInfo(&info), Krelthorn::kResultOk);
    EXPECT_FALSE(module->isResident());
    module->setFactoryInfo(info);
    EXPECT_TRUE(module->isResident());
    EXPECT_EQ(std::memcmp(&module->getFactoryInfo(), &info, sizeof info), 0);

    // A later record without the flag does not clear it.
    Krelthorn::PFactoryInfo plain{};
    module->setFactoryInfo(plain);
    EXPECT_TRUE(module->isResident());

    EXPECT_EQ(module->addUse(), 1);
    EXPECT_EQ(module->releaseUse(), 0);
    EXPECT_TRUE(module->isLoaded());
    EXPECT_EQ(module->getFactory(false), factory);
    EXPECT_EQ(log.count("ExitDll"), 0);

    module.reset();
    EXPECT_EQ(log.events("fixture_resident"),
              (Events{"InitDll", "GetPluginFactory", "FactoryReleased", "ExitDll", "Unmapped"}));
}

TEST(FModule, DestroyingALoadedModuleUnloadsIt) {
    for (const bool base : {false, true}) {
        FixtureLog log;
        CmRef<FNPath> path = moduleTestPath(fixturePath("fixture_full"));
        CmRef<FModuleBase> module(base ? new FModuleBase(path.get()) : new FModule(path.get()));
        ASSERT_TRUE(module->load());
        module.reset();
        EXPECT_EQ(log.count("ExitDll"), 1) << (base ? "FModuleBase" : "FModule");
        EXPECT_EQ(log.count("Unmapped"), 1) << (base ? "FModuleBase" : "FModule");
        EXPECT_EQ(log.count("FactoryReleased"), base ? 0 : 1);
    }
}

TEST(FModule, NameIsTheFileNameWithoutExtension) {
    const struct {
        const char* path;
        const char* name;
    } cases[] = {
        {"\\plugins\\Reverb.dll", "Reverb"},
        {"\\usr\\lib\\fixture_full.so", "fixture_full"},
        {"\\plugins\\Two.Dots.so", "Two.Dots"},
        {"\\plugins\\NoExtension", "NoExtension"},
    };
    for (const auto& item : cases) {
        CmRef<FNPath> path(new FNPath(item.path, kPathFile));
        CmRef<FModuleBase> module(new FModuleBase(path.get()));
        Krelthorn::String name("stale");
        EXPECT_STREQ(module->getName(name).getText(), item.name) << item.path;
    }
    CmRef<FModule> empty(new FModule);
    Krelthorn::String name("stale");
    EXPECT_STREQ(empty->getName(name).getText(), "");
}

TEST(FModule, ModuleKeepsItsOwnCopyOfThePath) {
    CmRef<FNPath> path(new FNPath("\\plugins\\Reverb.dll", kPathFile));
    CmRef<FModule> module(new FModule(path.get()));
    EXPECT_NE(module->getPath(), path.get());
    EXPECT_EQ(path->getRefCount(), 1);
    path->setName("Other.dll");
    Krelthorn::String name;
    EXPECT_STREQ(module->getName(name).getText(), "Reverb");
}

TEST(FModule, EqualWhenThePathsAreEqual) {
    CmRef<FNPath> lower(new FNPath("\\plugins\\reverb.dll", kPathFile));
    CmRef<FNPath> upper(new FNPath("\\PLUGINS\\Reverb.DLL", kPathFile));
    CmRef<FNPath> other(new FNPath("\\plugins\\delay.dll", kPathFile));
    CmRef<FModule> a(new FModule(lower.get()));
    CmRef<FModuleBase> b(new FModuleBase(upper.get()));
    CmRef<FModule> c(new FModule(other.get()));
    CmRef<FModule> emptyA(new FModule);
    CmRef<FModule> emptyB(new FModule);

    EXPECT_TRUE(a->isEqual(b.get()));
    EXPECT_TRUE(b->isEqual(a.get()));
    EXPECT_FALSE(a->isEqual(c.get()));
    EXPECT_FALSE(a->isEqual(lower.get()));
    EXPECT_FALSE(a->isEqual(nullptr));
    EXPECT_FALSE(emptyA->isEqual(emptyB.get()));
    EXPECT_TRUE(emptyA->isEqual(emptyA.get()));
}

TEST(FModule, CloneIsAnIndependentUnloadedModule) {
    FixtureLog log;
    CmRef<FModule> source = moduleTestFixture("fixture_resident");
    Krelthorn::IPluginFactory* factory = source->getFactory(true);
    ASSERT_NE(factory, nullptr);
    Krelthorn::PFactoryInfo info;
    ASSERT_EQ(factory->getFactoryInfo(&info), Krelthorn::kResultOk);
    source->setFactoryInfo(info);
    source->addUse();

    CmRef<FModule> copy(static_cast<FModule*>(source->clone()));
    ASSERT_TRUE(copy);
    EXPECT_TRUE(copy->isA("FModule"));
    EXPECT_TRUE(copy->isEqual(source.get()));
    EXPECT_NE(copy->getPath(), source->getPath());
    EXPECT_FALSE(copy->isLoaded());
    EXPECT_EQ(copy->getUseCount(), 0);
    EXPECT_EQ(copy->getFactory(false), nullptr);
    EXPECT_TRUE(copy->isResident());
    EXPECT_EQ(std::memcmp(&copy->getFactoryInfo(), &info, sizeof info), 0);

    // Its own load and unload leave the source's library and factory alone.
    ASSERT_NE(copy->getFactory(true), nullptr);
    copy.reset();
    EXPECT_TRUE(source->isLoaded());
    EXPECT_EQ(source->getFactory(false), factory);
    EXPECT_EQ(log.count("Unmapped"), 0);
    Krelthorn::PFactoryInfo again;
    EXPECT_EQ(factory->getFactoryInfo(&again), Krelthorn::kResultOk);
    source.reset();
    EXPECT_EQ(log.count("Unmapped"), 1);
}

TEST(FModule, BaseCloneCopiesPathAndFlagsOnly) {
    CmRef<FNPath> path = moduleTestPath(fixturePath("fixture_full"));
    CmRef<FModuleBase> source(new FModuleBase(path.get()));
    ASSERT_TRUE(source->load());
    CmRef<FModuleBase> copy(static_cast<FModuleBase*>(source->clone()));
    ASSERT_TRUE(copy);
    EXPECT_TRUE(copy->isTypeOf("FModuleBase"));
    EXPECT_FALSE(copy->isLoaded());
    EXPECT_TRUE(copy->isEqual(source.get()));
    copy.reset();
    EXPECT_TRUE(source->isLoaded());
    source->unload();
}

TEST(FModule, ClassRecordsMakeEmptyModules) {
    const struct {
        const char* name;
        const char* parent;
    } cases[] = {{"FModuleBase", "CmObject"}, {"FModule", "FModuleBase"}};
    for (const auto& item : cases) {
        CmClassRecord* record = findClassRecord(item.name);
        ASSERT_NE(record, nullptr) << item.name;
        ASSERT_NE(record->getParent(), nullptr);
        EXPECT_STREQ(record->getParent()->getName(), item.parent);
        CmRef<CmObject> made(createObjectByName(item.name));
        ASSERT_TRUE(made) << item.name;
        EXPECT_TRUE(made->isTypeOf(item.name));
        EXPECT_TRUE(made->isA("FModuleBase"));
        EXPECT_TRUE(made->isA("CmObject"));
        auto* module = static_cast<FModuleBase*>(made.get());
        EXPECT_EQ(module->getPath(), nullptr);
        EXPECT_FALSE(module->load());
    }
}

}  // namespace

namespace {

TEST(FModule, FailedModulesDoNotDisturbTheNext) {
    TestSupport::TempFolder folder("fmodule-mixed");
    const std::string text = folder / "text.so";
    std::ofstream(text) << "plain text";

    FixtureLog log;
    std::vector<CmRef<FModule>> failing;
    failing.push_back(moduleTestFixture("fixture_initfails"));
    failing.push_back(moduleTestFixture("fixture_nofactory"));
    failing.push_back(CmRef<FModule>(new FModule(moduleTestPath(text).get())));
    for (auto& module : failing)
        EXPECT_FALSE(module->load());

    CmRef<FModule> good = moduleTestFixture("fixture_full");
    EXPECT_TRUE(good->load());
    EXPECT_NE(good->getFactory(false), nullptr);
    EXPECT_EQ(log.count("Unmapped", "fixture_initfails"), 1);
    EXPECT_EQ(log.count("Unmapped", "fixture_nofactory"), 1);
}

// A start-up entry that crashes cannot be survived inside the process, and the loader
// does not pretend to (no signal handlers): the crash stays a crash.
TEST(FModuleDeathTest, CrashingStartUpEntryIsNotHidden) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            CmRef<FModule> module = moduleTestFixture("fixture_initcrash");
            module->load();
        },
        "");
}

}  // namespace
