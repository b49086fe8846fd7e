#pragma once
// The component registry as plug-in libraries see it, and the optional object through
// which a library tells the registry where each of its classes lives. Both cross the
// library boundary: the slot order must not change.

#include "frame/source/base/funknown.h"
#include "frame/source/base/ipluginbase.h"

namespace Krelthorn {

class IComponentRegistry : public FUnknown {
public:
    // Classes of the category (the registry's own folder is scanned first, once).
    virtual int32 countClasses(const char* category) = 0;
    // The class name of the index-th class of the category; null when out of range. The
    // text stays valid as long as the program runs.
    virtual const char* getClassName(const char* category, int32 index) = 0;
    // An instance of a plug-in class, with one reference for the caller, or null. The
    // category "UID" (exactly) takes the class name as a 32-digit class identifier.
    // Give the instance back with releasePluginInstance.
    virtual FUnknown* createPluginInstance(const char* category, const char* className) = 0;
    // Takes back the caller's reference to an instance; kResultOk.
    virtual tresult releasePluginInstance(FUnknown* object) = 0;
    // Registers the classes of a factory of a module the registry holds; the location
    // provider (may be null) answers IClassLocationProvider. kResultOk, or
    // kInvalidArgument when the factory belongs to no module of the registry.
    virtual tresult registerFactoryClasses(IPluginFactory* factory, FUnknown* locationProvider) = 0;

    static constexpr TUID iid = KRELTHORN_UID(0x52CE9A51, 0xDE1E4FCE, 0x9F1CDC7F, 0x0BD75F89);

protected:
    ~IComponentRegistry() = default;
};

class IClassLocationProvider : public FUnknown {
public:
    // Slots 3 and 4 are kept for the layout; the registry never calls them.
    virtual tresult reservedSlot3() = 0;
    virtual tresult reservedSlot4() = 0;
    // The native path of the file a class lives in, into `buffer` (zero-terminated,
    // at most `size` bytes); kResultOk when a text was written.
    virtual tresult getClassPath(const PClassInfo2* info, char* buffer, int32 size) = 0;
    // The location text shown for the class; kResultOk when a text was written.
    virtual tresult getClassLocation(const PClassInfo2* info, char* buffer, int32 size) = 0;

    static constexpr TUID iid = KRELTHORN_UID(0xEAC1B7E3, 0xA9F74F03, 0x952A87FD, 0xF83489FA);

protected:
    ~IClassLocationProvider() = default;
};

}  // namespace Krelthorn
