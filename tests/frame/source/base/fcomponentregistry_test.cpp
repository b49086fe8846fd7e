#include "frame/source/base/fcomponentregistry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/source/base/fcompressionengine.h"
#include "frame/source/base/fhostclasses.h"
#include "frame/source/base/pzlibengine.h"
#include "frame/source/collect/cmdelegatingunknown.h"
#include "frame/source/graphed/fdefaultpool.h"
#include "frame/source/graphed/fdefaults.h"
#include "frame/source/storage/fnpath.h"
#include "platform/files/diskpath.h"
#include "tests/support/nativefolderpath.h"
#include "tests/support/tempfolder.h"

namespace {

using Krelthorn::FUID;

// What the create functions of the built-in test classes saw.
struct RegistryCreateLog {
    CmObject* context = nullptr;
    FComponentDescription* description = nullptr;
    int calls = 0;
};
RegistryCreateLog registryCreateLog;

CmObject* registryMakeObject(CmObject* context, FComponentDescription* description) {
    registryCreateLog.context = context;
    registryCreateLog.description = description;
    ++registryCreateLog.calls;
    return new CmObject;
}

CmObject* registryMakeNothing(CmObject*, FComponentDescription*) {
    ++registryCreateLog.calls;
    return nullptr;
}

CmObject* registryMakePath(CmObject*, FComponentDescription*) { return new FNPath; }

// A private registry over a temporary program folder and a private settings pool.
class FComponentRegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(root.path().empty());
        registryCreateLog = RegistryCreateLog();
        registry.setProgramFolder(&programFolder);
        registry.setDefaultPool(pool.get());
    }

    TestSupport::TempFolder root{"fcomponentregistry"};
    FNPath programFolder = nativeFolderPath(root.path());
    CmRef<FDefaultPool> pool{new FDefaultPool};
    FComponentRegistry registry;
};

TEST_F(FComponentRegistryTest, CategoryRunIsOrderedByClassName) {
    registry.registerClass("Middle", "B", 3, registryMakeObject);
    registry.registerClass("Middle", "A", 4, registryMakeObject);
    registry.registerClass("Early", "X", 5, registryMakeObject);
    registry.registerClass("Late", "Y", 6, registryMakeObject);

    EXPECT_STREQ(registry.getClassNameAt("Middle", 0), "A");
    EXPECT_STREQ(registry.getClassNameAt("Middle", 1), "B");
    EXPECT_EQ(registry.getClassNameAt("Middle", 2), nullptr);
    EXPECT_EQ(registry.getClassNameAt("Middle", -1), nullptr);
    EXPECT_EQ(registry.countCategory("Middle"), 2);
    EXPECT_EQ(registry.countCategory("Early"), 1);
    EXPECT_EQ(registry.countCategory("Nothing"), 0);
    EXPECT_EQ(registry.getFlagsAt("Middle", 0), 4);
    EXPECT_EQ(registry.getFlagsAt("Middle", 2), 1);
    EXPECT_EQ(registry.getFlagsAt("Nothing", 0), 1);
    EXPECT_STREQ(registry.findDescriptionAt("Late", 0)->getClassNameText(), "Y");
    EXPECT_EQ(registry.findDescriptionAt("Late", 1), nullptr);
}

TEST_F(FComponentRegistryTest, ClassNamesMatchWithoutCaseCategoriesWithCase) {
    registry.registerClass("EventController", "MMarkerTrackEvent", 1, registryMakeObject);
    struct Row {
        const char* category;
        const char* className;
        bool found;
    };
    const Row rows[] = {
        {"EventController", "MMarkerTrackEvent", true},
        {"EventController", "mmarkertrackevent", true},
        {"EventController", "MMARKERTRACKEVENT", true},
        {"eventcontroller", "MMarkerTrackEvent", false},
        {"EventController", "MMarkerTrack", false},
        {"EventController", nullptr, false},
        {nullptr, "MMarkerTrackEvent", false},
    };
    for (const Row& row : rows) {
        FComponentDescription* found = registry.findDescription(row.category, row.className);
        EXPECT_EQ(found != nullptr, row.found) << (row.category ? row.category : "(null)") << " / "
                                               << (row.className ? row.className : "(null)");
        CmRef<CmObject> made(registry.createInstance(nullptr, row.category, row.className));
        EXPECT_EQ(made.get() != nullptr, row.found);
    }
}

