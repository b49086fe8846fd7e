#include "frame/source/base/fattributelist.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "frame/source/base/cmstring.h"

using Krelthorn::int32;
using Krelthorn::int64;
using Krelthorn::uint32;

namespace {

using AttrListSortedById = FAttributeList<FIntIDAttribute, uint32, CmOrderedArray>;
using AttrListById = FAttributeList<FIntIDAttribute, uint32, CmArray>;
using AttrListSortedByName = FAttributeList<FStringIDAttribute, const char*, CmOrderedArray>;

class AttrListProbe : public CmObject {
public:
    bool isA(const char* name) const override {
        return cmNameEquals(name, "AttrListProbe") || CmObject::isA(name);
    }
    CmObject* clone() const override { return new AttrListProbe(*this); }
};

template <class List>
std::vector<uint32> attrListIds(const List& list) {
    std::vector<uint32> ids;
    for (int32 i = 0; i < list.getAttributeCount(); ++i)
        ids.push_back(static_cast<FIntIDAttribute*>(list.getAttributeList()->at(i))->getId());
    return ids;
}

std::vector<std::string> attrListNames(const AttrListSortedByName& list) {
    std::vector<std::string> names;
    for (int32 i = 0; i < list.getAttributeCount(); ++i)
        names.emplace_back(
            static_cast<FStringIDAttribute*>(list.getAttributeList()->at(i))->getName().getText());
    return names;
}

}  // namespace

TEST(FAttributeList, NoArrayUntilFirstSet) {
    AttrListSortedById list;
    EXPECT_EQ(list.getAttributeList(), nullptr);
    EXPECT_FALSE(list.hasAttributeById(1));
    EXPECT_FALSE(list.removeAttributeById(1));
    EXPECT_EQ(list.intAttributeById(1), 0);
    list.setIntIdAttribute(1, 10);
    ASSERT_NE(list.getAttributeList(), nullptr);
    EXPECT_EQ(list.getAttributeList()->getOwnership(), kCmOwning);
    EXPECT_EQ(list.getAttributeList()->getGrowthStep(), 10);
}

TEST(FAttributeList, SettingAnExistingKeyKeepsItsPlace) {
    AttrListById list;
    const uint32 a = 0x41, b = 0x42;
    list.setIntIdAttribute(a, 1);
    list.setIntIdAttribute(b, 2);
    list.setIntIdAttribute(a, 3);
    EXPECT_EQ(attrListIds(list), (std::vector<uint32>{a, b}));
    EXPECT_EQ(list.intAttributeById(a), 3);
    EXPECT_EQ(list.intAttributeById(b), 2);
    EXPECT_EQ(list.indexOfAttributeById(b), 1);
}

TEST(FAttributeList, SortedIdsUseUnsignedOrder) {
    AttrListSortedById list;
    for (uint32 id : {0x80000000u, 1u, 0xFFFFFFFFu, 5u})
        list.setIntIdAttribute(id, static_cast<int64>(id));
    EXPECT_EQ(attrListIds(list), (std::vector<uint32>{1u, 5u, 0x80000000u, 0xFFFFFFFFu}));
    EXPECT_EQ(list.intAttributeById(0x80000000u), 0x80000000ll);
    EXPECT_EQ(list.indexOfAttributeById(7), -1);
}

TEST(FAttributeList, SortedLookupFindsEveryKey) {
    AttrListSortedById list;
    std::vector<uint32> ids;
    std::mt19937 random(42);
    while (ids.size() < 300) {
        const uint32 id = static_cast<uint32>(random());
        if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
    }
    for (uint32 id : ids)
        list.setIntIdAttribute(id, static_cast<int64>(id) * 2);
    for (uint32 id : ids) {
        int64 value = 0;
        ASSERT_TRUE(list.getIntAttributeById(id, value)) << id;
        EXPECT_EQ(value, static_cast<int64>(id) * 2);
        if (std::find(ids.begin(), ids.end(), id + 1) == ids.end()) {
            EXPECT_FALSE(list.hasAttributeById(id + 1)) << id + 1;
        }
    }
    std::vector<uint32> sorted = ids;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(attrListIds(list), sorted);
    for (size_t i = 0; i < ids.size(); i += 2)
        EXPECT_TRUE(list.removeAttributeById(ids[i]));
    for (size_t i = 0; i < ids.size(); ++i)
        EXPECT_EQ(list.hasAttributeById(ids[i]), i % 2 == 1);
}

