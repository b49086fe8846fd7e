#include "frame/source/collect/cmqueue.h"

#include <gtest/gtest.h>

#include "frame/source/base/cmclassrecord.h"

TEST(CmQueue, DequeueOnEmptyGivesNull) {
    CmRef<CmQueue> queue(new CmQueue);
    EXPECT_EQ(queue->dequeue(), nullptr);
    EXPECT_EQ(queue->peek(), nullptr);
}

TEST(CmQueue, FirstInFirstOutWithQueueReferenceHandedOver) {
    CmRef<CmQueue> queue(new CmQueue);
    queue->setOwnership(kCmSharing);
    CmRef<CmObject> a(new CmObject);
    CmRef<CmObject> b(new CmObject);
    ASSERT_TRUE(queue->enqueue(a.get()));
    ASSERT_TRUE(queue->enqueue(b.get()));
    EXPECT_EQ(a->getRefCount(), 2);
    EXPECT_EQ(queue->peek(), a.get());
    EXPECT_EQ(a->getRefCount(), 2);  // peeking adds no reference

    CmRef<CmObject> first(queue->dequeue());
    EXPECT_EQ(first.get(), a.get());
    EXPECT_EQ(a->getRefCount(), 2);  // the queue's reference now sits in `first`
    CmRef<CmObject> second(queue->dequeue());
    EXPECT_EQ(second.get(), b.get());
    EXPECT_EQ(queue->dequeue(), nullptr);
    EXPECT_EQ(queue->getCount(), 0);
}

TEST(CmQueue, RefusesNull) {
    CmRef<CmQueue> queue(new CmQueue);
    EXPECT_FALSE(queue->enqueue(nullptr));
    EXPECT_EQ(queue->getCount(), 0);
}

TEST(CmQueue, CreatedByNameAndCopiedWithElements) {
    CmRef<CmObject> made(createObjectByName("CmQueue"));
    ASSERT_NE(made.get(), nullptr);
    EXPECT_TRUE(made->isA("CmLinkedList"));
    EXPECT_TRUE(made->isA("CmContainer"));

    CmRef<CmQueue> queue(new CmQueue);
    queue->setOwnership(kCmSharing);
    CmRef<CmObject> a(new CmObject);
    queue->enqueue(a.get());
    CmRef<CmQueue> copy(static_cast<CmQueue*>(queue->clone()));
    EXPECT_EQ(copy->getOwnership(), kCmSharing);
    EXPECT_EQ(copy->peek(), a.get());
    EXPECT_EQ(a->getRefCount(), 3);
}