TEST_F(FComponentRegistryTest, AvailabilityComesFromTheSettings) {
    FDefaults* section = pool->getSection("Components\\Category Tools\\Available", 0, true);
    section->setInt("Off", 0);
    section->setInt("On", 5);
    registry.registerClass("Tools", "Off", 1, registryMakeObject);
    registry.registerClass("Tools", "On", 1, registryMakeObject);
    registry.registerClass("Tools", "Plain", 1, registryMakeObject);
    // Another category's section of the same class name does not count.
    registry.registerClass("Other", "Off", 1, registryMakeObject);

    EXPECT_FALSE(registry.findDescription("Tools", "Off")->isAvailable());
    EXPECT_TRUE(registry.findDescription("Tools", "On")->isAvailable());
    EXPECT_TRUE(registry.findDescription("Tools", "Plain")->isAvailable());
    EXPECT_TRUE(registry.findDescription("Other", "Off")->isAvailable());

    registry.findDescription("Tools", "Plain")->setAvailable(false);
    registry.saveAvailability("Tools");
    EXPECT_EQ(section->getInt("Off"), 0);
    EXPECT_EQ(section->getInt("On"), 1);
    Krelthorn::int32 plain = -1;
    ASSERT_TRUE(section->queryInt("Plain", plain));
    EXPECT_EQ(plain, 0);
    EXPECT_EQ(pool->getSection("Components\\Category Other\\Available", 0, false), nullptr);
}

TEST_F(FComponentRegistryTest, MostExactClassWinsAnObjectLookup) {
    CmRef<FNPath> object(new FNPath);
    // FNPath derives from FPath, which derives from CmObject.
    registry.registerClass("EventController", "FPath", 1, registryMakeObject);
    registry.registerClass("EventController", "FNPath", 1, registryMakeObject);
    registry.registerClass("EventController", "CmObject", 1, registryMakeObject);
    EXPECT_STREQ(
        registry.findDescriptionForObject(object.get(), "EventController")->getClassNameText(),
        "FNPath");

    // Without the exact class the first base class in the category's order wins, not
    // the nearest one.
    registry.registerClass("Bases", "FPath", 1, registryMakeObject);
    registry.registerClass("Bases", "CmObject", 1, registryMakeObject);
    registry.registerClass("Bases", "FFileType", 1, registryMakeObject);
    EXPECT_STREQ(registry.findDescriptionForObject(object.get(), "Bases")->getClassNameText(),
                 "CmObject");
    registry.registerClass("OnlyPath", "FPath", 1, registryMakeObject);
    EXPECT_STREQ(registry.findDescriptionForObject(object.get(), "OnlyPath")->getClassNameText(),
                 "FPath");
    registry.registerClass("Unrelated", "FFileType", 1, registryMakeObject);
    EXPECT_EQ(registry.findDescriptionForObject(object.get(), "Unrelated"), nullptr);
    EXPECT_EQ(registry.findDescriptionForObject(nullptr, "EventController"), nullptr);

    // The object is the context of what is made for it.
    CmRef<CmObject> made(registry.createInstanceForObject(object.get(), "EventController"));
    ASSERT_TRUE(made);
    EXPECT_EQ(registryCreateLog.context, object.get());
    EXPECT_STREQ(registryCreateLog.description->getClassNameText(), "FNPath");
}

