#pragma once
// FComponentDescription: one component class the component registry knows: its
// category, the class name it is found by within the category, flags, an optional class
// identifier and the function that makes an instance. Built-in components carry a
// create function compiled into the program; plug-in components (FPluginComponent)
// derive from this class and create through their library's factory.
//
// The class tests answer "FComponentDescription"; there is no class record of its own
// (a description is never made by class name).
//
// Threading: UI thread only, like the registry that owns the descriptions. getIndex
// uses one program-wide counter without a lock.

#include <cstdint>

#include "frame/source/base/cmobject.h"
#include "frame/source/base/fstring.h"
#include "frame/source/base/ftypes.h"
#include "frame/source/base/fuid.h"

class FPath;

class FComponentDescription : public CmObject {
public:
    // Makes an instance for the context object given to createInstance; null when it
    // cannot. The result carries one reference for the caller.
    using CreateFunction = CmObject* (*)(CmObject* context, FComponentDescription* description);

    // The flags value of a class with any number of instances.
    static constexpr Krelthorn::int32 kManyInstances = 0x7FFFFFFF;

    // Empty texts, no create function, flags 0, no identifier, index -1, available.
    FComponentDescription() noexcept = default;
    // `classId` may be null (all zero).
    FComponentDescription(const char* category, const char* className, Krelthorn::int32 flags,
                          CreateFunction create, const Krelthorn::FUID* classId = nullptr);
    // Every field by value, index and available flag included.
    FComponentDescription(const FComponentDescription& other) = default;
    FComponentDescription& operator=(const FComponentDescription&) = delete;
    ~FComponentDescription() override = default;

    // --- class tests ---
    bool isTypeOf(const char* name) const override {
        return cmNameEquals(name, "FComponentDescription");
    }
    const char* getClassName() const override { return "FComponentDescription"; }
    bool isA(const char* name) const override {
        return cmNameEquals(name, "FComponentDescription") || CmObject::isA(name);
    }
    CmObject* clone() const override { return new FComponentDescription(*this); }
    // By category, then by class name, both with the default string comparison: -1, 0 or
    // 1. Any other object compares as the root object does.
    std::int32_t compare(const CmObject* other) const override;

    // --- description operations, in this order ---
    // The component's class name (CmObject::getClassName names the C++ class of the
    // description itself, so this one carries "Text"): empty text when none.
    virtual const char* getClassNameText() const;
    virtual void setClassName(const char* text);
    virtual const char* getCategory() const;
    virtual const Krelthorn::FUID& getClassId() const { return classId; }
    virtual Krelthorn::int32 getFlags() const { return flags; }
    // The maker's constants for built-ins; plug-in components answer their vendor's.
    virtual const char* getVendor() const;
    virtual const char* getWebsite() const;
    virtual const char* getContact() const;
    // The program file's name and full path for built-ins.
    virtual const char* getFileName() const;
    virtual const FPath* getPath() const;
    // Calls the create function with the context and this description; a result that is
    // not null makes the description available. Null without a create function.
    virtual CmObject* createInstance(CmObject* context);

    // A number from the program-wide counter, handed out on the first call (the first
    // number is 1) and kept afterwards.
    Krelthorn::int32 getIndex();

    // --- fields ---
    Krelthorn::uint32 getClassFlags() const noexcept { return classFlags; }
    void setClassFlags(Krelthorn::uint32 value) noexcept { classFlags = value; }
    const Krelthorn::String& getSubCategories() const noexcept { return subCategories; }
    void setSubCategories(const char* text) { subCategories.assignChars(text); }
    const Krelthorn::String& getVersion() const noexcept { return version; }
    void setVersion(const char* text) { version.assignChars(text); }
    const Krelthorn::String& getSdkVersion() const noexcept { return sdkVersion; }
    void setSdkVersion(const char* text) { sdkVersion.assignChars(text); }
    const Krelthorn::String& getLocation() const noexcept { return location; }
    void setLocation(const char* text) { location.assignChars(text); }
    CreateFunction getCreateFunction() const noexcept { return create; }
    void setCreateFunction(CreateFunction function) noexcept { create = function; }
    void setFlags(Krelthorn::int32 value) noexcept { flags = value; }
    void setCategory(const char* text) { category.assignChars(text); }
    void setClassId(const Krelthorn::FUID& id) noexcept { classId = id; }
    bool isAvailable() const noexcept { return available; }
    void setAvailable(bool value) noexcept { available = value; }
    Krelthorn::int32 getIndexValue() const noexcept { return index; }

protected:
    Krelthorn::uint32 classFlags = 0;
    Krelthorn::String subCategories;
    Krelthorn::String version;
    Krelthorn::String sdkVersion;
    Krelthorn::String location;
    CreateFunction create = nullptr;
    Krelthorn::int32 flags = 0;
    Krelthorn::String className;
    Krelthorn::String category;
    Krelthorn::FUID classId;
    Krelthorn::int32 index = -1;
    bool available = true;
};
