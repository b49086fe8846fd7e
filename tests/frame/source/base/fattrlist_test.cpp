#include "frame/source/base/fattrlist.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "frame/source/base/cmclassrecord.h"

using Krelthorn::int32;
using Krelthorn::int64;

namespace {

class QueueProbe : public CmObject {
public:
    explicit QueueProbe(int32 tag = 0) : tag(tag) {}
    CmObject* clone() const override { return new QueueProbe(*this); }
    int32 tag;
};

}  // namespace

TEST(FIntList, HandsOutInOrderThenFalseThenRestarts) {
    FIntList list;
    for (int64 v : {10, 20, 30})
        EXPECT_TRUE(list.add(v));
    int64 value = 0;
    for (int64 expected : {10, 20, 30}) {
        ASSERT_TRUE(list.next(value));
        EXPECT_EQ(value, expected);
    }
    value = -1;
    EXPECT_FALSE(list.next(value));
    EXPECT_EQ(value, -1);
    EXPECT_EQ(list.getPosition(), 0);
    ASSERT_TRUE(list.next(value));
    EXPECT_EQ(value, 10);
    list.resetPosition();
    ASSERT_TRUE(list.next(value));
    EXPECT_EQ(value, 10);
    EXPECT_EQ(list.getCount(), 3);
    EXPECT_EQ(list.at(2), 30);
    EXPECT_EQ(list.at(3), 0);
}

TEST(FIntList, EmptyAndStrayPositionsRestart) {
    FIntList list;
    int64 value = 0;
    EXPECT_FALSE(list.next(value));
    list.add(1);
    list.setPosition(-3);
    EXPECT_FALSE(list.next(value));
    EXPECT_EQ(list.getPosition(), 0);
    EXPECT_TRUE(list.next(value));
}

TEST(FIntList, AppendingKeepsThePosition) {
    FIntList list;
    list.add(1);
    int64 value = 0;
    list.next(value);
    list.add(2);
    EXPECT_EQ(list.getPosition(), 1);
    ASSERT_TRUE(list.next(value));
    EXPECT_EQ(value, 2);
}

TEST(FFloatList, CloneCopiesEntriesAndPosition) {
    FFloatList list;
    list.add(0.5);
    list.add(1.5);
    double value = 0;
    list.next(value);
    CmRef<CmObject> clone(list.clone());
    auto* copy = static_cast<FFloatList*>(clone.get());
    EXPECT_EQ(copy->getPosition(), 1);
    ASSERT_TRUE(copy->next(value));
    EXPECT_DOUBLE_EQ(value, 1.5);
    list.add(2.5);
    EXPECT_EQ(copy->getCount(), 2);
    EXPECT_FALSE(copy->next(value));
}

TEST(FStringList, UnqueueHandsOutCopies) {
    FStringList list(true);
    list.add("one");
    list.add("two");
    Krelthorn::String first, second;
    ASSERT_TRUE(list.next(first));
    ASSERT_TRUE(list.next(second));
    EXPECT_FALSE(list.next(first));
    EXPECT_STREQ(first.getText(), "one");
    EXPECT_NE(first.getText(), list.at(0));
    first.assignChars("changed");  // the caller's copy, not the list's text
    list.resetPosition();
    Krelthorn::String again;
    ASSERT_TRUE(list.next(again));
    EXPECT_STREQ(again.getText(), "one");
    ASSERT_TRUE(list.next(again));
    EXPECT_STREQ(again.getText(), "two");
}

TEST(FStringList, OwningCopiesBorrowingKeepsPointers) {
    char text[] = "mutable";
    FStringList owning(true), borrowing(false);
    EXPECT_TRUE(owning.add(text));
    EXPECT_TRUE(borrowing.add(text));
    EXPECT_FALSE(owning.add(nullptr));
    text[0] = 'M';
    EXPECT_STREQ(owning.at(0), "mutable");
    EXPECT_EQ(borrowing.at(0), text);
    EXPECT_EQ(borrowing.nextText(), text);
    EXPECT_EQ(borrowing.nextText(), nullptr);
    EXPECT_EQ(owning.at(1), nullptr);
}

TEST(FStringList, TakesOverBlocksOnlyWhenOwning) {
    FStringList owning(true), borrowing(false);
    char* block = static_cast<char*>(std::malloc(4));
    std::memcpy(block, "abc", 4);
    EXPECT_FALSE(borrowing.addTaken(block));
    EXPECT_TRUE(owning.addTaken(block));  // freed with the list
    EXPECT_EQ(owning.at(0), block);
}

TEST(FStringList, MakeOwningCopiesBorrowedTexts) {
    char text[] = "lent";
    FStringList list(false);
    list.add(text);
    EXPECT_TRUE(list.makeOwning());
    EXPECT_TRUE(list.isOwning());
    EXPECT_NE(list.at(0), text);
    text[0] = 'x';
    EXPECT_STREQ(list.at(0), "lent");
}