TEST_F(FComponentRegistryTest, CreatingMakesAvailableButNullChangesNothing) {
    pool->getSection("Components\\Category Tools\\Available", 0, true)->setInt("Maker", 0);
    pool->getSection("Components\\Category Tools\\Available", 0, true)->setInt("Failer", 0);
    registry.registerClass("Tools", "Maker", 1, registryMakeObject);
    registry.registerClass("Tools", "Failer", 1, registryMakeNothing);
    registry.registerClass("Tools", "Empty", 1, nullptr);
    FComponentDescription* maker = registry.findDescription("Tools", "Maker");
    FComponentDescription* failer = registry.findDescription("Tools", "Failer");
    ASSERT_FALSE(maker->isAvailable());

    CmObject context;
    CmRef<CmObject> made(registry.createInstance(&context, "Tools", "Maker"));
    ASSERT_TRUE(made);
    EXPECT_EQ(made->getRefCount(), 1);
    EXPECT_EQ(registryCreateLog.context, &context);
    EXPECT_EQ(registryCreateLog.description, maker);
    EXPECT_TRUE(maker->isAvailable());

    EXPECT_EQ(registry.createInstance(nullptr, "Tools", "Failer"), nullptr);
    EXPECT_FALSE(failer->isAvailable());
    EXPECT_EQ(registry.createInstance(nullptr, "Tools", "Empty"), nullptr);
    EXPECT_EQ(registry.createInstanceAt(nullptr, "Tools", 7), nullptr);
}

TEST_F(FComponentRegistryTest, CreateOfKindKeepsOnlyThatKind) {
    const FUID pathId(0x11, 0x22, 0x33, 0x44);
    registry.registerClass("Kinds", "Path", 1, registryMakePath, pathId.toTUID());
    struct Row {
        const char* kind;
        bool kept;
    };
    const Row rows[] = {{"FNPath", true},
                        {"FPath", true},
                        {"CmObject", true},
                        {"FFileType", false},
                        {nullptr, false}};
    for (const Row& row : rows) {
        const char* label = row.kind ? row.kind : "(null)";
        // A refused object is released again: the leak checker would report it.
        CmRef<CmObject> byName(registry.createInstanceOfKind(row.kind, nullptr, "Kinds", "path"));
        CmRef<CmObject> byIndex(registry.createInstanceOfKindAt(row.kind, nullptr, "Kinds", 0));
        CmRef<CmObject> byId(
            registry.createInstanceOfKindByClassId(row.kind, nullptr, pathId.toTUID()));
        EXPECT_EQ(byName.get() != nullptr, row.kept) << label;
        EXPECT_EQ(byIndex.get() != nullptr, row.kept) << label;
        EXPECT_EQ(byId.get() != nullptr, row.kept) << label;
    }
}

TEST_F(FComponentRegistryTest, ClassIdLookUps) {
    const FUID first(0xA1, 0xB2, 0xC3, 0xD4);
    const FUID second(0xA1, 0xB2, 0xC3, 0xD5);
    registry.registerClass("Ids", "First", 1, registryMakeObject, first.toTUID());
    registry.registerClass("Ids", "Second", 1, registryMakeObject, second.toTUID());
    registry.registerClass("Ids", "NoId", 1, registryMakeObject);

    EXPECT_STREQ(registry.getClassNameByClassId(first.toTUID()), "First");
    EXPECT_EQ(registry.findDescriptionByClassId(second.toTUID()),
              registry.findDescription("Ids", "Second"));
    EXPECT_TRUE(registry.isAvailableByClassId(first.toTUID()));
    registry.findDescription("Ids", "Second")->setAvailable(false);
    EXPECT_FALSE(registry.isAvailableByClassId(second.toTUID()));
    CmRef<CmObject> made(registry.createInstanceByClassId(nullptr, second.toTUID()));
    EXPECT_TRUE(made);

    // Unknown, all-zero and null identifiers name nothing, though "NoId" has no id.
    const FUID unknown(1, 2, 3, 4);
    const FUID none;
    for (const Krelthorn::TUID* id : {&unknown.toTUID(), &none.toTUID()}) {
        EXPECT_EQ(registry.findDescriptionByClassId(*id), nullptr);
        EXPECT_FALSE(registry.isAvailableByClassId(*id));
        EXPECT_EQ(registry.getClassNameByClassId(*id), nullptr);
        EXPECT_EQ(registry.createInstanceByClassId(nullptr, *id), nullptr);
    }
    EXPECT_EQ(registry.findDescriptionByClassId(nullptr), nullptr);
}

