#include "frame/source/base/fplugincomponent.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "frame/source/base/cmarray.h"
#include "frame/source/base/cmclassrecord.h"
#include "frame/source/base/cmlinkedlist.h"
#include "frame/source/base/fcomponentregistry.h"
#include "frame/source/base/fmodule.h"
#include "frame/source/base/fpluginwrapper.h"
#include "frame/source/base/iattributestorable.h"
#include "frame/source/collect/cmdelegatingunknown.h"
#include "frame/source/storage/fnpath.h"
#include "tests/support/pluginfixture.h"
#include "tests/support/tempfolder.h"

namespace {

using Krelthorn::FUnknown;
using Krelthorn::PClassInfo2;

void pcCopyText(char* field, std::size_t size, const std::string& text) {
    std::memset(field, 0, size);
    std::memcpy(field, text.data(), std::min(size, text.size()));
}

// The class information a fixture's factory reports for class `index` of `variant`.
PClassInfo2 pcFixtureInfo(FixtureIds::Variant variant, int index) {
    PClassInfo2 info;
    std::memset(&info, 0, sizeof info);
    TestSupport::fixtureClassId(variant, index).toTUID(info.cid);
    info.cardinality = Krelthorn::PClassInfo::kManyInstances;
    pcCopyText(info.category, sizeof info.category, FixtureIds::kClassCategories[index]);
    pcCopyText(info.name, sizeof info.name, FixtureIds::kClassNames[index]);
    return info;
}

CmRef<FModule> pcModuleAt(const std::string& diskPath) {
    FNPath path(diskPath.c_str(), kPathFile);
    return CmRef<FModule>(new FModule(&path));
}

CmRef<FModule> pcFixtureModule(const char* name) {
    return pcModuleAt(TestSupport::fixturePath(name));
}

// A host object as a plug-in wrapper makes it: it keeps a reference to what it wraps.
class PcHost : public CmObject {
public:
    PcHost(FUnknown* wrapped, FPluginComponent* from, const char* madeBy)
        : object(wrapped), component(from), maker(madeBy) {
        object->addRef();
    }
    PcHost(const PcHost&) = delete;
    PcHost& operator=(const PcHost&) = delete;
    ~PcHost() override { object->release(); }

    FUnknown* object;
    FPluginComponent* component;
    std::string maker;
};

// What the wrapper create functions were called with, in order.
std::vector<std::string> pcWrapperCalls;

CmObject* pcWrapNothing(FUnknown*, FPluginComponent*) {
    pcWrapperCalls.push_back("nothing");
    return nullptr;
}
CmObject* pcWrapFirst(FUnknown* object, FPluginComponent* component) {
    pcWrapperCalls.push_back("first");
    return new PcHost(object, component, "first");
}
CmObject* pcWrapSecond(FUnknown* object, FPluginComponent* component) {
    pcWrapperCalls.push_back("second");
    return new PcHost(object, component, "second");
}

// Registers a wrapper in the program-wide list for one test and takes it out again, so
// that no other test sees it.
class PcWrapperScope {
public:
    PcWrapperScope(const char* category, FPluginWrapper::CreateFunction create) {
        FComponentRegistry::registerPluginWrapper(category, create);
        remember();
    }
    PcWrapperScope(const Krelthorn::FUID& interfaceId, FPluginWrapper::CreateFunction create) {
        FComponentRegistry::registerPluginWrapperForInterface(interfaceId.toTUID(), create);
        remember();
    }
    PcWrapperScope(const PcWrapperScope&) = delete;
    PcWrapperScope& operator=(const PcWrapperScope&) = delete;
    ~PcWrapperScope() {
        if (wrapper) FComponentRegistry::getPluginWrappers().remove(wrapper);
    }

private:
    void remember() {
        CmLinkedList& wrappers = FComponentRegistry::getPluginWrappers();
        wrapper = wrappers.at(wrappers.getCount() - 1);
    }
    CmObject* wrapper = nullptr;
};

class PluginComponentTest : public ::testing::Test {
protected:
    void SetUp() override { pcWrapperCalls.clear(); }

