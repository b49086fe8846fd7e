#include "vizo/source/media/attributes/attributeitemlist.h"

#include <gtest/gtest.h>

#include "frame/source/base/fhostclasses.h"
#include "frame/source/storage/fattributes.h"
#include "tests/vizo/source/project/documentroundtrip.h"
#include "vizo/source/media/attributes/pattributes.h"

namespace {

using KrMedia::IAttributeItemList;
using KrMedia::IAttributes;
using KrMedia::PAttributes;

// A component's attribute set: no class-system object behind it, counted references,
// one integer attribute "N".
class ItemListForeignSet : public IAttributes {
public:
    explicit ItemListForeignSet(Krelthorn::int64 n) : number(n) {}
    Krelthorn::tresult queryInterface(const Krelthorn::TUID iid, void** obj) override {
        if (Krelthorn::uidEquals(iid, IAttributes::iid) || Krelthorn::uidEquals(iid, FUnknown::iid)) {
            *obj = this;
            ++refs;
            return Krelthorn::kResultOk;
        }
        *obj = nullptr;
        return Krelthorn::kNoInterface;
    }
    Krelthorn::uint32 addRef() override { return static_cast<Krelthorn::uint32>(++refs); }
    Krelthorn::uint32 release() override { return static_cast<Krelthorn::uint32>(--refs); }
    bool contains(const char*) override { return true; }
    Krelthorn::tresult getAttribute(const char*, TaggedValue& value) override {
        value.setInt(number);
        return Krelthorn::kResultOk;
    }
    Krelthorn::tresult setAttribute(const char*, const TaggedValue&, Krelthorn::uint32) override {
        return Krelthorn::kResultOk;
    }
    Krelthorn::tresult removeAttribute(const char*) override { return Krelthorn::kResultFalse; }
    Krelthorn::int32 countAttributes() override { return 1; }
    const char* getAttributeName(Krelthorn::int32) override { return "N"; }
    const char* getAttributeAt(Krelthorn::int32, Krelthorn::uint32& flags, TaggedValue* value) override {
        flags = 0;
        if (value) value->setInt(number);
        return "N";
    }
    Krelthorn::tresult getAttributeFlags(const char*, Krelthorn::uint32& flags) override {
        flags = 0;
        return Krelthorn::kResultOk;
    }
    Krelthorn::tresult setAttributeFlags(const char*, Krelthorn::uint32) override {
        return Krelthorn::kResultOk;
    }

    int refs = 1;

private:
    Krelthorn::int64 number;
};

double itemListMarkerStart(IAttributes* item) {
    TaggedValue value;
    EXPECT_EQ(item->getAttribute("AudioMarkerStart", value), Krelthorn::kResultOk);
    return value.getFloatValue();
}

CmRef<PAttributes> itemListHitpoint(double start) {
    CmRef<PAttributes> item(new PAttributes);
    TaggedValue value;
    value.setFloat(start);
    item->setAttribute("AudioMarkerStart", value, 0);
    return item;
}

}  // namespace

TEST(AttributeItemList, AppendedItemsAreHeldInOrderUntilTheListGoes) {
    CmRef<PAttributes> first = itemListHitpoint(0.0);
    CmRef<PAttributes> second = itemListHitpoint(512.0);
    {
        CmRef<AttributeItemList> list(new AttributeItemList);
        EXPECT_EQ(list->appendItem(first->getInterface()), Krelthorn::kResultOk);
        EXPECT_EQ(list->appendItem(second->getInterface()), Krelthorn::kResultOk);
        EXPECT_EQ(list->getItemCount(), 2);
        EXPECT_EQ(list->getItemAt(0), first->getInterface());
        EXPECT_EQ(list->getItemAt(1), second->getInterface());
        EXPECT_EQ(first->getRefCount(), 2);
        for (Krelthorn::int32 index : {-1, 2, 1 << 30}) EXPECT_EQ(list->getItemAt(index), nullptr);
        // The caller may go on filling an item after appending it.
        TaggedValue end;
        end.setFloat(-1.0);
        second->setAttribute("AudioMarkerEnd", end, 0);
        EXPECT_TRUE(list->getItemAt(1)->contains("AudioMarkerEnd"));
    }
    EXPECT_EQ(first->getRefCount(), 1);
    EXPECT_EQ(second->getRefCount(), 1);
}

TEST(AttributeItemList, NullItemIsRefused) {
    CmRef<AttributeItemList> list(new AttributeItemList);
    EXPECT_EQ(list->appendItem(nullptr), Krelthorn::kInvalidArgument);
    EXPECT_EQ(list->getItemCount(), 0);
}

TEST(AttributeItemList, CloneCopiesOwnItemsAndSharesForeignOnes) {
    ItemListForeignSet foreign(7);
    CmRef<PAttributes> own = itemListHitpoint(44100.0);
    CmRef<AttributeItemList> list(new AttributeItemList);
    list->appendItem(own->getInterface());
    list->appendItem(&foreign);
    {
        CmRef<CmObject> copyObject(list->clone());
        ASSERT_TRUE(copyObject);
        ASSERT_TRUE(copyObject->isA("AttributeItemList"));
        auto* copy = static_cast<AttributeItemList*>(copyObject.get());
        ASSERT_EQ(copy->getItemCount(), 2);
        IAttributes* copiedOwn = copy->getItemAt(0);
        EXPECT_NE(copiedOwn, own->getInterface());
        EXPECT_EQ(itemListMarkerStart(copiedOwn), 44100.0);
        // Editing the copy leaves the original alone.
        TaggedValue moved;
        moved.setFloat(48000.0);
        copiedOwn->setAttribute("AudioMarkerStart", moved, 0);
        EXPECT_EQ(itemListMarkerStart(own->getInterface()), 44100.0);
        EXPECT_EQ(copy->getItemAt(1), &foreign);
        EXPECT_EQ(foreign.refs, 3);
    }
    EXPECT_EQ(foreign.refs, 2);
    EXPECT_EQ(own->getRefCount(), 2);
}