TEST_F(FComponentRegistryTest, IndexIsHandedOutOnceAndFound) {
    registry.registerClass("Numbered", "One", 1, registryMakeObject);
    registry.registerClass("Numbered", "Two", 1, registryMakeObject);
    FComponentDescription* one = registry.findDescription("Numbered", "One");
    FComponentDescription* two = registry.findDescription("Numbered", "Two");
    EXPECT_EQ(one->getIndexValue(), -1);
    const Krelthorn::int32 first = one->getIndex();
    EXPECT_GE(first, 1);
    EXPECT_EQ(one->getIndex(), first);
    const Krelthorn::int32 second = two->getIndex();
    EXPECT_GT(second, first);
    EXPECT_EQ(registry.findDescriptionByIndex("Numbered", second), two);
    EXPECT_EQ(registry.findDescriptionByIndex("Numbered", -1), nullptr);
    EXPECT_EQ(registry.findDescriptionByIndex("Other", first), nullptr);
}

TEST(FComponentDescriptionTest, CompareAndClone) {
    struct Row {
        const char* leftCategory;
        const char* leftName;
        const char* rightCategory;
        const char* rightName;
        std::int32_t order;
    };
    const Row rows[] = {
        {"A", "Z", "B", "A", -1}, {"B", "A", "A", "Z", 1}, {"A", "A", "A", "B", -1},
        {"A", "B", "A", "A", 1},  {"A", "A", "A", "A", 0},
    };
    for (const Row& row : rows) {
        CmRef<FComponentDescription> left(
            new FComponentDescription(row.leftCategory, row.leftName, 0, nullptr));
        CmRef<FComponentDescription> right(
            new FComponentDescription(row.rightCategory, row.rightName, 0, nullptr));
        EXPECT_EQ(left->compare(right.get()), row.order)
            << row.leftCategory << row.leftName << " vs " << row.rightCategory << row.rightName;
    }

    const FUID id(5, 6, 7, 8);
    CmRef<FComponentDescription> original(
        new FComponentDescription("Cat", "Name", 7, registryMakeObject, &id));
    original->setVersion("1.2");
    original->setLocation("Sub");
    original->setAvailable(false);
    const Krelthorn::int32 number = original->getIndex();
    CmRef<CmObject> copyObject(original->clone());
    ASSERT_TRUE(copyObject && copyObject->isA("FComponentDescription"));
    auto* copy = static_cast<FComponentDescription*>(copyObject.get());
    EXPECT_STREQ(copy->getCategory(), "Cat");
    EXPECT_STREQ(copy->getClassNameText(), "Name");
    EXPECT_EQ(copy->getFlags(), 7);
    EXPECT_EQ(copy->getClassId(), id);
    EXPECT_STREQ(copy->getVersion().getText(), "1.2");
    EXPECT_STREQ(copy->getLocation().getText(), "Sub");
    EXPECT_FALSE(copy->isAvailable());
    EXPECT_EQ(copy->getIndexValue(), number);
    EXPECT_EQ(copy->getCreateFunction(), &registryMakeObject);
    // The copy owns its texts.
    original->setClassName("Changed");
    EXPECT_STREQ(copy->getClassNameText(), "Name");
    EXPECT_TRUE(copy->isA("CmObject"));
    EXPECT_STREQ(copy->getClassName(), "FComponentDescription");
    EXPECT_STREQ(copy->getVendor(), original->getVendor());
    ASSERT_NE(copy->getPath(), nullptr);
    EXPECT_STREQ(copy->getFileName(), copy->getPath()->getName().getText());
}