    // Adds a component of a fixture class to the test's registry; the registry owns it.
    FPluginComponent* addComponent(FModule* module, const PClassInfo2& info,
                                   const char* pathText = nullptr) {
        auto* component = new FPluginComponent(module, info, pathText);
        registry.addDescription(component);
        return component;
    }

    TestSupport::FixtureLog log;
    CmRef<FModule> module = pcFixtureModule("fixture_full");
    FComponentRegistry registry{"Plug-in Component Tests"};
};

// ---- construction and the texts of a class -------------------------------------------------

TEST_F(PluginComponentTest, ConstructionTakesTheClassInformation) {
    PClassInfo2 info = pcFixtureInfo(FixtureIds::kFull, 1);
    info.classFlags = 0x15;
    pcCopyText(info.subCategories, sizeof info.subCategories, "Fx|Delay");
    pcCopyText(info.vendor, sizeof info.vendor, "Class Maker");
    pcCopyText(info.version, sizeof info.version, "2.4.1");
    pcCopyText(info.sdkVersion, sizeof info.sdkVersion, "SDK 3");
    CmRef<FPluginComponent> component(new FPluginComponent(module.get(), info));

    EXPECT_STREQ(component->getClassNameText(), "Fixture Beta");
    EXPECT_STREQ(component->getCategory(), "Fixture Service");
    EXPECT_EQ(component->getClassId(), TestSupport::fixtureClassId(FixtureIds::kFull, 1));
    EXPECT_EQ(component->getClassFlags(), 0x15u);
    EXPECT_STREQ(component->getSubCategories().getText(), "Fx|Delay");
    EXPECT_STREQ(component->getVersion().getText(), "2.4.1");
    EXPECT_STREQ(component->getSdkVersion().getText(), "SDK 3");
    EXPECT_STREQ(component->getClassVendor().getText(), "Class Maker");
    EXPECT_EQ(component->getCreateFunction(), nullptr);
    EXPECT_EQ(component->getIndexValue(), -1);
    EXPECT_TRUE(component->isAvailable());
    EXPECT_EQ(component->getModule(), module.get());
    EXPECT_EQ(component->getPathOverride(), nullptr);
    EXPECT_EQ(component->countInstances(), 0);

    EXPECT_TRUE(component->isA("FPluginComponent"));
    EXPECT_TRUE(component->isA("FComponentDescription"));
    EXPECT_TRUE(component->isA("CmObject"));
    EXPECT_TRUE(component->isTypeOf("FPluginComponent"));
    EXPECT_FALSE(component->isTypeOf("FComponentDescription"));
}

TEST_F(PluginComponentTest, FlagsFollowTheCardinality) {
    struct Row {
        Krelthorn::int32 cardinality;
        Krelthorn::int32 flags;
    };
    const Row rows[] = {
        {1, 1}, {0, 0x7FFFFFFF}, {2, 0x7FFFFFFF}, {-1, 0x7FFFFFFF}, {0x7FFFFFFF, 0x7FFFFFFF}};
    for (const Row& row : rows) {
        PClassInfo2 info = pcFixtureInfo(FixtureIds::kFull, 0);
        info.cardinality = row.cardinality;
        CmRef<FPluginComponent> component(new FPluginComponent(module.get(), info));
        EXPECT_EQ(component->getFlags(), row.flags) << "cardinality " << row.cardinality;
    }
}

TEST_F(PluginComponentTest, UnterminatedTextsAreBoundedByTheirFields) {
    PClassInfo2 info;
    std::memset(&info, 'x', sizeof info);
    CmRef<FPluginComponent> component(new FPluginComponent(module.get(), info));
    EXPECT_EQ(std::strlen(component->getClassNameText()), sizeof info.name);
    EXPECT_EQ(std::strlen(component->getCategory()), sizeof info.category);
    EXPECT_EQ(component->getSubCategories().length(),
              static_cast<Krelthorn::int32>(sizeof info.subCategories));
    EXPECT_EQ(component->getClassVendor().length(),
              static_cast<Krelthorn::int32>(sizeof info.vendor));
    EXPECT_EQ(component->getSdkVersion().length(),
              static_cast<Krelthorn::int32>(sizeof info.sdkVersion));
}

TEST_F(PluginComponentTest, VendorTextsComeFromTheClassOrElseTheFactory) {
    Krelthorn::PFactoryInfo factoryInfo;
    std::memset(&factoryInfo, 0, sizeof factoryInfo);
    pcCopyText(factoryInfo.vendor, sizeof factoryInfo.vendor, "Factory Maker");
    pcCopyText(factoryInfo.url, sizeof factoryInfo.url, "http://factory.invalid");
    pcCopyText(factoryInfo.email, sizeof factoryInfo.email, "mailto:help@factory.invalid");
    module->setFactoryInfo(factoryInfo);

    struct Row {
        const char* label;
        const char* classVendor;
        const char* vendor;
        const char* website;
        const char* contact;
    };
    const Row rows[] = {
        {"class vendor hides the factory's web and mail", "Class Maker", "Class Maker", "", ""},
        {"no class vendor", "", "Factory Maker", "http://factory.invalid",
         "mailto:help@factory.invalid"},
    };
    for (const Row& row : rows) {
        PClassInfo2 info = pcFixtureInfo(FixtureIds::kFull, 0);
        pcCopyText(info.vendor, sizeof info.vendor, row.classVendor);
        CmRef<FPluginComponent> component(new FPluginComponent(module.get(), info));
        EXPECT_STREQ(component->getVendor(), row.vendor) << row.label;
        EXPECT_STREQ(component->getWebsite(), row.website) << row.label;
        EXPECT_STREQ(component->getContact(), row.contact) << row.label;
    }
    // Nothing is loaded to answer them.
    EXPECT_FALSE(module->isLoaded());
}

TEST_F(PluginComponentTest, UnterminatedFactoryVendorIsBounded) {
    Krelthorn::PFactoryInfo factoryInfo;
    std::memset(&factoryInfo, 'v', sizeof factoryInfo);
    factoryInfo.flags = 0;
    module->setFactoryInfo(factoryInfo);
    CmRef<FPluginComponent> component(
        new FPluginComponent(module.get(), pcFixtureInfo(FixtureIds::kFull, 0)));
    EXPECT_EQ(std::string(component->getVendor()), std::string(sizeof factoryInfo.vendor, 'v'));
    EXPECT_EQ(std::string(component->getWebsite()), std::string(sizeof factoryInfo.url, 'v'));
    EXPECT_EQ(std::string(component->getContact()), std::string(sizeof factoryInfo.email, 'v'));
}

TEST_F(PluginComponentTest, PathOverrideWinsOverTheModulePath) {
    const PClassInfo2 info = pcFixtureInfo(FixtureIds::kFull, 0);
    CmRef<FPluginComponent> plain(new FPluginComponent(module.get(), info, ""));
    EXPECT_EQ(plain->getPathOverride(), nullptr);
    EXPECT_EQ(plain->getPath(), module->getPath());
    EXPECT_STREQ(plain->getFileName(), "fixture_full.so");

    CmRef<FPluginComponent> placed(
        new FPluginComponent(module.get(), info, "/opt/effects/Special Delay.so"));
    ASSERT_NE(placed->getPathOverride(), nullptr);
    EXPECT_EQ(placed->getPath(), placed->getPathOverride());
    EXPECT_STREQ(placed->getFileName(), "Special Delay.so");

    CmRef<FPluginComponent> orphan(new FPluginComponent(nullptr, info));
    EXPECT_EQ(orphan->getPath(), nullptr);
    EXPECT_STREQ(orphan->getFileName(), "");
    EXPECT_STREQ(orphan->getVendor(), "");
}

// ---- instances --------------------------------------------------------------------------

TEST_F(PluginComponentTest, TwoBareInstancesKeepTheLibraryUntilBothAreGivenBack) {
    FPluginComponent* component = addComponent(module.get(), pcFixtureInfo(FixtureIds::kFull, 0));
    FUnknown* first = component->createPluginInstance(false);
    FUnknown* second = component->createPluginInstance(false);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    EXPECT_EQ(component->countInstances(), 2);
    EXPECT_TRUE(component->containsInstance(first));
    EXPECT_TRUE(component->containsInstance(second));
    EXPECT_EQ(module->getUseCount(), 2);

    EXPECT_EQ(registry.releasePluginInstance(first), Krelthorn::kResultOk);
    EXPECT_EQ(component->countInstances(), 1);
    EXPECT_FALSE(component->containsInstance(first));
    EXPECT_EQ(module->getUseCount(), 1);
    EXPECT_TRUE(module->isLoaded());
    EXPECT_EQ(log.count(FixtureIds::kEventDestroy, "fixture_full"), 1);
    EXPECT_EQ(log.count(FixtureIds::kEventExit, "fixture_full"), 0);

    EXPECT_EQ(registry.releasePluginInstance(second), Krelthorn::kResultOk);
    EXPECT_EQ(component->countInstances(), 0);
    EXPECT_EQ(module->getUseCount(), 0);
    EXPECT_FALSE(module->isLoaded());
    EXPECT_EQ(log.count(FixtureIds::kEventDestroy, "fixture_full"), 2);
    EXPECT_EQ(log.count(FixtureIds::kEventExit, "fixture_full"), 1);
}

TEST_F(PluginComponentTest, WrappedInstanceHoldsItsUseThroughTheDelegatingUnknown) {
    FPluginComponent* component = addComponent(module.get(), pcFixtureInfo(FixtureIds::kFull, 0));
    FUnknown* made = component->createPluginInstance(true);
    auto* wrapper = dynamic_cast<CmDelegatingUnknown*>(made);
    ASSERT_NE(wrapper, nullptr);
    CmRef<CmDelegatingUnknown> held(wrapper);
    EXPECT_EQ(component->countInstances(), 0);
    EXPECT_EQ(wrapper->getModule(), module.get());
    EXPECT_EQ(module->getUseCount(), 1);

    void* storable = nullptr;
    ASSERT_EQ(wrapper->queryInterface(Krelthorn::IAttributeStorable::iid, &storable),
              Krelthorn::kResultOk);
    static_cast<FUnknown*>(storable)->release();

    held.reset();
    EXPECT_EQ(module->getUseCount(), 0);
    EXPECT_FALSE(module->isLoaded());
    EXPECT_EQ(log.count(FixtureIds::kEventDestroy, "fixture_full"), 1);
    EXPECT_EQ(log.count(FixtureIds::kEventExit, "fixture_full"), 1);
}

TEST_F(PluginComponentTest, CreationFailuresGiveNullAndTakeNoUse) {
    TestSupport::TempFolder folder("plugin-component");
    const std::string notALibrary = folder / "notes.so";
    std::ofstream(notALibrary) << "this is not a library";

    struct Row {
        const char* label;
        std::string library;  // empty: no module at all
        FixtureIds::Variant idOf;
    };
    const Row rows[] = {
        {"no module", "", FixtureIds::kFull},
        {"not a library", notALibrary, FixtureIds::kFull},
        {"no factory export", TestSupport::fixturePath("fixture_nofactory"),
         FixtureIds::kNoFactory},
        {"null factory", TestSupport::fixturePath("fixture_nullfactory"), FixtureIds::kNullFactory},
        {"class unknown to the factory", TestSupport::fixturePath("fixture_full"),
         FixtureIds::kPlain},
    };
    for (const Row& row : rows) {
        CmRef<FModule> owner = row.library.empty() ? CmRef<FModule>() : pcModuleAt(row.library);
        CmRef<FPluginComponent> component(
            new FPluginComponent(owner.get(), pcFixtureInfo(row.idOf, 0)));
        component->setAvailable(false);
        EXPECT_EQ(component->createPluginInstance(false), nullptr) << row.label;
        EXPECT_EQ(component->createPluginInstance(true), nullptr) << row.label;
        EXPECT_EQ(component->createInstance(nullptr), nullptr) << row.label;
        EXPECT_EQ(component->countInstances(), 0) << row.label;
        EXPECT_FALSE(component->isAvailable()) << row.label;
        if (owner) {
            EXPECT_EQ(owner->getUseCount(), 0) << row.label;
        }
    }
    EXPECT_EQ(log.count(FixtureIds::kEventCreate), 0);
}

TEST_F(PluginComponentTest, CloneSharesThePathButNotTheInstances) {
    FPluginComponent* component = addComponent(module.get(), pcFixtureInfo(FixtureIds::kFull, 0),
                                               "/opt/effects/Special Delay.so");
    FUnknown* instance = component->createPluginInstance(false);
    ASSERT_NE(instance, nullptr);
    const FNPath* path = component->getPathOverride();
    const std::int32_t pathRefs = path->getRefCount();

    CmRef<CmObject> copy(component->clone());
    auto* clone = dynamic_cast<FPluginComponent*>(copy.get());
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->getModule(), module.get());
    EXPECT_EQ(clone->getPathOverride(), path);
    EXPECT_EQ(path->getRefCount(), pathRefs + 1);
    EXPECT_STREQ(clone->getClassNameText(), component->getClassNameText());
    EXPECT_EQ(clone->getClassId(), component->getClassId());
    // The instance and its use of the module stay with the component that made them.
    EXPECT_EQ(clone->countInstances(), 0);
    EXPECT_FALSE(clone->removeInstance(instance));
    EXPECT_EQ(component->countInstances(), 1);