TEST(FAttributeList, CallerBitsApplyOnlyWhenCreated) {
    AttrListSortedById list;
    list.setIntIdAttribute(1, 1, 3);
    list.setFloatAttributeById(1, 0.5, 0);
    EXPECT_EQ(list.findAttributeCellById(1)->getFlags(), 0x00C4);
    list.setFloatAttributeById(2, 0.5, 2);
    EXPECT_EQ(list.findAttributeCellById(2)->getFlags(), 0x0084);
    EXPECT_DOUBLE_EQ(list.getFloatAttributeById(2), 0.5);
    EXPECT_DOUBLE_EQ(list.getFloatAttributeById(3), 0.0);
}

TEST(FAttributeList, ObjectModesCountReferences) {
    CmRef<AttrListProbe> object(new AttrListProbe);
    AttrListSortedById list;
    // Mode 2: the cell adds one reference; removing the cell releases it.
    list.setObjectAttributeById(7, object.get(), 2);
    EXPECT_EQ(object->getRefCount(), 2);
    EXPECT_TRUE(list.removeAttributeById(7));
    EXPECT_EQ(object->getRefCount(), 1);
    // Mode 1: the caller's reference is taken over and released with the cell.
    object->addRefCount();
    list.setObjectAttributeById(7, object.get(), 1);
    EXPECT_EQ(object->getRefCount(), 2);
    list.setIntIdAttribute(7, 3);
    EXPECT_EQ(object->getRefCount(), 1);
    // Mode 0: borrowed.
    list.setObjectAttributeById(8, object.get(), 0);
    EXPECT_EQ(object->getRefCount(), 1);
    EXPECT_EQ(list.getObjectAttributeById(8), object.get());
    // A null object removes the cell; a missing one is not made for it.
    EXPECT_TRUE(list.setObjectAttributeById(8, nullptr, 1));
    EXPECT_FALSE(list.hasAttributeById(8));
    EXPECT_TRUE(list.setObjectAttributeById(9, nullptr, 1));
    EXPECT_FALSE(list.hasAttributeById(9));
}

TEST(FAttributeList, ObjectLookupFiltersByClass) {
    CmRef<AttrListProbe> object(new AttrListProbe);
    AttrListById list;
    list.setObjectAttributeById(1, object.get(), 2);
    EXPECT_EQ(list.getObjectAttributeById(1, "AttrListProbe"), object.get());
    EXPECT_EQ(list.getObjectAttributeById(1, "CmObject"), object.get());
    EXPECT_EQ(list.getObjectAttributeById(1, "CmString"), nullptr);
    EXPECT_EQ(list.getObjectAttributeById(2), nullptr);
    list.setIntIdAttribute(3, 4);
    EXPECT_EQ(list.getObjectAttributeById(3), nullptr);
    // A cell holding the object as an interface answers the object behind it.
    list.findAttributeCellById(3)->setInterface(object.get(), FAttributeValue::kShared);
    EXPECT_EQ(list.getObjectAttributeById(3, "AttrListProbe"), object.get());
    EXPECT_EQ(object->getRefCount(), 3);
}

TEST(FAttributeList, IntegerReadsAnswerPresence) {
    AttrListById list;
    CmRef<AttrListProbe> object(new AttrListProbe);
    list.setIntIdStringAttribute(1, "42abc");
    list.setObjectAttributeById(2, object.get(), 2);
    list.setFloatAttributeById(3, 2.5);
    int64 value = -1;
    EXPECT_TRUE(list.getIntAttributeById(1, value));
    EXPECT_EQ(value, 42);
    EXPECT_TRUE(list.getIntAttributeById(2, value));  // present, but no number
    EXPECT_EQ(value, 0);
    EXPECT_TRUE(list.getIntAttributeById(3, value));
    EXPECT_EQ(value, 0);
    value = -1;
    EXPECT_FALSE(list.getIntAttributeById(4, value));
    EXPECT_EQ(value, -1);
    EXPECT_STREQ(list.getIntIdStringAttribute(1), "42abc");
    EXPECT_EQ(list.getIntIdStringAttribute(4), nullptr);
}

