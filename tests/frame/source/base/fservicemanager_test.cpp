#include "frame/source/base/fservicemanager.h"
#include "frame/source/base/uhostapplication.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "frame/source/base/cmlinkedlist.h"
#include "frame/source/base/fcomponentregistry.h"
#include "frame/source/base/fmodule.h"
#include "frame/source/base/fplugincomponent.h"
#include "frame/source/graphed/fdefaultpool.h"
#include "frame/source/graphed/fdefaults.h"
#include "frame/source/storage/fnpath.h"
#include "tests/support/pluginfixture.h"
#include "tests/support/tempfolder.h"

namespace {

using Krelthorn::FUnknown;
using Krelthorn::IPluginBase;
using Krelthorn::kResultFalse;
using Krelthorn::kResultOk;
using Krelthorn::tresult;

// How a test service behaves, by its class name.
struct SmBehaviour {
    bool made = true;     // the create function gives an object
    bool answers = true;  // the object answers IPluginBase
    tresult initializeResult = kResultOk;
    tresult terminateResult = kResultOk;
};

const std::map<std::string, SmBehaviour> smBehaviours = {
    {"Good", {}},
    {"Early Good", {}},
    {"Other Good", {}},
    {"Switched Off", {}},
    {"Bad Init", {true, true, kResultFalse, kResultOk}},
    {"No Interface", {true, false, kResultOk, kResultOk}},
    {"Null", {false, true, kResultOk, kResultOk}},
    {"Sticky", {true, true, kResultOk, kResultFalse}},
};

// What the services saw, in order: "<name> initialize", "<name> terminate",
// "<name> destroyed".
std::vector<std::string> smCalls;
std::map<std::string, FUnknown*> smContexts;
int smLive = 0;

class SmService : public CmObject, public IPluginBase {
public:
    SmService(const std::string& serviceName, const SmBehaviour& serviceBehaviour)
        : name(serviceName), behaviour(serviceBehaviour) {
        ++smLive;
    }
    SmService(const SmService&) = delete;
    SmService& operator=(const SmService&) = delete;
    ~SmService() override {
        --smLive;
        smCalls.push_back(name + " destroyed");
    }

    tresult queryInterface(const Krelthorn::TUID iid, void** obj) override {
        if (behaviour.answers && obj && Krelthorn::uidEquals(iid, IPluginBase::iid)) {
            *obj = static_cast<IPluginBase*>(this);
            addRefCount();
            return kResultOk;
        }
        return CmObject::queryInterface(iid, obj);
    }
    Krelthorn::uint32 addRef() override { return addRefCount(); }
    Krelthorn::uint32 release() override { return releaseCount(); }

    tresult initialize(FUnknown* context) override {
        smCalls.push_back(name + " initialize");
        smContexts[name] = context;
        return behaviour.initializeResult;
    }
    tresult terminate() override {
        smCalls.push_back(name + " terminate");
        return behaviour.terminateResult;
    }

    std::string name;
    SmBehaviour behaviour;
};

CmObject* smCreate(CmObject*, FComponentDescription* description) {
    const auto found = smBehaviours.find(description->getClassNameText());
    if (found == smBehaviours.end() || !found->second.made) return nullptr;
    return new SmService(found->first, found->second);
}

Krelthorn::FUID smClassId(const std::string& name) {
    Krelthorn::uint32 word = 0;
    for (char c : name)
        word = word * 31 + static_cast<unsigned char>(c);
    return Krelthorn::FUID(0x5E7C1CE5, 0x11112222, 0x33334444, word);
}

// The registry with its settings pool and folder of its own, so that nothing of the
// program's is read or written.
class SmRegistry : public FComponentRegistry {
public:
    using FComponentRegistry::FComponentRegistry;
    using FModuleScanner::setDefaultPool;
    using FModuleScanner::setProgramFolder;
};

class ServiceManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        smCalls.clear();
        smContexts.clear();
        smLive = 0;
        FNPath folderPath(folder.path().c_str(), kPathFolder);
        registry.setProgramFolder(&folderPath);
        registry.setDefaultPool(&pool);
    }
    void TearDown() override { manager.stopAllServices(); }

    void addService(const char* category, const char* name) {
        registry.registerClass(category, name, FComponentDescription::kManyInstances, smCreate,
                               smClassId(name).toTUID());
    }
    FComponentDescription* description(const char* name) const {
        return registry.findDescriptionByClassId(smClassId(name).toTUID());
    }
    IPluginBase* service(const char* name) const {
        return manager.getService(smClassId(name).toTUID());
    }

    TestSupport::TempFolder folder{"service-manager"};
    FDefaultPool pool;
    SmRegistry registry{"Components"};
    FServiceManager manager{registry};
};