    copy.reset();
    EXPECT_EQ(path->getRefCount(), pathRefs);
    EXPECT_STREQ(component->getFileName(), "Special Delay.so");
    EXPECT_EQ(registry.releasePluginInstance(instance), Krelthorn::kResultOk);
    EXPECT_EQ(module->getUseCount(), 0);
    EXPECT_FALSE(module->isLoaded());
}

TEST_F(PluginComponentTest, RemoveInstanceReportsWhetherItWasThere) {
    FPluginComponent* component = addComponent(module.get(), pcFixtureInfo(FixtureIds::kFull, 0));
    FUnknown* instance = component->createPluginInstance(false);
    ASSERT_NE(instance, nullptr);
    EXPECT_FALSE(component->removeInstance(nullptr));
    EXPECT_FALSE(component->removeInstance(module.get()));
    EXPECT_TRUE(component->removeInstance(instance));
    EXPECT_FALSE(component->removeInstance(instance));
    // Removed by hand: give back what the registry would have.
    instance->release();
    module->releaseUse();
    EXPECT_FALSE(module->isLoaded());
}

// ---- wrappers ---------------------------------------------------------------------------

TEST_F(PluginComponentTest, NoWrapperAppliesGivesTheWrappedInstance) {
    // Applies by interface only: "Fixture Alpha" does not answer IPluginBase.
    PcWrapperScope byInterface(Krelthorn::FUID{Krelthorn::IPluginBase::iid}, pcWrapFirst);
    PcWrapperScope otherCategory("Fixture Elsewhere", pcWrapSecond);
    FPluginComponent* component = addComponent(module.get(), pcFixtureInfo(FixtureIds::kFull, 0));
    component->setAvailable(false);

    CmRef<CmObject> made(component->createInstance(nullptr));
    ASSERT_TRUE(made);
    EXPECT_TRUE(made->isA("CmDelegatingUnknown"));
    EXPECT_TRUE(pcWrapperCalls.empty());
    EXPECT_TRUE(component->isAvailable());
    EXPECT_EQ(component->countInstances(), 0);
    EXPECT_EQ(module->getUseCount(), 1);

    made.reset();
    EXPECT_FALSE(module->isLoaded());
}

