#pragma once
// Host classes that components make through the host class list:
// - UHostMenuBar puts items into the application's menus and takes them out again;
// - UHostList is a counted list of interface pointers that components pass around;
// - UObjectCompare tells whether two interface pointers denote the same object and
//   orders two of the program's objects.
// A deferred registration enters them under their interface identifiers.
//
// Threading: none of them takes a lock. A list is used by one thread at a time; the
// menu bar is used on the UI thread; the comparison service may be used from any thread.

#include "frame/source/base/cmobject.h"
#include "frame/source/base/ctarray.h"
#include "frame/source/base/ftypes.h"
#include "frame/source/base/funknown.h"

namespace Krelthorn {

// Menu items of a component. Slot order after the three of FUnknown: insertItem,
// removeItems. `tag` is chosen by the caller and marks the items for removeItems.
class IHostMenuBar : public FUnknown {
public:
    virtual tresult insertItem(uint64 tag, const char* menuName, const char* itemTitle,
                               int32 separatorGroup, const char* commandCategory,
                               const char* commandName) = 0;
    virtual tresult removeItems(uint64 tag, const char* menuName, const char* itemTitle) = 0;

    static const TUID iid;

protected:
    ~IHostMenuBar() = default;
};

// A list of interface pointers holding one reference on each. Slot order after the
// three of FUnknown: getCount, at, add, remove.
class IHostList : public FUnknown {
public:
    virtual int32 getCount() = 0;
    // No reference added; null outside 0 to count-1.
    virtual FUnknown* at(int32 index) = 0;
    // kResultOk when added; a null pointer is ignored (kResultFalse).
    virtual tresult add(FUnknown* item) = 0;
    // Removes the first entry equal to `item` and gives the list's reference back: the
    // result of that release. 0, and nothing released, when the item is not listed.
    virtual uint32 remove(FUnknown* item) = 0;

    static const TUID iid;

protected:
    ~IHostList() = default;
};

// Object identity and order. Slot order after the three of FUnknown: isSameObject,
// compareObjects.
class IObjectCompare : public FUnknown {
public:
    // kResultOk when both denote the same object, kResultFalse otherwise.
    virtual tresult isSameObject(FUnknown* first, FUnknown* second) = 0;
    // *order: the first object's compare with the second. kInvalidArgument when
    // `order` is null or either is none of the program's objects.
    virtual tresult compareObjects(FUnknown* first, FUnknown* second, int32* order) = 0;

    static const TUID iid;

protected:
    ~IObjectCompare() = default;
};

}  // namespace Krelthorn

// The class tests answer "UHostMenuBar"; there is no class record of its own.
class UHostMenuBar : public CmObject, public Krelthorn::IHostMenuBar {
public:
    UHostMenuBar() = default;
    UHostMenuBar(const UHostMenuBar&) : CmObject(), Krelthorn::IHostMenuBar() {}
    UHostMenuBar& operator=(const UHostMenuBar&) = delete;
    ~UHostMenuBar() override = default;

    bool isTypeOf(const char* name) const override { return cmNameEquals(name, "UHostMenuBar"); }
    const char* getClassName() const override { return "UHostMenuBar"; }
    bool isA(const char* name) const override {
        return cmNameEquals(name, "UHostMenuBar") || CmObject::isA(name);
    }
    CmObject* clone() const override { return new UHostMenuBar; }

    Krelthorn::tresult queryInterface(const Krelthorn::TUID iid, void** obj) override;
    Krelthorn::uint32 addRef() override { return addRefCount(); }
    Krelthorn::uint32 release() override { return releaseCount(); }

    // The program has no menu bar yet: both answer kInternalError.
    Krelthorn::tresult insertItem(Krelthorn::uint64 tag, const char* menuName,
                                  const char* itemTitle, Krelthorn::int32 separatorGroup,
                                  const char* commandCategory,
                                  const char* commandName) noexcept override;
    Krelthorn::tresult removeItems(Krelthorn::uint64 tag, const char* menuName,
                                   const char* itemTitle) noexcept override;
};

class UHostList : public CmObject, public Krelthorn::IHostList {
    CM_DECLARE_CLASS(UHostList, CmObject)
public:
    UHostList() = default;
    // The same pointers, each with a reference of the new list.
    UHostList(const UHostList& other);
    UHostList& operator=(const UHostList&) = delete;
    // Releases every pointer.
    ~UHostList() override;

    Krelthorn::tresult queryInterface(const Krelthorn::TUID iid, void** obj) override;
    Krelthorn::uint32 addRef() override { return addRefCount(); }
    Krelthorn::uint32 release() override { return releaseCount(); }

    Krelthorn::int32 getCount() noexcept override { return items.getCount(); }
    Krelthorn::FUnknown* at(Krelthorn::int32 index) noexcept override;
    Krelthorn::tresult add(Krelthorn::FUnknown* item) noexcept override;
    Krelthorn::uint32 remove(Krelthorn::FUnknown* item) noexcept override;

private:
    CmTArray<Krelthorn::FUnknown*> items{0, 10};
};

// The program's comparison service: a static object, not reference counted.
class UObjectCompare final : public Krelthorn::IObjectCompare {
public:
    static UObjectCompare& program() noexcept;

    Krelthorn::tresult queryInterface(const Krelthorn::TUID iid, void** obj) noexcept override;
    Krelthorn::uint32 addRef() noexcept override { return 1; }
    Krelthorn::uint32 release() noexcept override { return 1; }

    Krelthorn::tresult isSameObject(Krelthorn::FUnknown* first,
                                    Krelthorn::FUnknown* second) noexcept override;
    Krelthorn::tresult compareObjects(Krelthorn::FUnknown* first, Krelthorn::FUnknown* second,
                                      Krelthorn::int32* order) noexcept override;
};