TEST_F(ServiceManagerTest, StartServicesCountsOnlyThoseThatRun) {
    for (const char* name : {"Good", "Bad Init", "No Interface", "Null", "Switched Off"})
        addService("Service", name);
    addService("Other", "Other Good");
    description("Switched Off")->setAvailable(false);

    EXPECT_EQ(manager.startServices(), 1);

    // Registry order within the category; the failed start is terminated and released,
    // the one without the interface only released.
    EXPECT_EQ(smCalls, (std::vector<std::string>{"Bad Init initialize", "Bad Init terminate",
                                                 "Bad Init destroyed", "Good initialize",
                                                 "No Interface destroyed"}));
    EXPECT_EQ(smLive, 1);
    EXPECT_EQ(manager.getServices().getCount(), 1);
    EXPECT_NE(service("Good"), nullptr);
    EXPECT_TRUE(description("Good")->isAvailable());
    for (const char* name : {"Bad Init", "No Interface", "Null", "Switched Off"}) {
        EXPECT_FALSE(description(name)->isAvailable()) << name;
        EXPECT_EQ(service(name), nullptr) << name;
    }
    EXPECT_TRUE(description("Other Good")->isAvailable());
}

TEST_F(ServiceManagerTest, StartServicesSkipsWhatIsSwitchedOffNextTime) {
    addService("Service", "Bad Init");
    EXPECT_EQ(manager.startServices(), 0);
    smCalls.clear();
    // Now unavailable: a second start-up does not try it again.
    EXPECT_EQ(manager.startServices(), 0);
    EXPECT_TRUE(smCalls.empty());
}

TEST_F(ServiceManagerTest, CategoriesStartInTheirOrderWithTheirContexts) {
    CmRef<CmObject> first(new CmObject);
    CmRef<CmObject> second(new CmObject);
    const std::int32_t firstRefs = first->getRefCount();
    // "Early" sorts before "Service" in the registry but was added after it.
    manager.addServiceCategory("Early", first.get());
    EXPECT_EQ(first->getRefCount(), firstRefs + 1);
    addService("Early", "Early Good");
    addService("Service", "Good");

    EXPECT_EQ(manager.startServices(), 2);
    EXPECT_EQ(smCalls, (std::vector<std::string>{"Good initialize", "Early Good initialize"}));
    // A category made without a context hands its services the host application.
    EXPECT_EQ(smContexts["Good"], UHostApplication::program().getHostContext());
    EXPECT_EQ(smContexts["Early Good"], static_cast<FUnknown*>(first.get()));

    // An existing category keeps its context when none is given and takes a new one.
    manager.addServiceCategory("Early", nullptr);
    EXPECT_EQ(manager.findCategory("Early")->getContext(), first.get());
    manager.addServiceCategory("Early", second.get());
    EXPECT_EQ(manager.findCategory("Early")->getContext(), second.get());
    EXPECT_EQ(first->getRefCount(), firstRefs);
    EXPECT_EQ(manager.getCategories().getCount(), 2);
}

TEST_F(ServiceManagerTest, CollectGivesTheComponentsCategoryByCategory) {
    manager.addServiceCategory("Early");
    addService("Service", "Good");
    addService("Service", "Bad Init");
    addService("Early", "Early Good");
    addService("Other", "Other Good");

    CmLinkedList list;
    manager.collectServiceComponents(list);
    std::vector<std::string> names;
    for (auto walk = list.newIterator(); !walk->isDone(); walk->next())
        names.push_back(static_cast<FComponentDescription*>(walk->current())->getClassNameText());
    EXPECT_EQ(names, (std::vector<std::string>{"Bad Init", "Good", "Early Good"}));
    EXPECT_TRUE(smCalls.empty());
}

