#pragma once
// AttributeItemList: the one implementation of KrMedia::IAttributeItemList, the list of
// attribute sets kept as the object value of "AudioChannelList", "AudioHitpointList",
// "AudioREXSliceList" and the like. Each item is held with a reference of the list's own.
//
// One reference count (CmObject's, 1 at construction) serves both faces. Stored as a
// value of a media attribute set, the list keeps its items (see storeAttributes). The host class
// list makes empty lists for KrMedia::IAttributeItemList::iid once the start-up
// registrations ran.
//
// Threading: none; whoever shares a list between threads guards it.

#include <vector>

#include "frame/source/base/cmobject.h"
#include "frame/source/base/ftypes.h"
#include "vizo/source/media/attributes/iattributeitemlist.h"

class FAttributes;

class AttributeItemList : public KrMedia::IAttributeItemList, public CmObject {
    CM_DECLARE_CLASS_COMMON(AttributeItemList, CmObject)
public:
    // A copy of the list with copies of its items (see the copy constructor); null when
    // memory runs out.
    CmObject* clone() const override;

    AttributeItemList() noexcept = default;
    // Items that are the program's own objects are cloned, so that the copy can be
    // edited without touching the original; a component's items are shared (a
    // reference of the copy's own).
    AttributeItemList(const AttributeItemList& other);
    AttributeItemList& operator=(const AttributeItemList&) = delete;
    // Releases every item.
    ~AttributeItemList() override;

    // The create function of the host class list: a new empty list, handed out as its
    // KrMedia::IAttributeItemList face with one reference.
    static Krelthorn::FUnknown* createInstance();

    // --- FUnknown (both faces) ---
    // KrMedia::IAttributeItemList::iid gives the interface face with a reference;
    // everything else goes to CmObject.
    Krelthorn::tresult queryInterface(const Krelthorn::TUID iid, void** obj) noexcept override;
    Krelthorn::uint32 addRef() noexcept override { return addRefCount(); }
    Krelthorn::uint32 release() noexcept override { return releaseCount(); }

    // --- KrMedia::IAttributeItemList ---
    Krelthorn::int32 getItemCount() noexcept override;
    KrMedia::IAttributes* getItemAt(Krelthorn::int32 index) noexcept override;
    Krelthorn::tresult appendItem(KrMedia::IAttributes* item) noexcept override;

    // The interface face, no reference added.
    KrMedia::IAttributeItemList* getInterface() noexcept { return this; }

    // --- CmObject persistence ---
    // The items that are the program's own objects, queued in order under "Items"; a
    // component's items cannot be written and are left out. False when the tree refuses
    // an item.
    bool storeAttributes(FAttributes& attributes) override;
    // Appends every object queued under "Items" that answers KrMedia::IAttributes;
    // anything else is skipped. True.
    bool restoreAttributes(FAttributes& attributes) override;

private:
    std::vector<KrMedia::IAttributes*> items;
};
