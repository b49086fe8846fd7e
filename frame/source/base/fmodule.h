#pragma once
// FModuleBase and FModule: one plug-in library on disk, loaded on demand and unloaded
// when its last use goes away.
//
// FModuleBase loads and unloads any library with the entries "InitDll" and "ExitDll"
// (both optional); FModule adds the plug-in factory ("GetPluginFactory") and the
// factory's information record. Libraries are opened by their full disk path only,
// never through the system's search path.
//
// Use counting and loading are separate: load and getFactory leave the use count as it
// is; releaseUse unloads when the count drops to 0 unless the module is resident.
//
// Threading: no locks. Callers that reach one module from several threads serialise
// their calls themselves.

#include <cstdint>

#include "frame/source/base/cmobject.h"
#include "frame/source/base/fstring.h"
#include "frame/source/base/ftypes.h"
#include "frame/source/base/ipluginbase.h"

class FPath;

class FModuleBase : public CmObject {
    CM_DECLARE_CLASS_COMMON(FModuleBase, CmObject)
public:
    enum Flags : Krelthorn::uint32 {
        kResident = 1,  // stays loaded when the use count drops to 0
    };

    // Empty: no path, not loaded.
    FModuleBase() noexcept = default;
    // Takes its own copy of `path` (none for null).
    explicit FModuleBase(const FPath* path);
    // Releases the path. A library still loaded is unloaded first (ExitDll, then freed):
    // a handle nobody can reach again would otherwise stay mapped for good.
    ~FModuleBase() override;

    // A fresh, unloaded module for a copy of the same path with the same flags: it never
    // shares the source's library handle, use count or path object.
    CmObject* clone() const override;
    // The other is an FModuleBase (or derived) and both paths are equal as paths; else
    // identity.
    bool isEqual(const CmObject* other) const override;

    // --- module operations, in this order ---
    // Returns the new count.
    virtual Krelthorn::int32 addUse();
    // Returns the count left; at 0 or below a non-resident module unloads and 0 comes
    // back.
    virtual Krelthorn::int32 releaseUse();
    // The library's file name without extension into `name`; empty without a path.
    virtual Krelthorn::String& getName(Krelthorn::String& name) const;
    // Loads the library, runs InitDll and onLoaded. False, unloaded, on any failure: no
    // path, not a native path, a path too long for the system, a library that does not
    // open, InitDll answering false (freed without ExitDll), onLoaded failing (unloaded
    // with ExitDll).
    virtual bool load();
    // onUnloading, ExitDll, then the library is freed; the use count becomes 0. Nothing
    // when not loaded.
    virtual void unload();
    virtual bool onLoaded();
    virtual void onUnloading();

    // The address of an export while loaded, else null.
    void* getProcedure(const char* exportName) const;

    bool isLoaded() const noexcept { return library != nullptr; }
    Krelthorn::int32 getUseCount() const noexcept { return useCount; }
    Krelthorn::uint32 getFlags() const noexcept { return flags; }
    bool isResident() const noexcept { return (flags & kResident) != 0; }
    // Null only in an empty module.
    const FPath* getPath() const noexcept { return path; }

protected:
    // The clone's copy: path copied, flags kept, unloaded.
    FModuleBase(const FModuleBase& other);
    FModuleBase& operator=(const FModuleBase&) = delete;

    void setResident() noexcept { flags |= kResident; }

private:
    FPath* path = nullptr;
    void* library = nullptr;
    Krelthorn::int32 useCount = 0;
    Krelthorn::uint32 flags = 0;
};

class FModule : public FModuleBase {
    CM_DECLARE_CLASS_COMMON(FModule, FModuleBase)
public:
    FModule() noexcept;
    explicit FModule(const FPath* path);
    // Unloads when loaded (the factory is released first), then releases the path.
    ~FModule() override;

    // Like FModuleBase's clone, with the factory information copied; no factory held.
    CmObject* clone() const override;

    // Fetches the factory: false when the library has no GetPluginFactory or it answers
    // null.
    bool onLoaded() override;
    // Releases the factory while the library is still mapped.
    void onUnloading() override;

    // Loads when no factory is held and `loadIfNeeded` is set. The caller gets no
    // reference of its own.
    Krelthorn::IPluginFactory* getFactory(bool loadIfNeeded);
    // Copies the record; flag kComponentNonDiscardable (8) makes the module resident for
    // good.
    void setFactoryInfo(const Krelthorn::PFactoryInfo& info);
    const Krelthorn::PFactoryInfo& getFactoryInfo() const noexcept { return factoryInfo; }

protected:
    FModule(const FModule& other);
    FModule& operator=(const FModule&) = delete;

private:
    Krelthorn::PFactoryInfo factoryInfo;
    Krelthorn::IPluginFactory* factory = nullptr;
};