TEST_F(ServiceManagerTest, LoadServiceStartsAKnownServiceOnce) {
    addService("Service", "Good");
    addService("Service", "Bad Init");
    addService("Other", "Other Good");

    struct Row {
        const char* label;
        Krelthorn::FUID id;
        bool started;
    };
    const Row rows[] = {
        {"unknown identifier", smClassId("Nobody"), false},
        {"class outside the service categories", smClassId("Other Good"), false},
        {"initialize fails", smClassId("Bad Init"), false},
        {"first start", smClassId("Good"), true},
        {"already running", smClassId("Good"), false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(manager.loadService(row.id.toTUID()), row.started) << row.label;

    EXPECT_EQ(smCalls, (std::vector<std::string>{"Bad Init initialize", "Bad Init terminate",
                                                 "Bad Init destroyed", "Good initialize"}));
    EXPECT_EQ(smLive, 1);
    EXPECT_EQ(manager.getServices().getCount(), 1);
}

TEST_F(ServiceManagerTest, UnloadServiceTerminatesAndReleases) {
    addService("Service", "Good");
    ASSERT_TRUE(manager.loadService(smClassId("Good").toTUID()));
    smCalls.clear();

    EXPECT_TRUE(manager.unloadService(smClassId("Good").toTUID()));
    EXPECT_EQ(smCalls, (std::vector<std::string>{"Good terminate", "Good destroyed"}));
    EXPECT_EQ(service("Good"), nullptr);
    EXPECT_EQ(smLive, 0);
    EXPECT_FALSE(manager.unloadService(smClassId("Good").toTUID()));
    EXPECT_FALSE(manager.unloadService(smClassId("Nobody").toTUID()));
}

TEST_F(ServiceManagerTest, UnloadRefusedWhenTerminateFails) {
    addService("Service", "Sticky");
    ASSERT_TRUE(manager.loadService(smClassId("Sticky").toTUID()));
    IPluginBase* running = service("Sticky");
    ASSERT_NE(running, nullptr);
    smCalls.clear();

    EXPECT_FALSE(manager.unloadService(smClassId("Sticky").toTUID()));
    EXPECT_EQ(smCalls, std::vector<std::string>{"Sticky terminate"});
    EXPECT_EQ(service("Sticky"), running);
    EXPECT_EQ(smLive, 1);

    // Once terminate agrees, the same service goes.
    static_cast<SmService*>(running)->behaviour.terminateResult = kResultOk;
    EXPECT_TRUE(manager.unloadService(smClassId("Sticky").toTUID()));
    EXPECT_EQ(smLive, 0);
}

TEST_F(ServiceManagerTest, GetServiceAddsNoReference) {
    addService("Service", "Good");
    ASSERT_TRUE(manager.loadService(smClassId("Good").toTUID()));
    auto* entry = static_cast<FServiceEntry*>(manager.getServices().at(0));
    const std::int32_t refs = entry->getInstance()->getRefCount();
    IPluginBase* running = service("Good");
    EXPECT_EQ(running, entry->getService());
    EXPECT_EQ(static_cast<IPluginBase*>(static_cast<SmService*>(entry->getInstance())), running);
    EXPECT_EQ(entry->getInstance()->getRefCount(), refs);
    EXPECT_EQ(entry->getClassId(), smClassId("Good"));
}

TEST_F(ServiceManagerTest, StopAllServicesTerminatesEveryService) {
    addService("Service", "Good");
    addService("Service", "Sticky");
    ASSERT_EQ(manager.startServices(), 2);
    smCalls.clear();

    EXPECT_TRUE(manager.stopAllServices());
    EXPECT_EQ(manager.getServices().getCount(), 0);
    EXPECT_EQ(smLive, 0);
    // Shut-down does not ask: a failing terminate still ends the service.
    EXPECT_EQ(smCalls, (std::vector<std::string>{"Good terminate", "Good destroyed",
                                                 "Sticky terminate", "Sticky destroyed"}));
}

TEST_F(ServiceManagerTest, DestroyingTheManagerStopsItsServices) {
    addService("Service", "Good");
    {
        FServiceManager local(registry);
        ASSERT_EQ(local.startServices(), 1);
        EXPECT_EQ(smLive, 1);
    }
    EXPECT_EQ(smLive, 0);
    EXPECT_EQ(smCalls.back(), "Good destroyed");
}

TEST_F(ServiceManagerTest, CloneCopiesCategoriesButNotRunningServices) {
    CmRef<CmObject> context(new CmObject);
    manager.addServiceCategory("Early", context.get());
    addService("Service", "Good");
    ASSERT_EQ(manager.startServices(), 1);

    CmRef<CmObject> copy(manager.clone());
    auto* clone = dynamic_cast<FServiceManager*>(copy.get());
    ASSERT_NE(clone, nullptr);
    EXPECT_TRUE(clone->isA("FServiceManager"));
    EXPECT_EQ(clone->getCategories().getCount(), 2);
    EXPECT_EQ(clone->findCategory("Early")->getContext(), context.get());
    EXPECT_NE(clone->findCategory("Early"), manager.findCategory("Early"));
    EXPECT_EQ(clone->getServices().getCount(), 0);

    smCalls.clear();
    copy.reset();
    // The original's service was not touched by the copy going away.
    EXPECT_TRUE(smCalls.empty());
    EXPECT_NE(service("Good"), nullptr);
}

TEST_F(ServiceManagerTest, SaveServiceAvailabilityWritesEveryServiceClass) {
    manager.addServiceCategory("Early");
    addService("Service", "Good");
    addService("Service", "Bad Init");
    addService("Early", "Early Good");
    addService("Other", "Other Good");
    manager.startServices();
    manager.saveServiceAvailability();

    struct Row {
        const char* section;
        const char* name;
        bool present;
        Krelthorn::int32 value;
    };
    const Row rows[] = {
        {"Components\\Category Service\\Available", "Good", true, 1},
        {"Components\\Category Service\\Available", "Bad Init", true, 0},
        {"Components\\Category Early\\Available", "Early Good", true, 1},
        {"Components\\Category Other\\Available", "Other Good", false, 0},
    };
    for (const Row& row : rows) {
        FDefaults* section = pool.getSection(row.section, 0, false);
        Krelthorn::int32 value = -1;
        const bool present = section && section->queryInt(row.name, value);
        EXPECT_EQ(present, row.present) << row.name;
        if (row.present) {
            EXPECT_EQ(value, row.value) << row.name;
        }
    }

    // A registry reading the same settings starts with the failed class switched off.
    SmRegistry next("Components");
    next.setDefaultPool(&pool);
    FNPath folderPath(folder.path().c_str(), kPathFolder);
    next.setProgramFolder(&folderPath);
    next.registerClass("Service", "Bad Init", 1, smCreate, smClassId("Bad Init").toTUID());
    next.registerClass("Service", "Good", 1, smCreate, smClassId("Good").toTUID());
    EXPECT_FALSE(next.findDescription("Service", "Bad Init")->isAvailable());
    EXPECT_TRUE(next.findDescription("Service", "Good")->isAvailable());
}

TEST_F(ServiceManagerTest, PluginServiceRunsUntilUnloaded) {
    TestSupport::FixtureLog log;
    FNPath path(TestSupport::fixturePath("fixture_full").c_str(), kPathFile);
    CmRef<FModule> module(new FModule(&path));
    for (int index = 0; index < FixtureIds::kClassCount; ++index) {
        Krelthorn::PClassInfo2 info;
        std::memset(&info, 0, sizeof info);
        TestSupport::fixtureClassId(FixtureIds::kFull, index).toTUID(info.cid);
        info.cardinality = Krelthorn::PClassInfo::kManyInstances;
        std::strcpy(info.category, FixtureIds::kClassCategories[index]);
        std::strcpy(info.name, FixtureIds::kClassNames[index]);
        registry.addDescription(new FPluginComponent(module.get(), info));
    }
    manager.addServiceCategory("Fixture Service");
    const Krelthorn::FUID serviceId = TestSupport::fixtureClassId(FixtureIds::kFull, 1);

    EXPECT_EQ(manager.startServices(), 1);
    EXPECT_EQ(log.count(FixtureIds::kEventInitialize, "fixture_full"), 1);
    EXPECT_EQ(log.count(FixtureIds::kEventCreate, "fixture_full"), 1);
    EXPECT_NE(manager.getService(serviceId.toTUID()), nullptr);
    EXPECT_EQ(module->getUseCount(), 1);

    EXPECT_TRUE(manager.unloadService(serviceId.toTUID()));
    EXPECT_EQ(log.count(FixtureIds::kEventTerminate, "fixture_full"), 1);
    EXPECT_EQ(log.count(FixtureIds::kEventDestroy, "fixture_full"), 1);
    EXPECT_EQ(module->getUseCount(), 0);
    EXPECT_FALSE(module->isLoaded());
    EXPECT_EQ(log.count(FixtureIds::kEventExit, "fixture_full"), 1);
}

TEST(ServiceManagerProgram, OneManagerWithTheServiceCategory) {
    FServiceManager& manager = FServiceManager::getServiceManager();
    EXPECT_EQ(&manager, &FServiceManager::getServiceManager());
    FServiceCategory* category = manager.findCategory("Service");
    ASSERT_NE(category, nullptr);
    void* application = nullptr;
    ASSERT_NE(category->getContext(), nullptr);
    EXPECT_EQ(category->getContext()->queryInterface(Krelthorn::IHostApplication::iid,
                                                     &application),
              Krelthorn::kResultOk);
    EXPECT_EQ(application, static_cast<void*>(category->getContext()));
    EXPECT_TRUE(manager.isA("FServiceManager"));
    EXPECT_TRUE(category->isA("FServiceCategory"));
}

TEST(ServiceEntry, DestroyingAnEntryTerminatesThenReleases) {
    smCalls.clear();
    smLive = 0;
    auto* made = new SmService("Good", SmBehaviour{});
    void* answer = nullptr;
    ASSERT_EQ(made->queryInterface(IPluginBase::iid, &answer), kResultOk);
    CmRef<FServiceEntry> entry(
        new FServiceEntry(static_cast<IPluginBase*>(answer), made, smClassId("Good")));
    EXPECT_EQ(entry->clone(), nullptr);
    EXPECT_EQ(made->getRefCount(), 2);
    entry.reset();
    EXPECT_EQ(smCalls, (std::vector<std::string>{"Good terminate", "Good destroyed"}));
    EXPECT_EQ(smLive, 0);
}

}  // namespace
