#pragma once
// FComponentRegistry: the program-wide directory of component classes. Code finds and
// creates components through it by category and class name, by position within a
// category, by class identifier, or by an object whose class decides which component
// applies. Built-in classes are registered by module initialisers; plug-in classes come
// from the modules found by the scanner it derives from (the "Components" folder beside
// the program, the maker's shared-components folder, the plug-in folders), with their
// class information cached in the defaults pool so that unchanged libraries are not
// loaded at start-up.
//
// It also holds the object extensions (FViewComponent) and, program-wide, the plug-in
// wrappers (FPluginWrapper).
//
// The program's registry is getInstance(): made on first use, so that module
// initialisers may register from any static initialiser, and destroyed at exit. Tests
// make registries of their own.
//
// Threading: no lock. Filled during static initialisation and start-up, used from the
// UI thread afterwards; plug-ins call its interface from the thread the host called
// them on.

#include <cstdint>
#include <vector>

#include "frame/source/base/cmlinkedlist.h"
#include "frame/source/base/cmobject.h"
#include "frame/source/base/fcomponentdescription.h"
#include "frame/source/base/fmodulescanner.h"
#include "frame/source/base/fpluginwrapper.h"
#include "frame/source/base/fstring.h"
#include "frame/source/base/ftypes.h"
#include "frame/source/base/icomponentregistry.h"
#include "frame/source/base/ipluginbase.h"

class FDefaults;
class FModule;
class FPluginComponent;
class UMenu;
class UStringListValue;

// Told about every plug-in class the registry registers from a module: from the cache
// (classRestored) or from the loaded library (classStored). The section is the module's
// cache section, so a listener may keep data of its own beside the registry's.
class IClassInfoListener {
public:
    virtual void classRestored(FModule* module, const Krelthorn::PClassInfo2& info,
                               Krelthorn::int32 classIndex, FDefaults& section) = 0;
    virtual void classStored(FModule* module, const Krelthorn::PClassInfo2& info,
                             Krelthorn::int32 classIndex, FDefaults& section) = 0;

protected:
    ~IClassInfoListener() = default;
};

class FComponentRegistry : public FModuleScanner, public Krelthorn::IComponentRegistry {
public:
    using CreateFunction = FComponentDescription::CreateFunction;

    // The program's registry, collection name "Components".
    static FComponentRegistry& getInstance();

    // The availability section of a category: "Components\Category %s\Available".
    static constexpr const char* kAvailabilityFormat = "Components\\Category %s\\Available";
    // The most classes a cache section may announce.
    static constexpr Krelthorn::int32 kMaxCachedClasses = 10000;
    // The key (local machine) whose "Path" text names the shared-components folder.
    static constexpr const char* kSharedComponentsKey = "Software\\Krelthorn\\Shared Components";

    explicit FComponentRegistry(const char* name = "Components");
    FComponentRegistry(const FComponentRegistry&) = delete;
    FComponentRegistry& operator=(const FComponentRegistry&) = delete;
    // Releases the descriptions and the extensions, then the scanner its modules.
    ~FComponentRegistry() override;

    // --- registration ---
    // A new description with these values, added (availability read from the settings,
    // sorted insertion). `classId` may be null. True.
    bool registerClass(const char* category, const char* className, Krelthorn::int32 flags,
                       CreateFunction create, const Krelthorn::TUID classId = nullptr);
    // Adds a description, taking over the caller's reference.
    bool addDescription(FComponentDescription* description);
    // Not owned; kept in registration order. Removing one not listed does nothing.
    void addClassInfoListener(IClassInfoListener* listener);
    void removeClassInfoListener(IClassInfoListener* listener);

    // --- look-up (within the run of one category, default comparison) ---
    // Scans the registry's own folder first, once.
    Krelthorn::int32 countCategory(const char* category);
    // Null when out of range.
    const char* getClassNameAt(const char* category, Krelthorn::int32 index) const;
    // 1 when out of range.
    Krelthorn::int32 getFlagsAt(const char* category, Krelthorn::int32 index) const;
    FComponentDescription* findDescriptionAt(const char* category, Krelthorn::int32 index) const;
    // Class name compared without case.
    FComponentDescription* findDescription(const char* category, const char* className) const;
    // Whole list.
    FComponentDescription* findDescriptionByClassId(const Krelthorn::TUID classId) const;
    FComponentDescription* findDescriptionByIndex(const char* category,
                                                  Krelthorn::int32 number) const;
    // The description for the object's exact class, else the first of the category
    // whose class name the object answers with isA.
    FComponentDescription* findDescriptionForObject(const CmObject* object,
                                                    const char* category) const;
    bool isAvailableByClassId(const Krelthorn::TUID classId) const;
    const char* getClassNameByClassId(const Krelthorn::TUID classId) const;

    // --- choices: one reference for the caller, or null when the category is empty ---
    // A menu with one item per class of the category, in order: the class name as title,
    // the position in the category as tag, the target (not owned), and the class
    // identifier's 32 digits as the item's name (none for a class without identifier).
    [[nodiscard]] UMenu* makeClassMenu(const char* category, CmObject* target) const;
    // A list value holding the class names of the category, in order.
    [[nodiscard]] UStringListValue* makeClassNameValue(const char* category) const;