TEST_F(PluginComponentTest, CategoryWrapperMakesTheHostObject) {
    PcWrapperScope byCategory("Fixture Effect", pcWrapFirst);
    FPluginComponent* component = addComponent(module.get(), pcFixtureInfo(FixtureIds::kFull, 0));
    component->setAvailable(false);

    CmRef<CmObject> made(component->createInstance(nullptr));
    auto* host = dynamic_cast<PcHost*>(made.get());
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(host->component, component);
    EXPECT_TRUE(component->isAvailable());
    // The host keeps the wrapped instance, and through it the library.
    auto* wrapped = dynamic_cast<CmDelegatingUnknown*>(host->object);
    ASSERT_NE(wrapped, nullptr);
    EXPECT_EQ(wrapped->getRefCount(), 1);
    EXPECT_EQ(module->getUseCount(), 1);

    made.reset();
    EXPECT_EQ(log.count(FixtureIds::kEventDestroy, "fixture_full"), 1);
    EXPECT_FALSE(module->isLoaded());
}

TEST_F(PluginComponentTest, WrapperThatMakesNothingReleasesTheInstance) {
    PcWrapperScope byCategory("Fixture Effect", pcWrapNothing);
    FPluginComponent* component = addComponent(module.get(), pcFixtureInfo(FixtureIds::kFull, 0));
    component->setAvailable(false);

    EXPECT_EQ(component->createInstance(nullptr), nullptr);
    EXPECT_EQ(pcWrapperCalls, std::vector<std::string>{"nothing"});
    EXPECT_FALSE(component->isAvailable());
    EXPECT_EQ(log.count(FixtureIds::kEventCreate, "fixture_full"), 1);
    EXPECT_EQ(log.count(FixtureIds::kEventDestroy, "fixture_full"), 1);
    EXPECT_EQ(module->getUseCount(), 0);
    EXPECT_FALSE(module->isLoaded());
}

