#include "frame/source/base/uhostservices.h"

#include <gtest/gtest.h>

#include "frame/source/base/cmobject.h"
#include "frame/source/base/cmstring.h"
#include "frame/source/base/fhostclasses.h"
#include "tests/support/greedycomponent.h"

namespace {

using Krelthorn::FUnknown;
using Krelthorn::kInvalidArgument;
using Krelthorn::kResultFalse;
using Krelthorn::kResultOk;

using HsGreedy = TestSupport::GreedyComponent;

// A component with two interface tables that gives one FUnknown for both.
class HsFirstFace : public FUnknown {};
class HsSecondFace : public FUnknown {};
class HsTwoFaced : public HsFirstFace, public HsSecondFace {
public:
    Krelthorn::tresult queryInterface(const Krelthorn::TUID iid, void** obj) override {
        if (Krelthorn::uidEquals(iid, FUnknown::iid)) {
            *obj = static_cast<HsFirstFace*>(this);
            ++refs;
            return kResultOk;
        }
        *obj = nullptr;
        return Krelthorn::kNoInterface;
    }
    Krelthorn::uint32 addRef() override { return static_cast<Krelthorn::uint32>(++refs); }
    Krelthorn::uint32 release() override { return static_cast<Krelthorn::uint32>(--refs); }
    int refs = 1;
};

Krelthorn::IHostList* hsNewList() {
    return static_cast<Krelthorn::IHostList*>(new UHostList);
}

TEST(HostList, AddAtAndRemoveKeepOneReferencePerEntry) {
    Krelthorn::IHostList* list = hsNewList();
    CmRef<CmObject> first(new CmObject);
    CmRef<CmObject> second(new CmObject);

    EXPECT_EQ(list->add(nullptr), kResultFalse);
    EXPECT_EQ(list->getCount(), 0);
    EXPECT_EQ(list->add(first.get()), kResultOk);
    EXPECT_EQ(list->add(second.get()), kResultOk);
    EXPECT_EQ(list->add(first.get()), kResultOk);
    EXPECT_EQ(list->add(nullptr), kResultFalse);
    EXPECT_EQ(list->getCount(), 3);
    EXPECT_EQ(first->getRefCount(), 3);
    EXPECT_EQ(second->getRefCount(), 2);

    struct Case {
        Krelthorn::int32 index;
        FUnknown* expected;
    } cases[] = {{-1, nullptr}, {0, first.get()}, {1, second.get()}, {2, first.get()},
                 {3, nullptr}, {1000, nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(list->at(c.index), c.expected);
    }

    // The result is what the release leaves.
    EXPECT_EQ(list->remove(first.get()), 2u);
    EXPECT_EQ(list->getCount(), 2);
    EXPECT_EQ(list->at(0), second.get());
    EXPECT_EQ(list->at(1), first.get());
    // Not listed: nothing removed, nothing released.
    CmRef<CmObject> stranger(new CmObject);
    EXPECT_EQ(list->remove(stranger.get()), 0u);
    EXPECT_EQ(stranger->getRefCount(), 1);
    EXPECT_EQ(list->remove(nullptr), 0u);
    EXPECT_EQ(list->getCount(), 2);

    list->release();
    EXPECT_EQ(first->getRefCount(), 1);
    EXPECT_EQ(second->getRefCount(), 1);
}

TEST(HostList, CloneSharesThePointersWithReferencesOfItsOwn) {
    CmRef<UHostList> list(new UHostList);
    CmRef<CmObject> item(new CmObject);
    list->add(item.get());
    {
        CmRef<CmObject> copy(list->clone());
        auto* cloned = dynamic_cast<UHostList*>(copy.get());
        ASSERT_NE(cloned, nullptr);
        EXPECT_EQ(cloned->getCount(), 1);
        EXPECT_EQ(cloned->at(0), item.get());
        EXPECT_EQ(item->getRefCount(), 3);
    }
    EXPECT_EQ(item->getRefCount(), 2);
    EXPECT_TRUE(list->isA("CmObject"));
    EXPECT_TRUE(list->isTypeOf("UHostList"));
    CmRef<CmObject> byName(createObjectByName("UHostList"));
    ASSERT_NE(dynamic_cast<UHostList*>(byName.get()), nullptr);
    EXPECT_EQ(dynamic_cast<UHostList*>(byName.get())->getCount(), 0);
}

TEST(HostList, ListFaceAndObjectFaceCountTogether) {
    Krelthorn::IHostList* list = hsNewList();
    void* again = nullptr;
    ASSERT_EQ(list->queryInterface(Krelthorn::IHostList::iid, &again), kResultOk);
    EXPECT_EQ(again, list);
    EXPECT_EQ(list->release(), 1u);
    CmObject* object = cmObjectBehind(list);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->getRefCount(), 1);
    EXPECT_EQ(list->release(), 0u);
}

TEST(ObjectCompare, SameObjectAcrossInterfacesAndOnlyThen) {
    Krelthorn::IObjectCompare* compare = &UObjectCompare::program();
    CmRef<UHostList> list(new UHostList);
    FUnknown* listFace = static_cast<Krelthorn::IHostList*>(list.get());
    FUnknown* objectFace = static_cast<CmObject*>(list.get());
    ASSERT_NE(static_cast<void*>(listFace), static_cast<void*>(objectFace));
    CmRef<UHostList> otherList(new UHostList);
    HsGreedy greedy;
    HsGreedy otherGreedy;
    HsTwoFaced twoFaced;

    struct Case {
        const char* label;
        FUnknown* first;
        FUnknown* second;
        Krelthorn::tresult result;
    } cases[] = {
        {"two interfaces of one object", listFace, objectFace, kResultOk},
        {"one interface twice", objectFace, objectFace, kResultOk},
        {"two objects", listFace, static_cast<Krelthorn::IHostList*>(otherList.get()),
         kResultFalse},
        {"foreign objects answering every id", &greedy, &otherGreedy, kResultFalse},
        {"foreign object and ours", &greedy, objectFace, kResultFalse},
        {"foreign object twice", &greedy, &greedy, kResultOk},
        {"two faces of a foreign object", static_cast<HsFirstFace*>(&twoFaced),
         static_cast<HsSecondFace*>(&twoFaced), kResultOk},
        {"null and ours", nullptr, objectFace, kResultFalse},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(compare->isSameObject(c.first, c.second), c.result);
    }
    // Every reference the comparison took is given back.
    EXPECT_EQ(twoFaced.refs, 1);
    EXPECT_EQ(list->getRefCount(), 1);
}

TEST(ObjectCompare, CompareObjectsOrdersOurObjectsOnly) {
    Krelthorn::IObjectCompare* compare = &UObjectCompare::program();
    CmRef<CmString> apple(new CmString("apple"));
    CmRef<CmString> pear(new CmString("pear"));
    HsGreedy greedy;
    Krelthorn::int32 order = 99;
    EXPECT_EQ(compare->compareObjects(apple.get(), pear.get(), &order), kResultOk);
    EXPECT_LT(order, 0);
    EXPECT_EQ(compare->compareObjects(pear.get(), apple.get(), &order), kResultOk);
    EXPECT_GT(order, 0);
    EXPECT_EQ(compare->compareObjects(apple.get(), apple.get(), &order), kResultOk);
    EXPECT_EQ(order, 0);

    order = 99;
    EXPECT_EQ(compare->compareObjects(apple.get(), pear.get(), nullptr), kInvalidArgument);
    EXPECT_EQ(compare->compareObjects(&greedy, apple.get(), &order), kInvalidArgument);
    EXPECT_EQ(compare->compareObjects(apple.get(), nullptr, &order), kInvalidArgument);
    EXPECT_EQ(order, 99);

    void* face = nullptr;
    EXPECT_EQ(compare->queryInterface(FUnknown::iid, &face), kResultOk);
    EXPECT_EQ(face, compare);
    EXPECT_EQ(compare->queryInterface(Krelthorn::kNullUID, &face), Krelthorn::kNoInterface);
    EXPECT_EQ(face, nullptr);
}

TEST(HostServices, RegisteredUnderTheirInterfaceIds) {
    runClassRegistrars();

    FUnknown* made = createInstanceByUid(Krelthorn::IHostList::iid);
    ASSERT_NE(made, nullptr);
    EXPECT_NE(objectFromUnknown(made, "UHostList"), nullptr);
    EXPECT_EQ(static_cast<Krelthorn::IHostList*>(made)->getCount(), 0);
    made->release();

    EXPECT_EQ(createInstanceByUid(Krelthorn::IObjectCompare::iid),
              static_cast<FUnknown*>(&UObjectCompare::program()));

    FUnknown* menuMade = createInstanceByUid(Krelthorn::IHostMenuBar::iid);
    ASSERT_NE(menuMade, nullptr);
    auto* menu = static_cast<Krelthorn::IHostMenuBar*>(menuMade);
    CmObject* object = cmObjectBehind(menu);
    ASSERT_NE(object, nullptr);
    EXPECT_TRUE(object->isTypeOf("UHostMenuBar"));
    EXPECT_TRUE(object->isA("CmObject"));
    // There is no menu bar yet: a general failure, for every item.
    EXPECT_EQ(menu->insertItem(7, "Edit", "Tidy", 0, "Edit", "Tidy"), Krelthorn::kInternalError);
    EXPECT_EQ(menu->removeItems(7, "Edit", "Tidy"), Krelthorn::kInternalError);
    CmRef<CmObject> copy(object->clone());
    EXPECT_TRUE(copy->isTypeOf("UHostMenuBar"));
    menu->release();
}

}  // namespace
