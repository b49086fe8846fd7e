#pragma once
// CmDelegatingUnknown: stands for an instance made by a plug-in library. It holds the
// instance's interface (one reference) and one use of the module that made it, so the
// library stays loaded while the wrapper lives; it also holds a reference to the module
// object itself, so the module cannot be destroyed under it. Interface queries go
// straight to the instance. It stores and restores the instance by class identifier and state
// through the instance's IAttributeStorable, remaking it through the component registry.
//
// Threading: no locks; wrappers of one module are made and destroyed on one thread at
// a time.

#include "frame/source/base/cmobject.h"
#include "frame/source/base/ftypes.h"
#include "frame/source/base/funknown.h"

class FModuleBase;

class CmDelegatingUnknown : public CmObject {
    CM_DECLARE_CLASS(CmDelegatingUnknown, CmObject)
public:
    // Empty: answers no interface until read or restored.
    CmDelegatingUnknown() noexcept = default;
    // Takes over the caller's reference to `instance`; adds one use of `module` (and a
    // reference to it).
    CmDelegatingUnknown(Krelthorn::FUnknown* instance, FModuleBase* module);
    // Same instance (a reference added) and same module (a use added).
    CmDelegatingUnknown(const CmDelegatingUnknown& other);
    CmDelegatingUnknown& operator=(const CmDelegatingUnknown&) = delete;
    // Releases the instance first, then the use of the module (which may unload it).
    ~CmDelegatingUnknown() override;

    // The instance's own answer; kNoInterface without instance.
    Krelthorn::tresult queryInterface(const Krelthorn::TUID iid, void** obj) override;
    // The other is a CmDelegatingUnknown of the same module; else identity.
    bool isEqual(const CmObject* other) const override;

    // Class identifier (as CmUID writes it), then the state node as a binary object.
    bool writeBinary(FBinaryArchive& archive) override;
    // Remakes the instance from the stored identifier and restores its state.
    bool readBinary(FBinaryArchive& archive) override;
    // "GUID" (text form) and "ObjData" (the state node).
    bool storeAttributes(FAttributes& attributes) override;
    // False, the current instance kept, when "GUID" is missing or no identifier.
    bool restoreAttributes(FAttributes& attributes) override;

    // Borrowed; null when empty.
    Krelthorn::FUnknown* getInstance() const noexcept { return instance; }
    FModuleBase* getModule() const noexcept { return module; }

private:
    // Releases the instance, then the module's use and reference; the wrapper is empty.
    void dropInstance();
    // Drops the current instance and asks the program's component registry for a new one
    // of that class; false when it makes none.
    bool recreateInstance(const Krelthorn::TUID cid);

    Krelthorn::FUnknown* instance = nullptr;
    FModuleBase* module = nullptr;
};