// --- object extensions ---

struct RegistryExtensionLog {
    std::vector<std::string> made;
};
RegistryExtensionLog registryExtensionLog;

CmObject* registryMakeBaseView(CmObject*, CmObject*) {
    registryExtensionLog.made.push_back("base");
    return new CmObject;
}
CmObject* registryMakeExactView(CmObject*, CmObject*) {
    registryExtensionLog.made.push_back("exact");
    return new CmObject;
}
CmObject* registryMakeNoView(CmObject*, CmObject*) {
    registryExtensionLog.made.push_back("none");
    return nullptr;
}

TEST_F(FComponentRegistryTest, ExtensionForTheExactClassWins) {
    registryExtensionLog = RegistryExtensionLog();
    registry.registerObjectExtension("FPath", "Inspector View", "Base View", registryMakeBaseView);
    registry.registerObjectExtension("FNPath", "Inspector View", "Exact View",
                                     registryMakeExactView);
    registry.registerObjectExtension("FPath", "Setup", "Base Setup", registryMakeBaseView);
    registry.registerObjectExtension("FNPath", "Setup", "Setup View", registryMakeNoView);
    CmRef<FNPath> object(new FNPath);

    CmRef<CmObject> view(
        registry.createObjectExtension(object.get(), nullptr, "Inspector View", 0));
    ASSERT_TRUE(view);
    EXPECT_EQ(registryExtensionLog.made, std::vector<std::string>{"exact"});
    EXPECT_EQ(registry.countObjectExtensions(object.get(), "Inspector View"), 2);
    EXPECT_STREQ(registry.getObjectExtensionTitle(object.get(), "Inspector View", 0), "Base View");
    EXPECT_STREQ(registry.getObjectExtensionTitle(object.get(), "Inspector View", 1), "Exact View");
    EXPECT_EQ(registry.getObjectExtensionTitle(object.get(), "Inspector View", 2), nullptr);

    // A base-class object only gets the base extension; a plain object none.
    CmRef<FPath> base(new FPath);
    registryExtensionLog.made.clear();
    CmRef<CmObject> baseView(
        registry.createObjectExtension(base.get(), nullptr, "Inspector View", 0));
    EXPECT_TRUE(baseView);
    EXPECT_EQ(registryExtensionLog.made, std::vector<std::string>{"base"});
    CmRef<CmObject> plain(new CmObject);
    EXPECT_EQ(registry.countObjectExtensions(plain.get(), "Inspector View"), 0);
    EXPECT_EQ(registry.createObjectExtension(plain.get(), nullptr, "Inspector View", 0), nullptr);

    // An exact extension that makes nothing leaves the first one of a base class to try.
    registryExtensionLog.made.clear();
    CmRef<CmObject> setup(registry.createObjectExtension(object.get(), nullptr, "Setup", 0));
    EXPECT_TRUE(setup);
    EXPECT_EQ(registryExtensionLog.made, (std::vector<std::string>{"none", "base"}));
}

// --- plug-in wrappers ---

const Krelthorn::TUID registryWrapIid =
    KRELTHORN_UID(0x7A11C0DE, 0x0102A0B0, 0x5E5E5E5E, 0x01234567);
const Krelthorn::TUID registryOtherIid =
    KRELTHORN_UID(0x7A11C0DE, 0x0102A0B0, 0x5E5E5E5E, 0x0123456F);

// Answers the wrapper's interface with itself.
class RegistryWrappable : public CmObject {
public:
    Krelthorn::tresult queryInterface(const Krelthorn::TUID iid, void** obj) override {
        if (Krelthorn::uidEquals(iid, registryWrapIid)) {
            addRefCount();
            *obj = static_cast<Krelthorn::FUnknown*>(this);
            return Krelthorn::kResultOk;
        }
        return CmObject::queryInterface(iid, obj);
    }
};