TEST(FStringList, CloneKeepsModeAndCopiesOwnedTexts) {
    FStringList owning(true);
    owning.add("a");
    owning.add("b");
    owning.nextText();
    CmRef<CmObject> clone(owning.clone());
    auto* copy = static_cast<FStringList*>(clone.get());
    EXPECT_TRUE(copy->isOwning());
    EXPECT_EQ(copy->getPosition(), 1);
    EXPECT_NE(copy->at(0), owning.at(0));
    EXPECT_STREQ(copy->at(1), "b");

    const char* text = "shared";
    FStringList borrowing(false);
    borrowing.add(text);
    CmRef<CmObject> borrowedClone(borrowing.clone());
    EXPECT_FALSE(static_cast<FStringList*>(borrowedClone.get())->isOwning());
    EXPECT_EQ(static_cast<FStringList*>(borrowedClone.get())->at(0), text);
}

TEST(FObjectList, OwningReleasesBorrowingDoesNot) {
    CmRef<QueueProbe> object(new QueueProbe);
    {
        FObjectList borrowing(false);
        EXPECT_TRUE(borrowing.add(object.get()));
        EXPECT_EQ(object->getRefCount(), 1);
        object->addRefCount();
        FObjectList owning(true);
        EXPECT_TRUE(owning.add(object.get()));
        EXPECT_TRUE(owning.isOwning());
        EXPECT_FALSE(borrowing.isOwning());
        EXPECT_EQ(object->getRefCount(), 2);
        EXPECT_FALSE(owning.add(nullptr));
    }
    EXPECT_EQ(object->getRefCount(), 1);
}

TEST(FObjectList, HandsOutObjectsThenNullAndRestarts) {
    FObjectList list(true);
    list.add(new QueueProbe(1));
    list.add(new QueueProbe(2));
    EXPECT_EQ(static_cast<QueueProbe*>(list.next())->tag, 1);
    EXPECT_EQ(static_cast<QueueProbe*>(list.next())->tag, 2);
    EXPECT_EQ(list.next(), nullptr);
    EXPECT_EQ(list.getPosition(), 0);
    EXPECT_EQ(static_cast<QueueProbe*>(list.next())->tag, 1);
}

TEST(FObjectList, CloneOfOwningListClonesObjects) {
    FObjectList list(true);
    list.add(new QueueProbe(7));
    list.next();
    CmRef<CmObject> clone(list.clone());
    auto* copy = static_cast<FObjectList*>(clone.get());
    EXPECT_TRUE(copy->isOwning());
    EXPECT_EQ(copy->getPosition(), 1);
    ASSERT_NE(copy->at(0), nullptr);
    EXPECT_NE(copy->at(0), list.at(0));
    EXPECT_EQ(static_cast<QueueProbe*>(copy->at(0))->tag, 7);

    CmRef<QueueProbe> object(new QueueProbe);
    FObjectList borrowing(false);
    borrowing.add(object.get());
    CmRef<CmObject> borrowedClone(borrowing.clone());
    EXPECT_EQ(static_cast<FObjectList*>(borrowedClone.get())->at(0), object.get());
    EXPECT_EQ(object->getRefCount(), 1);
}

TEST(FSubList, TakesOverNodes) {
    CmRef<QueueProbe> node(new QueueProbe(3));
    {
        FSubList list;
        node->addRefCount();
        EXPECT_TRUE(list.add(node.get()));
        EXPECT_EQ(list.next(), node.get());
        EXPECT_EQ(list.next(), nullptr);
        EXPECT_EQ(node->getRefCount(), 2);
    }
    EXPECT_EQ(node->getRefCount(), 1);
}

TEST(FAttrList, ClassTestsWithoutRecords) {
    FIntList ints;
    FFloatList floats;
    FStringList strings(true);
    FObjectList objects(true);
    FSubList subs;
    const CmObject* lists[] = {&ints, &floats, &strings, &objects, &subs};
    const char* names[] = {"FIntList", "FFloatList", "FStringList", "FObjectList", "FSubList"};
    for (int i = 0; i < 5; ++i) {
        EXPECT_STREQ(lists[i]->getClassName(), names[i]);
        EXPECT_TRUE(lists[i]->isA(names[i]));
        EXPECT_TRUE(lists[i]->isA("FAttrList"));
        EXPECT_TRUE(lists[i]->isA("CmObject"));
        EXPECT_TRUE(lists[i]->isTypeOf(names[i]));
        EXPECT_FALSE(lists[i]->isA("FAttributes"));
        EXPECT_EQ(findClassRecord(names[i]), nullptr);
    }
}

TEST(FAttrBuffer, PointsToTheCallersBytes) {
    const unsigned char bytes[] = {1, 2, 3};
    FAttrBuffer buffer(bytes, 3);
    CmRef<CmObject> clone(buffer.clone());
    auto* copy = static_cast<FAttrBuffer*>(clone.get());
    EXPECT_EQ(copy->getData(), bytes);
    EXPECT_EQ(copy->getSize(), 3u);
    FAttrBuffer none(nullptr, 5);
    EXPECT_EQ(none.getSize(), 0u);
}
