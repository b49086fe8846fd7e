#include "frame/source/base/cmptrcontainer.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

TEST(PtrContainer, AddReplacesWithoutTouchingReferences) {
    CmRef<CmObject> first(new CmObject);
    CmRef<CmObject> second(new CmObject);
    CmPtrContainer holder;
    EXPECT_TRUE(holder.isEmpty());
    EXPECT_FALSE(holder.add(nullptr));
    EXPECT_TRUE(holder.add(first.get()));
    EXPECT_TRUE(holder.add(second.get()));
    EXPECT_EQ(holder.getCount(), 1);
    EXPECT_EQ(holder.at(0), second.get());
    EXPECT_EQ(holder.at(1), nullptr);
    EXPECT_TRUE(holder.contains(second.get()));
    EXPECT_FALSE(holder.contains(first.get()));
    EXPECT_EQ(first->getRefCount(), 1);
    EXPECT_EQ(second->getRefCount(), 1);
}

TEST(PtrContainer, EveryRemovalClearsWhateverItIsGiven) {
    CmRef<CmObject> held(new CmObject);
    CmRef<CmObject> stranger(new CmObject);
    CmPtrContainer holder;
    using Removal = bool (*)(CmPtrContainer&, CmObject*);
    const Removal removals[] = {
        [](CmPtrContainer& h, CmObject* s) { return h.remove(s); },
        [](CmPtrContainer& h, CmObject*) { return h.removeAt(5); },
        [](CmPtrContainer& h, CmObject*) {
            CmPtrContainer other;
            std::unique_ptr<CmIterator> walker = other.newIterator();
            return h.removeAtIterator(*walker);
        },
        [](CmPtrContainer& h, CmObject*) {
            h.removeAll();
            return true;
        },
    };
    for (Removal removal : removals) {
        ASSERT_TRUE(holder.add(held.get()));
        EXPECT_TRUE(removal(holder, stranger.get()));
        EXPECT_TRUE(holder.isEmpty());
        EXPECT_EQ(holder.at(0), nullptr);
        EXPECT_EQ(held->getRefCount(), 1);
    }
}

TEST(PtrContainer, AnswersAsAContainerAndCannotBeCloned) {
    CmPtrContainer holder;
    EXPECT_STREQ(holder.getClassName(), "CmContainer");
    EXPECT_TRUE(holder.isTypeOf("CmContainer"));
    EXPECT_TRUE(holder.isA("CmObject"));
    EXPECT_EQ(holder.getClassRecord(), &CmContainer::classRecord);
    EXPECT_EQ(holder.clone(), nullptr);
}

TEST(PtrContainer, IteratorWalksTheOneElement) {
    CmRef<CmObject> held(new CmObject);
    CmPtrContainer holder;
    EXPECT_TRUE(holder.newIterator()->isDone());
    ASSERT_TRUE(holder.add(held.get()));
    std::unique_ptr<CmIterator> iterator = holder.newIterator();
    EXPECT_EQ(iterator->current(), held.get());
    EXPECT_EQ(iterator->next(), held.get());
    EXPECT_TRUE(iterator->isDone());
    EXPECT_EQ(iterator->next(), nullptr);
    iterator->last();
    EXPECT_EQ(iterator->previous(), held.get());
    EXPECT_TRUE(iterator->isDone());
    EXPECT_EQ(holder.indexOf(held.get()), 0);
}

}  // namespace