Krelthorn::FUnknown* registryWrappedSeen = nullptr;
int registryWrapperCalls = 0;

CmObject* registryWrapByInterface(Krelthorn::FUnknown* object, FPluginComponent* component) {
    ++registryWrapperCalls;
    EXPECT_EQ(component, nullptr);
    auto* wrapper = dynamic_cast<CmDelegatingUnknown*>(object);
    registryWrappedSeen = wrapper ? wrapper->getInstance() : nullptr;
    return new CmObject;
}

CmObject* registryWrapNever(Krelthorn::FUnknown*, FPluginComponent*) {
    ADD_FAILURE() << "a wrapper of another interface or of a category was asked";
    return nullptr;
}

TEST(FComponentRegistryWrappers, WrappedPluginChosenByInterface) {
    static const bool registered = [] {
        FComponentRegistry::registerPluginWrapper("Registry Test Category", registryWrapNever);
        FComponentRegistry::registerPluginWrapperForInterface(registryOtherIid, registryWrapNever);
        FComponentRegistry::registerPluginWrapperForInterface(registryWrapIid,
                                                              registryWrapByInterface);
        return true;
    }();
    (void)registered;
    CmRef<RegistryWrappable> object(new RegistryWrappable);
    registryWrapperCalls = 0;
    CmRef<CmObject> host(FComponentRegistry::createWrappedPlugin(object.get()));
    ASSERT_TRUE(host);
    EXPECT_EQ(registryWrapperCalls, 1);
    EXPECT_EQ(registryWrappedSeen, static_cast<Krelthorn::FUnknown*>(object.get()));
    // The temporary wrapper and the interface question gave back what they took.
    EXPECT_EQ(object->getRefCount(), 1);

    CmRef<CmObject> plain(new CmObject);
    EXPECT_EQ(FComponentRegistry::createWrappedPlugin(plain.get()), nullptr);
    EXPECT_EQ(FComponentRegistry::createWrappedPlugin(nullptr), nullptr);
    EXPECT_EQ(plain->getRefCount(), 1);
}

// --- the plug-in interface ---

TEST_F(FComponentRegistryTest, InterfaceAnswersItsIdentifiers) {
    struct Row {
        const Krelthorn::TUID* iid;
        Krelthorn::tresult result;
    };
    const FUID other(9, 9, 9, 9);
    const Row rows[] = {{&Krelthorn::IComponentRegistry::iid, Krelthorn::kResultOk},
                        {&Krelthorn::FUnknown::iid, Krelthorn::kResultOk},
                        {&other.toTUID(), Krelthorn::kNoInterface}};
    for (const Row& row : rows) {
        void* answer = reinterpret_cast<void*>(1);
        EXPECT_EQ(registry.queryInterface(*row.iid, &answer), row.result);
        EXPECT_EQ(answer, row.result == Krelthorn::kResultOk
                              ? static_cast<Krelthorn::IComponentRegistry*>(&registry)
                              : nullptr);
    }
    Krelthorn::IComponentRegistry& face = registry;
    EXPECT_EQ(face.addRef(), 1u);
    EXPECT_EQ(face.release(), 1u);

    registry.registerClass("Face", "Only", 1, registryMakeObject);
    EXPECT_EQ(face.countClasses("Face"), 1);
    EXPECT_STREQ(face.getClassName("Face", 0), "Only");
    EXPECT_EQ(face.getClassName("Face", 1), nullptr);
    // A built-in class is no plug-in: nothing is made through the interface.
    EXPECT_EQ(face.createPluginInstance("Face", "Only"), nullptr);
    EXPECT_EQ(registryCreateLog.calls, 0);
}

TEST_F(FComponentRegistryTest, ReleasingAForeignObjectDropsOneReference) {
    CmRef<CmObject> object(new CmObject);
    object->addRefCount();
    EXPECT_EQ(registry.releasePluginInstance(object.get()), Krelthorn::kResultOk);
    EXPECT_EQ(object->getRefCount(), 1);
    EXPECT_EQ(registry.releasePluginInstance(nullptr), Krelthorn::kInvalidArgument);
}