    // --- creation: one reference for the caller, or null ---
    [[nodiscard]] CmObject* createInstance(CmObject* context, const char* category,
                                           const char* className);
    [[nodiscard]] CmObject* createInstanceAt(CmObject* context, const char* category,
                                             Krelthorn::int32 index);
    [[nodiscard]] CmObject* createInstanceByClassId(CmObject* context,
                                                    const Krelthorn::TUID classId);
    [[nodiscard]] CmObject* createInstanceForObject(CmObject* object, const char* category);
    // Only for a plug-in component (FPluginComponent::createPluginInstance).
    [[nodiscard]] Krelthorn::FUnknown* createPluginInstanceByClassId(const Krelthorn::TUID classId,
                                                                     bool wrapped);
    // As the three above, then kept only when the object isA `kindName`.
    [[nodiscard]] CmObject* createInstanceOfKind(const char* kindName, CmObject* context,
                                                 const char* category, const char* className);
    [[nodiscard]] CmObject* createInstanceOfKindAt(const char* kindName, CmObject* context,
                                                   const char* category, Krelthorn::int32 index);
    [[nodiscard]] CmObject* createInstanceOfKindByClassId(const char* kindName, CmObject* context,
                                                          const Krelthorn::TUID classId);

    // --- modules and settings ---
    // Scans the maker's shared-components folder (see the .cpp for where it lies);
    // the number of modules added.
    Krelthorn::int32 scanSharedComponents();
    // The folder scanSharedComponents computes when the settings name none.
    static Krelthorn::String defaultSharedComponentsFolder();
    // Writes 1 or 0 for every class of the category into its availability section.
    void saveAvailability(const char* category);
    // Whether a module path failed to load in this run (it is not tried again).
    bool hasFailed(const FPath& modulePath) const;

    // --- FModuleScanner: createModule, restoreModuleInfo, storeModuleInfo ---
    [[nodiscard]] CmObject* createItem(const FPath& path) override;
    bool restoreItem(FDefaults& section, CmObject* item) override;
    bool storeItem(FDefaults& section, CmObject* item) override;
    const FPath* getItemPath(const CmObject* item) const override;
    bool getItemName(const CmObject* item, Krelthorn::String& name) const override;

    // --- plug-in wrappers (program-wide) ---
    static void registerPluginWrapper(const char* category, FPluginWrapper::CreateFunction create);
    static void registerPluginWrapperForInterface(const Krelthorn::TUID interfaceId,
                                                  FPluginWrapper::CreateFunction create);
    // The first wrapper chosen by an interface the object answers makes the host object
    // from a temporary CmDelegatingUnknown; null when none applies.
    [[nodiscard]] static CmObject* createWrappedPlugin(Krelthorn::FUnknown* object);
    // The wrappers in registration order (FPluginWrapper elements, owning).
    static CmLinkedList& getPluginWrappers();

    // --- object extensions ---
    void registerObjectExtension(const char* objectClass, const char* kind, const char* title,
                                 FViewComponent::CreateFunction create);
    [[nodiscard]] CmObject* createObjectExtension(CmObject* object, CmObject* argument,
                                                  const char* kind, Krelthorn::int32 index);
    Krelthorn::int32 countObjectExtensions(const CmObject* object, const char* kind) const;
    const char* getObjectExtensionTitle(const CmObject* object, const char* kind,
                                        Krelthorn::int32 index) const;
    const CmLinkedList& getExtensions() const noexcept { return *extensions; }

    const CmLinkedList& getDescriptions() const noexcept { return *descriptions; }

    // --- Krelthorn::IComponentRegistry ---
    Krelthorn::tresult queryInterface(const Krelthorn::TUID iid, void** obj) override;
    // The registry is not counted: both answer 1.
    Krelthorn::uint32 addRef() override { return 1; }
    Krelthorn::uint32 release() override { return 1; }
    Krelthorn::int32 countClasses(const char* category) override;
    const char* getClassName(const char* category, Krelthorn::int32 index) override;
    Krelthorn::FUnknown* createPluginInstance(const char* category, const char* className) override;
    Krelthorn::tresult releasePluginInstance(Krelthorn::FUnknown* object) override;
    Krelthorn::tresult registerFactoryClasses(Krelthorn::IPluginFactory* factory,
                                              Krelthorn::FUnknown* locationProvider) override;

private:
    // Reads one cached class; false when a required entry is missing or unparsable.
    bool readCachedClass(const FDefaults& section, Krelthorn::int32 classIndex,
                         Krelthorn::PClassInfo2& info) const;
    // Fetches class `classIndex` of a factory into a zeroed record.
    static bool fetchClassInfo(Krelthorn::IPluginFactory* factory,
                               Krelthorn::IPluginFactory2* factory2, Krelthorn::int32 classIndex,
                               Krelthorn::PClassInfo2& info);
    // Makes and adds the plug-in component of one class; the component, no reference.
    FPluginComponent* addPluginClass(FModule* module, const Krelthorn::PClassInfo2& info,
                                     const char* pathText, const char* locationText);
    void addFailed(const FPath& modulePath);
    // The run of descriptions of a category, in order.
    template <typename Visit>
    void forCategory(const char* category, Visit&& visit) const;

    CmRef<CmLinkedList> descriptions;
    CmRef<CmLinkedList> extensions;
    std::vector<IClassInfoListener*> listeners;
    // Paths of modules that could not be loaded in this run; made on first failure.
    CmRef<CmLinkedList> failedModules;
};