TEST_F(PluginComponentTest, FirstWrapperResultThatIsNotNullWins) {
    // In registration order: applies and makes nothing, does not apply, applies by
    // interface and makes the host, applies by category but is never reached.
    PcWrapperScope first("Fixture Service", pcWrapNothing);
    PcWrapperScope unrelated(Krelthorn::FUID{Krelthorn::IPluginFactory::iid}, pcWrapSecond);
    PcWrapperScope third(Krelthorn::FUID{Krelthorn::IPluginBase::iid}, pcWrapFirst);
    PcWrapperScope fourth("Fixture Service", pcWrapSecond);
    FPluginComponent* component = addComponent(module.get(), pcFixtureInfo(FixtureIds::kFull, 1));

    CmRef<CmObject> made(component->createInstance(nullptr));
    auto* host = dynamic_cast<PcHost*>(made.get());
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(host->maker, "first");
    EXPECT_EQ(pcWrapperCalls, (std::vector<std::string>{"nothing", "first"}));
    made.reset();
    EXPECT_FALSE(module->isLoaded());
}

TEST_F(PluginComponentTest, InterfaceWrapperDoesNotApplyByAnEmptyCategory) {
    PcWrapperScope byInterface(Krelthorn::FUID{Krelthorn::IPluginBase::iid}, pcWrapNothing);
    PClassInfo2 info = pcFixtureInfo(FixtureIds::kFull, 0);
    std::memset(info.category, 0, sizeof info.category);
    FPluginComponent* component = addComponent(module.get(), info);

    CmRef<CmObject> made(component->createInstance(nullptr));
    ASSERT_TRUE(made);
    EXPECT_TRUE(made->isA("CmDelegatingUnknown"));
    EXPECT_TRUE(pcWrapperCalls.empty());
}

