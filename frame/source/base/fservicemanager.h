#pragma once
// The service manager: components of the service categories run as long-running
// services through their Krelthorn::IPluginBase interface. Start-up starts every
// available one; the user switches single services on and off; shut-down stops them all
// before the settings are saved.
//
// FServiceCategory names a category of service components and the context each of its
// services is initialised with. FServiceEntry is one running service.
//
// Threading: UI thread only; no lock. Services run their own threads as they see fit.

#include "frame/source/base/cmlinkedlist.h"
#include "frame/source/base/cmobject.h"
#include "frame/source/base/fstring.h"
#include "frame/source/base/fuid.h"
#include "frame/source/base/funknown.h"
#include "frame/source/base/ipluginbase.h"

class CmContainer;
class FComponentDescription;
class FComponentRegistry;

// The class tests answer "FServiceCategory"; there is no class record of its own.
class FServiceCategory : public CmObject {
public:
    // Holds a reference to `context` (may be null).
    FServiceCategory(const char* name, Krelthorn::FUnknown* context);
    FServiceCategory(const FServiceCategory& other);
    FServiceCategory& operator=(const FServiceCategory&) = delete;
    ~FServiceCategory() override;

    bool isTypeOf(const char* name) const override {
        return cmNameEquals(name, "FServiceCategory");
    }
    const char* getClassName() const override { return "FServiceCategory"; }
    bool isA(const char* name) const override {
        return cmNameEquals(name, "FServiceCategory") || CmObject::isA(name);
    }
    CmObject* clone() const override { return new FServiceCategory(*this); }

    const Krelthorn::String& getName() const noexcept { return name; }
    // Borrowed.
    Krelthorn::FUnknown* getContext() const noexcept { return context; }
    // Takes a reference of its own to the new context and gives the old one back.
    void setContext(Krelthorn::FUnknown* newContext);

private:
    Krelthorn::String name;
    Krelthorn::FUnknown* context = nullptr;
};

// One running service. It holds one reference to the service interface and one to the
// instance the component made; destroying it terminates the service (when the interface
// is still held) and releases both.
//
// The class tests answer "FServiceEntry"; there is no class record of its own. An entry
// cannot be copied: a copy would terminate the running service when it went away.
class FServiceEntry : public CmObject {
public:
    // Takes over the caller's references to `service` and `instance`.
    FServiceEntry(Krelthorn::IPluginBase* service, CmObject* instance,
                  const Krelthorn::FUID& classId) noexcept;
    FServiceEntry(const FServiceEntry&) = delete;
    FServiceEntry& operator=(const FServiceEntry&) = delete;
    ~FServiceEntry() override;

    bool isTypeOf(const char* name) const override { return cmNameEquals(name, "FServiceEntry"); }
    const char* getClassName() const override { return "FServiceEntry"; }
    bool isA(const char* name) const override {
        return cmNameEquals(name, "FServiceEntry") || CmObject::isA(name);
    }
    // Refused (null), see above.
    CmObject* clone() const override { return nullptr; }

    Krelthorn::IPluginBase* getService() const noexcept { return service; }
    CmObject* getInstance() const noexcept { return instance; }
    const Krelthorn::FUID& getClassId() const noexcept { return classId; }

    // Calls terminate; on success gives the interface back so that destroying the entry
    // does not terminate again. The terminate result (0 when there is no interface).
    Krelthorn::tresult terminateService();

private:
    Krelthorn::IPluginBase* service = nullptr;
    CmObject* instance = nullptr;
    Krelthorn::FUID classId;
};

// The class tests answer "FServiceManager"; there is no class record of its own.
class FServiceManager : public CmObject {
public:
    // The category every manager starts with.
    static constexpr const char* kDefaultCategory = "Service";

    // The program's manager, made on the first call and kept until exit; it works on the
    // program's component registry.
    static FServiceManager& getServiceManager();

    // A manager over `registry` (tests make their own), with the category "Service" and
    // the default context.
    explicit FServiceManager(FComponentRegistry& registry);
    // The categories are copied; running services are not (they belong to the manager
    // that started them), so the copy starts with none.
    FServiceManager(const FServiceManager& other);
    FServiceManager& operator=(const FServiceManager&) = delete;
    // Stops what still runs.
    ~FServiceManager() override;

    bool isTypeOf(const char* name) const override { return cmNameEquals(name, "FServiceManager"); }
    const char* getClassName() const override { return "FServiceManager"; }
    bool isA(const char* name) const override {
        return cmNameEquals(name, "FServiceManager") || CmObject::isA(name);
    }
    CmObject* clone() const override { return new FServiceManager(*this); }

    // A category of that name gets the context when one is given; otherwise a new
    // category is appended with the context, or the default context when none is given.
    void addServiceCategory(const char* name, Krelthorn::FUnknown* context = nullptr);
    // Appends every registered description of each category, category by category in
    // order, in registry order.
    void collectServiceComponents(CmContainer& list) const;
    // Starts every available service component; one that does not start is made
    // unavailable. The number started.
    Krelthorn::int32 startServices();
    // True when the service runs.
    bool startService(FComponentDescription* description, Krelthorn::FUnknown* context);
    // Starts the component with that identifier unless it runs already; true when started.
    bool loadService(const Krelthorn::TUID classId);
    // Stops the running service; false when none runs or its terminate fails (then it
    // keeps running).
    bool unloadService(const Krelthorn::TUID classId);
    // The running service's interface, without a new reference; null.
    Krelthorn::IPluginBase* getService(const Krelthorn::TUID classId) const;
    // Terminates and releases every running service. True.
    bool stopAllServices();
    // The registry's saveAvailability for the name of every category.
    void saveServiceAvailability();

    const CmLinkedList& getCategories() const noexcept { return categories; }
    const CmLinkedList& getServices() const noexcept { return services; }
    FServiceCategory* findCategory(const char* name) const;

private:
    FServiceEntry* findEntry(const Krelthorn::TUID classId) const;

    FComponentRegistry& registry;
    CmLinkedList categories;
    CmLinkedList services;
};
