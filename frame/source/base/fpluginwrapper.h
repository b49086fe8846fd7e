#pragma once
// FPluginWrapper: a create function that turns an object made by a plug-in library into a
// host object, chosen by category or by an interface the object answers.
// FViewComponent: an object extension, a create function that makes something (an
// inspector view, a set-up dialog, an editor window) for an object of a given class,
// chosen by the object's class and a kind name.
//
// Both are plain records: the component registry keeps the program-wide lists and walks
// them. Threading: registered during start-up, used from the UI thread only.

#include "frame/source/base/cmobject.h"
#include "frame/source/base/fstring.h"
#include "frame/source/base/fuid.h"

class FPluginComponent;

// The class tests answer "FPluginWrapper"; there is no class record of its own.
class FPluginWrapper : public CmObject {
public:
    // Takes the object to wrap and the component it comes from (null when there is
    // none); returns a new host object or null. It adds whatever reference it keeps to
    // `object`.
    using CreateFunction = CmObject* (*)(Krelthorn::FUnknown* object, FPluginComponent* component);

    FPluginWrapper() noexcept = default;
    // Chosen by category (a non-empty name).
    FPluginWrapper(const char* category, CreateFunction function);
    // Chosen by interface; the name stays empty.
    FPluginWrapper(const Krelthorn::FUID& interfaceId, CreateFunction function);
    FPluginWrapper(const FPluginWrapper& other) = default;
    ~FPluginWrapper() override = default;

    bool isTypeOf(const char* name) const override { return cmNameEquals(name, "FPluginWrapper"); }
    const char* getClassName() const override { return "FPluginWrapper"; }
    bool isA(const char* name) const override {
        return cmNameEquals(name, "FPluginWrapper") || CmObject::isA(name);
    }
    CmObject* clone() const override { return new FPluginWrapper(*this); }

    const Krelthorn::String& getName() const noexcept { return name; }
    const Krelthorn::FUID& getInterfaceId() const noexcept { return interfaceId; }
    CreateFunction getCreate() const noexcept { return create; }

    // True when the wrapper is chosen by interface and `object` answers it; the reference
    // the question adds is given back at once.
    bool answersInterface(Krelthorn::FUnknown* object) const;

    Krelthorn::String name;
    Krelthorn::FUID interfaceId;
    CreateFunction create = nullptr;
};

class FViewComponent : public CmObject {
    CM_DECLARE_CLASS(FViewComponent, CmObject)
public:
    // Takes the object and one argument object; returns the new object or null.
    using CreateFunction = CmObject* (*)(CmObject* object, CmObject* argument);

    FViewComponent() noexcept = default;
    FViewComponent(const char* objectClass, const char* kind, const char* title,
                   CreateFunction function);
    FViewComponent(const FViewComponent& other) = default;
    ~FViewComponent() override = default;

    const Krelthorn::String& getTitle() const noexcept { return title; }
    const Krelthorn::String& getObjectClass() const noexcept { return objectClass; }
    const Krelthorn::String& getKind() const noexcept { return kind; }
    CreateFunction getCreate() const noexcept { return create; }

    // `kind` equals this one's kind (default comparison) and the object's own class is
    // exactly `objectClass`.
    bool matchesExactly(const CmObject* object, const char* wantedKind) const;
    // `kind` equals this one's kind and the object is an `objectClass` or derives from it.
    bool matchesKindOf(const CmObject* object, const char* wantedKind) const;

    Krelthorn::String title;
    Krelthorn::String objectClass;
    Krelthorn::String kind;
    CreateFunction create = nullptr;
};