TEST(FAttributeList, CopyHoldsItsOwnCells) {
    CmRef<AttrListProbe> object(new AttrListProbe);
    AttrListSortedById original;
    original.setIntIdAttribute(1, 10);
    original.setObjectAttributeById(2, object.get(), 2);
    {
        AttrListSortedById copy(original);
        EXPECT_NE(copy.getAttributeList(), original.getAttributeList());
        EXPECT_EQ(copy.intAttributeById(1), 10);
        EXPECT_EQ(copy.getObjectAttributeById(2), object.get());
        EXPECT_EQ(object->getRefCount(), 3);
        copy.setIntIdAttribute(1, 11);
        EXPECT_EQ(original.intAttributeById(1), 10);
        AttrListSortedById assigned;
        assigned.setIntIdAttribute(5, 5);
        assigned = copy;
        EXPECT_FALSE(assigned.hasAttributeById(5));
        EXPECT_EQ(assigned.intAttributeById(1), 11);
        EXPECT_EQ(object->getRefCount(), 4);
    }
    EXPECT_EQ(object->getRefCount(), 2);
}

TEST(FAttributeList, NamesSortByteWiseAndAreFound) {
    AttrListSortedByName list;
    for (const char* name : {"beta", "Alpha", "alpha", "gamma", "", "delta"})
        list.setStringAttribute(name, name);
    EXPECT_EQ(attrListNames(list),
              (std::vector<std::string>{"", "Alpha", "alpha", "beta", "delta", "gamma"}));
    for (const char* name : {"beta", "Alpha", "alpha", "gamma", "", "delta"}) {
        ASSERT_NE(list.findAttributeCell(name), nullptr) << name;
        EXPECT_STREQ(list.getStringAttribute(name), name);
    }
    EXPECT_EQ(list.findAttributeCell("ALPHA"), nullptr);
    EXPECT_EQ(list.indexOfAttribute("beta"), 3);
    EXPECT_EQ(list.indexOfAttribute("zeta"), -1);
}

TEST(FAttributeList, NameKeyedHelpers) {
    AttrListSortedByName list;
    CmRef<AttrListProbe> object(new AttrListProbe);
    EXPECT_TRUE(list.setIntAttribute("n", 5, 1));
    EXPECT_TRUE(list.setFloatAttribute("f", 1.25));
    EXPECT_TRUE(list.setObjectAttribute("o", object.get(), 2));
    int64 value = 0;
    EXPECT_TRUE(list.getIntAttribute("n", value));
    EXPECT_EQ(value, 5);
    EXPECT_EQ(list.intAttribute("missing"), 0);
    double floatValue = 0.0;
    EXPECT_TRUE(list.getFloatAttribute("f", floatValue));
    EXPECT_DOUBLE_EQ(floatValue, 1.25);
    floatValue = 7.0;
    EXPECT_FALSE(list.getFloatAttribute("absent", floatValue));
    EXPECT_DOUBLE_EQ(floatValue, 7.0);
    EXPECT_EQ(list.getObjectAttribute("o", "AttrListProbe"), object.get());
    EXPECT_EQ(list.findAttributeCell("n")->getFlags(), 0x0041);
    EXPECT_TRUE(list.hasAttribute("o"));
    EXPECT_TRUE(list.removeAttribute("o"));
    EXPECT_FALSE(list.removeAttribute("o"));
    EXPECT_EQ(object->getRefCount(), 1);
}

TEST(FAttributeList, BorrowedTextIsReferredToAndCopiedTextIsNot) {
    AttrListSortedByName list;
    static const char kShared[] = "shared text";
    ASSERT_TRUE(list.setStringAttribute("borrowed", kShared, true));
    ASSERT_TRUE(list.setStringAttribute("copied", kShared));
    EXPECT_EQ(list.getStringAttribute("borrowed"), kShared);
    EXPECT_NE(list.getStringAttribute("copied"), kShared);
    EXPECT_STREQ(list.getStringAttribute("copied"), kShared);
}
