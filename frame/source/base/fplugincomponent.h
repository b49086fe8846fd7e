#pragma once
// FPluginComponent: the description of one class of a plug-in library. It creates
// instances through the library's factory and keeps the library loaded while they live:
// a wrapped instance holds a use of the module through its CmDelegatingUnknown, a bare
// one is recorded in `instances` with one use of the module until the registry's
// releasePluginInstance gives it back.
//
// Threading: UI thread only, like the registry that owns it.

#include "frame/source/base/ctarray.h"
#include "frame/source/base/fcomponentdescription.h"
#include "frame/source/base/fstring.h"
#include "frame/source/base/funknown.h"
#include "frame/source/base/ipluginbase.h"

class FModule;
class FNPath;

// The class tests answer "FPluginComponent"; there is no class record of its own.
class FPluginComponent : public FComponentDescription {
public:
    // `module` is not owned (the registry's module list owns it). `pathText` (may be null
    // or empty) is a native path the registering library supplied for the class.
    FPluginComponent(FModule* module, const Krelthorn::PClassInfo2& info,
                     const char* pathText = nullptr);
    // Same module, its own reference to the same path override, and an EMPTY instance
    // list: the uses of the module belong to the component that made the instances, so
    // a copy never gives back a use it did not take.
    FPluginComponent(const FPluginComponent& other);
    FPluginComponent& operator=(const FPluginComponent&) = delete;
    ~FPluginComponent() override;

    bool isTypeOf(const char* name) const override {
        return cmNameEquals(name, "FPluginComponent");
    }
    const char* getClassName() const override { return "FPluginComponent"; }
    bool isA(const char* name) const override {
        return cmNameEquals(name, "FPluginComponent") || FComponentDescription::isA(name);
    }
    CmObject* clone() const override { return new FPluginComponent(*this); }

    const char* getVendor() const override;
    const char* getWebsite() const override;
    const char* getContact() const override;
    const char* getFileName() const override;
    const FPath* getPath() const override;
    // The context is not used. The instance comes wrapped in a CmDelegatingUnknown that
    // holds a use of the module, or as the host object a plug-in wrapper made of it.
    CmObject* createInstance(CmObject* context) override;

    // A new instance of the class (one reference for the caller), or null. Wrapped: a
    // new CmDelegatingUnknown around it that holds one use of the module. Otherwise the
    // bare interface pointer, recorded in `instances`, with one use of the module taken
    // here.
    Krelthorn::FUnknown* createPluginInstance(bool wrapped);

    // Removes `identity` (an instance's FUnknown pointer) from the instance list; true
    // when it was there. The caller gives the module's use back.
    bool removeInstance(Krelthorn::FUnknown* identity);
    bool containsInstance(Krelthorn::FUnknown* identity) const;
    Krelthorn::int32 countInstances() const noexcept { return instances.getCount(); }

    FModule* getModule() const noexcept { return module; }
    const FNPath* getPathOverride() const noexcept { return pathOverride; }
    const Krelthorn::String& getClassVendor() const noexcept { return classVendor; }

private:
    // Step 1 and 2 of both creations: the factory's new FUnknown of `classId` with one
    // reference, or null.
    Krelthorn::FUnknown* createFromFactory();

    FModule* module = nullptr;
    FNPath* pathOverride = nullptr;
    Krelthorn::String classVendor;
    CmTArray<Krelthorn::FUnknown*> instances{0, 10};
    // Bounded copies of the module's factory information texts handed out by the getters
    // (a record from a library need not be terminated).
    mutable Krelthorn::String vendorText;
    mutable Krelthorn::String websiteText;
    mutable Krelthorn::String contactText;
};