// ---- object extensions ----------------------------------------------------------------------

std::vector<std::string> pcExtensionCalls;

CmObject* pcExtendBase(CmObject* object, CmObject* argument) {
    pcExtensionCalls.push_back("base");
    return new PcHost(object, nullptr, argument ? "base with argument" : "base");
}
CmObject* pcExtendExact(CmObject* object, CmObject*) {
    pcExtensionCalls.push_back("exact");
    return new PcHost(object, nullptr, "exact");
}

TEST(ObjectExtension, ExactClassBeatsBaseClassForIndexZero) {
    pcExtensionCalls.clear();
    FComponentRegistry registry("Object Extension Tests");
    registry.registerObjectExtension("CmContainer", "Inspector View", "Container Inspector",
                                     pcExtendBase);
    registry.registerObjectExtension("CmLinkedList", "Inspector View", "List Inspector",
                                     pcExtendExact);
    registry.registerObjectExtension("CmLinkedList", "Setup", "List Setup", pcExtendBase);

    CmRef<CmLinkedList> list(new CmLinkedList);
    CmRef<CmArray> array(new CmArray);
    CmRef<CmObject> argument(new CmObject);

    CmRef<CmObject> forList(
        registry.createObjectExtension(list.get(), argument.get(), "Inspector View", 0));
    ASSERT_TRUE(forList);
    EXPECT_EQ(static_cast<PcHost*>(forList.get())->maker, "exact");

    // Only the base class's extension serves an array.
    CmRef<CmObject> forArray(
        registry.createObjectExtension(array.get(), argument.get(), "Inspector View", 0));
    ASSERT_TRUE(forArray);
    EXPECT_EQ(static_cast<PcHost*>(forArray.get())->maker, "base with argument");

    EXPECT_EQ(registry.createObjectExtension(list.get(), nullptr, "Editor Window", 0), nullptr);
    EXPECT_EQ(pcExtensionCalls, (std::vector<std::string>{"exact", "base"}));

    EXPECT_EQ(registry.countObjectExtensions(list.get(), "Inspector View"), 2);
    EXPECT_EQ(registry.countObjectExtensions(array.get(), "Inspector View"), 1);
    EXPECT_EQ(registry.countObjectExtensions(array.get(), "Setup"), 0);
    EXPECT_STREQ(registry.getObjectExtensionTitle(list.get(), "Inspector View", 0),
                 "Container Inspector");
    EXPECT_STREQ(registry.getObjectExtensionTitle(list.get(), "Inspector View", 1),
                 "List Inspector");
    EXPECT_EQ(registry.getObjectExtensionTitle(list.get(), "Inspector View", 2), nullptr);
}

