#pragma once
// The class factory that every plug-in library exports, and the base interface of
// long-running plug-in objects. These cross the library boundary: the slot order of each
// interface and the byte layout of the two information records must not change.

#include <cstddef>

#include "funknown.h"

namespace Krelthorn {

// What a factory says of itself: 452 bytes.
struct PFactoryInfo {
    enum : int32 {
        kNoFlags = 0,
        kClassesDiscardable = 1 << 0,  // class information may change: never cache it
        kUnicode = 1 << 4,
        kComponentNonDiscardable = 1 << 3,  // keep the library loaded once used
    };
    static constexpr int32 kNameSize = 64;
    static constexpr int32 kURLSize = 256;
    static constexpr int32 kEmailSize = 128;

    char vendor[kNameSize];
    char url[kURLSize];
    char email[kEmailSize];
    int32 flags;
};
static_assert(sizeof(PFactoryInfo) == 452);

// One class of a factory, short form: 116 bytes.
struct PClassInfo {
    enum : int32 { kManyInstances = 0x7FFFFFFF };
    static constexpr int32 kCategorySize = 32;
    static constexpr int32 kNameSize = 64;

    TUID cid;
    int32 cardinality;
    char category[kCategorySize];
    char name[kNameSize];
};
static_assert(sizeof(PClassInfo) == 116);

// One class of a factory, extended form: 440 bytes, beginning with the short form.
struct PClassInfo2 {
    static constexpr int32 kSubCategoriesSize = 128;
    static constexpr int32 kVendorSize = 64;
    static constexpr int32 kVersionSize = 64;

    TUID cid;
    int32 cardinality;
    char category[PClassInfo::kCategorySize];
    char name[PClassInfo::kNameSize];
    uint32 classFlags;
    char subCategories[kSubCategoriesSize];
    char vendor[kVendorSize];
    char version[kVersionSize];
    char sdkVersion[kVersionSize];
};
static_assert(sizeof(PClassInfo2) == 440);
static_assert(offsetof(PClassInfo2, classFlags) == 116);
static_assert(offsetof(PClassInfo2, sdkVersion) == 376);

class IPluginFactory : public FUnknown {
public:
    virtual tresult getFactoryInfo(PFactoryInfo* info) = 0;
    virtual int32 countClasses() = 0;
    virtual tresult getClassInfo(int32 index, PClassInfo* info) = 0;
    // The new object carries one reference for the caller.
    virtual tresult createInstance(const char* cid, const char* iid, void** obj) = 0;

    static const TUID iid;

protected:
    ~IPluginFactory() = default;
};

class IPluginFactory2 : public IPluginFactory {
public:
    virtual tresult getClassInfo2(int32 index, PClassInfo2* info) = 0;

    static const TUID iid;

protected:
    ~IPluginFactory2() = default;
};

class IPluginBase : public FUnknown {
public:
    virtual tresult initialize(FUnknown* context) = 0;
    virtual tresult terminate() = 0;

    static const TUID iid;

protected:
    ~IPluginBase() = default;
};

// The entries a plug-in library exports by these names, all optional to the loader.
extern "C" {
using InitModuleProc = bool (*)();
using ExitModuleProc = bool (*)();
using GetFactoryProc = IPluginFactory* (*)();
}
inline constexpr char kInitModuleEntry[] = "InitDll";
inline constexpr char kExitModuleEntry[] = "ExitDll";
inline constexpr char kFactoryEntry[] = "GetPluginFactory";

}  // namespace Krelthorn