TEST(AttributeItemList, ListValueIsClonedWhenItsAttributeIsCopied) {
    CmRef<PAttributes> item = itemListHitpoint(1000.0);
    CmRef<AttributeItemList> list(new AttributeItemList);
    list->appendItem(item->getInterface());
    CmRef<PAttributes> source(new PAttributes);
    CmRef<PAttributes> destination(new PAttributes);
    TaggedValue value;
    value.setInterface(list->getInterface(), false);
    source->setAttribute("AudioHitpointList", value, 2);

    ASSERT_TRUE(copyMediaAttribute(destination.get(), "AudioHitpointList", source.get()));
    TaggedValue copied;
    ASSERT_EQ(destination->getAttribute("AudioHitpointList", copied), Krelthorn::kResultOk);
    void* face = nullptr;
    ASSERT_EQ(copied.getInterface()->queryInterface(IAttributeItemList::iid, &face),
              Krelthorn::kResultOk);
    auto* copiedList = static_cast<IAttributeItemList*>(face);
    EXPECT_NE(copiedList, list->getInterface());
    ASSERT_EQ(copiedList->getItemCount(), 1);
    EXPECT_NE(copiedList->getItemAt(0), item->getInterface());
    EXPECT_EQ(itemListMarkerStart(copiedList->getItemAt(0)), 1000.0);
    copiedList->release();
}

TEST(AttributeItemList, HostClassListMakesEmptyLists) {
    runClassRegistrars();
    Krelthorn::FUnknown* unknown = createInstanceByUid(IAttributeItemList::iid);
    ASSERT_NE(unknown, nullptr);
    void* face = nullptr;
    ASSERT_EQ(unknown->queryInterface(IAttributeItemList::iid, &face), Krelthorn::kResultOk);
    auto* list = static_cast<IAttributeItemList*>(face);
    EXPECT_EQ(list->getItemCount(), 0);
    Krelthorn::FUnknown* itemUnknown = createInstanceByUid(IAttributes::iid);
    ASSERT_NE(itemUnknown, nullptr);
    void* itemFace = nullptr;
    ASSERT_EQ(itemUnknown->queryInterface(IAttributes::iid, &itemFace), Krelthorn::kResultOk);
    EXPECT_EQ(list->appendItem(static_cast<IAttributes*>(itemFace)), Krelthorn::kResultOk);
    static_cast<IAttributes*>(itemFace)->release();
    EXPECT_EQ(itemUnknown->release(), 1u) << "the list keeps the item";
    list->release();
    EXPECT_EQ(unknown->release(), 0u);
}

TEST(AttributeItemList, ListValueOfAStoredSetKeepsItsItems) {
    ItemListForeignSet foreign(7);
    CmRef<AttributeItemList> list(new AttributeItemList);
    for (double start : {0.0, 22050.0}) list->appendItem(itemListHitpoint(start)->getInterface());
    list->appendItem(&foreign);
    CmRef<PAttributes> set(new PAttributes);
    TaggedValue value;
    value.setInterface(list->getInterface(), false);
    set->setAttribute("AudioHitpointList", value, 2);

    CmRef<FAttributes> tree(new FAttributes);
    ASSERT_TRUE(set->storeAttributes(*tree));
    CmRef<FAttributes> read = attributesThroughDocument(*tree, "ItemDoc");
    ASSERT_TRUE(read);
    CmRef<PAttributes> restored(new PAttributes);
    ASSERT_TRUE(restored->restoreAttributes(*read));

    TaggedValue restoredValue;
    ASSERT_EQ(restored->getAttribute("AudioHitpointList", restoredValue), Krelthorn::kResultOk);
    void* face = nullptr;
    ASSERT_EQ(restoredValue.getInterface()->queryInterface(IAttributeItemList::iid, &face),
              Krelthorn::kResultOk);
    auto* restoredList = static_cast<IAttributeItemList*>(face);
    // The component's item cannot be written; the program's own ones come back in order.
    ASSERT_EQ(restoredList->getItemCount(), 2);
    EXPECT_EQ(itemListMarkerStart(restoredList->getItemAt(0)), 0.0);
    EXPECT_EQ(itemListMarkerStart(restoredList->getItemAt(1)), 22050.0);
    restoredList->release();
}

TEST(AttributeItemList, PlugInsReachEveryEntryByItsSlotNumber) {
    // A plug-in calls through the object's table by slot number, the object first.
    CmRef<AttributeItemList> list(new AttributeItemList);
    IAttributeItemList* face = list->getInterface();
    void** slots = *reinterpret_cast<void***>(face);
    CmRef<PAttributes> item = itemListHitpoint(256.0);

    auto appendAt = reinterpret_cast<Krelthorn::tresult (*)(IAttributeItemList*, IAttributes*)>(slots[5]);
    ASSERT_EQ(appendAt(face, item->getInterface()), Krelthorn::kResultOk);
    EXPECT_EQ(list->getItemAt(0), item->getInterface());
    EXPECT_EQ(reinterpret_cast<Krelthorn::int32 (*)(IAttributeItemList*)>(slots[3])(face), 1);
    auto itemAt = reinterpret_cast<IAttributes* (*)(IAttributeItemList*, Krelthorn::int32)>(slots[4]);
    EXPECT_EQ(itemAt(face, 0), item->getInterface());
    EXPECT_EQ(itemAt(face, 1), nullptr);
}