TEST(ObjectExtension, ViewComponentRecordMakesAnEmptyOne) {
    CmRef<CmObject> made(createObjectByName("FViewComponent"));
    auto* view = dynamic_cast<FViewComponent*>(made.get());
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->getTitle().length(), 0);
    EXPECT_EQ(view->getObjectClass().length(), 0);
    EXPECT_EQ(view->getKind().length(), 0);
    EXPECT_EQ(view->getCreate(), nullptr);
    EXPECT_TRUE(view->isA("CmObject"));
}

TEST(PluginWrapper, CloneCopiesNameInterfaceAndFunction) {
    const Krelthorn::FUID interfaceId(Krelthorn::IPluginBase::iid);
    CmRef<FPluginWrapper> byInterface(new FPluginWrapper(interfaceId, pcWrapFirst));
    CmRef<CmObject> copy(byInterface->clone());
    auto* clone = dynamic_cast<FPluginWrapper*>(copy.get());
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->getInterfaceId(), interfaceId);
    EXPECT_EQ(clone->getName().length(), 0);
    EXPECT_EQ(clone->getCreate(), &pcWrapFirst);
    EXPECT_TRUE(clone->isA("FPluginWrapper"));

    CmRef<FPluginWrapper> byCategory(new FPluginWrapper("Remote Devices", pcWrapNothing));
    EXPECT_STREQ(byCategory->getName().getText(), "Remote Devices");
    EXPECT_FALSE(byCategory->getInterfaceId().isValid());
    // A category wrapper never applies by interface, whatever the object answers.
    CmRef<CmObject> object(new CmObject);
    EXPECT_FALSE(byCategory->answersInterface(object.get()));
}

}  // namespace