TEST_F(FComponentRegistryTest, FactoryOfNoModuleIsRefused) {
    // Any factory pointer the registry does not know; it is never called.
    class NoFactory : public Krelthorn::IPluginFactory2 {
    public:
        Krelthorn::tresult queryInterface(const Krelthorn::TUID, void**) override {
            ADD_FAILURE();
            return Krelthorn::kNoInterface;
        }
        Krelthorn::uint32 addRef() override { return 1; }
        Krelthorn::uint32 release() override { return 1; }
        Krelthorn::tresult getFactoryInfo(Krelthorn::PFactoryInfo*) override { return 0; }
        Krelthorn::int32 countClasses() override { return 1; }
        Krelthorn::tresult getClassInfo(Krelthorn::int32, Krelthorn::PClassInfo*) override {
            return 0;
        }
        Krelthorn::tresult createInstance(const char*, const char*, void**) override { return 1; }
        Krelthorn::tresult getClassInfo2(Krelthorn::int32, Krelthorn::PClassInfo2*) override {
            return 0;
        }
    } factory;
    EXPECT_EQ(registry.registerFactoryClasses(&factory, nullptr), Krelthorn::kInvalidArgument);
    EXPECT_EQ(registry.registerFactoryClasses(nullptr, nullptr), Krelthorn::kInvalidArgument);
    EXPECT_EQ(registry.getDescriptions().getCount(), 0);
}

// --- the program's registry ---

TEST(FComponentRegistryProgram, ZlibEngineIsAComponent) {
    registerZlibEngine();
    registerZlibEngine();
    FComponentRegistry& program = FComponentRegistry::getInstance();
    EXPECT_EQ(&program, &FComponentRegistry::getInstance());
    EXPECT_STREQ(program.getName().getText(), "Components");
    FComponentDescription* zlib = program.findDescription("Compression Engine", "Zlib Compressor");
    ASSERT_NE(zlib, nullptr);
    EXPECT_EQ(zlib->getFlags(), 0x7FFFFFFF);
    EXPECT_EQ(zlib->getClassId(), FUID(PZlibEngine::cid));
    EXPECT_EQ(program.findDescriptionByClassId(PZlibEngine::cid), zlib);
    // Registered once however often it is asked.
    int zlibCount = 0;
    for (auto walker = program.getDescriptions().newIterator(); !walker->isDone();)
        if (static_cast<FComponentDescription*>(walker->next())->getClassId() ==
            FUID(PZlibEngine::cid))
            ++zlibCount;
    EXPECT_EQ(zlibCount, 1);
    CmRef<CmObject> engine(
        program.createInstanceOfKindByClassId("FCompressionEngine", nullptr, PZlibEngine::cid));
    ASSERT_TRUE(engine);
    EXPECT_EQ(static_cast<FCompressionEngine*>(engine.get())->getKind(),
              FCompressionEngine::kCompressingEngine);
}

TEST(FComponentRegistryProgram, InterfaceIsAHostClass) {
    runClassRegistrars();
    Krelthorn::FUnknown* face = createInstanceByUid(Krelthorn::IComponentRegistry::iid);
    ASSERT_NE(face, nullptr);
    // No reference was added: the registry is not counted.
    EXPECT_EQ(face,
              static_cast<Krelthorn::IComponentRegistry*>(&FComponentRegistry::getInstance()));
    void* asked = nullptr;
    ASSERT_EQ(face->queryInterface(Krelthorn::IComponentRegistry::iid, &asked),
              Krelthorn::kResultOk);
    auto* registry = static_cast<Krelthorn::IComponentRegistry*>(asked);
    EXPECT_EQ(registry->countClasses("No Such Category Anywhere"), 0);
}

}  // namespace
