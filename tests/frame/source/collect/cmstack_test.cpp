#include "frame/source/collect/cmstack.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A counted value that counts its destructions.
class StackProbe : public CmObject {
public:
    StackProbe(int probeValue, int* destroyedCounter)
        : value(probeValue), destroyed(destroyedCounter) {}
    ~StackProbe() override {
        if (destroyed) ++*destroyed;
    }
    CmObject* clone() const override { return new StackProbe(*this); }
    bool isEqual(const CmObject* other) const override {
        auto* probe = dynamic_cast<const StackProbe*>(other);
        return probe && probe->value == value;
    }

    int value;
    int* destroyed;
};

CmRef<StackProbe> stackMake(int value, int* destroyed = nullptr) {
    return CmRef<StackProbe>(new StackProbe(value, destroyed));
}

std::vector<int> stackValues(const CmStack& stack) {
    std::vector<int> values;
    std::unique_ptr<CmIterator> iterator = stack.newIterator();
    while (!iterator->isDone())
        values.push_back(static_cast<StackProbe*>(iterator->next())->value);
    return values;
}

TEST(StackClass, RecordCreatesAnEmptyStack) {
    EXPECT_STREQ(CmStack::classRecord.getName(), "CmStack");
    EXPECT_STREQ(CmStack::classRecord.getParent()->getName(), "CmLinkedList");
    CmRef<CmObject> created(CmStack::classRecord.create());
    ASSERT_TRUE(created);
    EXPECT_STREQ(created->getClassName(), "CmStack");
    EXPECT_TRUE(created->isA("CmLinkedList"));
    EXPECT_TRUE(created->isA("CmContainer"));
    auto* stack = static_cast<CmStack*>(created.get());
    EXPECT_TRUE(stack->isEmpty());
    EXPECT_EQ(stack->getOwnership(), kCmReferencesOnly);
}

TEST(StackOperations, PopAndTopOfEmptyStackAreNull) {
    CmStack stack;
    EXPECT_EQ(stack.pop(), nullptr);
    EXPECT_EQ(stack.top(), nullptr);
    EXPECT_EQ(stack.removeBottom(), nullptr);
    EXPECT_EQ(stack.getCount(), 0);
    EXPECT_FALSE(stack.push(nullptr));
    EXPECT_EQ(stack.getCount(), 0);
}

TEST(StackOperations, LastInFirstOutWithBottomRemoval) {
    CmRef<StackProbe> a = stackMake(1);
    CmRef<StackProbe> b = stackMake(2);
    CmRef<StackProbe> c = stackMake(3);
    CmStack stack;
    ASSERT_TRUE(stack.push(a.get()));
    ASSERT_TRUE(stack.push(b.get()));
    ASSERT_TRUE(stack.push(c.get()));
    EXPECT_EQ(stack.top(), c.get());
    EXPECT_EQ(stackValues(stack), (std::vector<int>{3, 2, 1}));  // top first
    EXPECT_EQ(stack.removeBottom(), a.get());
    EXPECT_EQ(stack.pop(), c.get());
    EXPECT_EQ(stack.pop(), b.get());
    EXPECT_TRUE(stack.isEmpty());
    EXPECT_EQ(stack.pop(), nullptr);
    // Emptied through both ends, the list must still link new elements correctly.
    ASSERT_TRUE(stack.push(a.get()));
    EXPECT_EQ(stack.removeBottom(), a.get());
    EXPECT_TRUE(stack.isEmpty());
    ASSERT_TRUE(stack.push(b.get()));
    ASSERT_TRUE(stack.append(c.get()));
    EXPECT_EQ(stackValues(stack), (std::vector<int>{2, 3}));
}

TEST(StackOwnership, OwningStackReleasesRemainingButNotPopped) {
    int destroyed = 0;
    StackProbe* popped = nullptr;
    StackProbe* bottom = nullptr;
    {
        CmStack stack;
        stack.setOwnership(kCmOwning);
        ASSERT_TRUE(stack.push(new StackProbe(1, &destroyed)));
        ASSERT_TRUE(stack.push(new StackProbe(2, &destroyed)));
        ASSERT_TRUE(stack.push(new StackProbe(3, &destroyed)));
        ASSERT_TRUE(stack.push(new StackProbe(4, &destroyed)));
        popped = static_cast<StackProbe*>(stack.pop());
        bottom = static_cast<StackProbe*>(stack.removeBottom());
        EXPECT_EQ(destroyed, 0);
    }
    EXPECT_EQ(destroyed, 2);
    ASSERT_NE(popped, nullptr);
    ASSERT_NE(bottom, nullptr);
    EXPECT_EQ(popped->value, 4);
    EXPECT_EQ(bottom->value, 1);
    // The caller took over the stack's references.
    EXPECT_EQ(popped->getRefCount(), 1);
    EXPECT_EQ(bottom->getRefCount(), 1);
    popped->releaseCount();
    bottom->releaseCount();
    EXPECT_EQ(destroyed, 4);
}

TEST(StackOwnership, PushAddsReferenceOnlyWhenSharingAndPopHandsItOver) {
    struct Case {
        std::uint16_t mode;
        int pushDelta;
    };
    for (const Case& c : {Case{kCmReferencesOnly, 0}, Case{kCmOwning, 0}, Case{kCmSharing, 1}}) {
        SCOPED_TRACE(c.mode);
        CmRef<StackProbe> element = stackMake(1);
        CmStack stack;
        stack.setOwnership(c.mode);
        if (c.mode == kCmOwning) element->addRefCount();  // handed to the stack
        const std::int32_t before = element->getRefCount();
        ASSERT_TRUE(stack.push(element.get()));
        EXPECT_EQ(element->getRefCount() - before, c.pushDelta);
        const std::int32_t held = element->getRefCount();
        EXPECT_EQ(stack.pop(), element.get());
        EXPECT_EQ(element->getRefCount(), held);
        if (c.mode != kCmReferencesOnly) element->releaseCount();
    }
}

TEST(StackCopy, CloneAndAssignCopyElementsAndMode) {
    CmRef<StackProbe> a = stackMake(1);
    CmRef<StackProbe> b = stackMake(2);
    CmStack stack;
    stack.setOwnership(kCmSharing);
    ASSERT_TRUE(stack.push(a.get()));
    ASSERT_TRUE(stack.push(b.get()));

    CmRef<CmObject> clone(stack.clone());
    EXPECT_STREQ(clone->getClassName(), "CmStack");
    auto* copy = static_cast<CmStack*>(clone.get());
    EXPECT_EQ(copy->getOwnership(), kCmSharing);
    EXPECT_EQ(stackValues(*copy), (std::vector<int>{2, 1}));
    EXPECT_EQ(a->getRefCount(), 3);

    CmStack assigned;
    CmRef<StackProbe> old = stackMake(9);
    assigned.setOwnership(kCmSharing);
    ASSERT_TRUE(assigned.push(old.get()));
    assigned = stack;
    EXPECT_EQ(old->getRefCount(), 1);
    EXPECT_EQ(stackValues(assigned), (std::vector<int>{2, 1}));
    EXPECT_EQ(assigned.top(), b.get());

    clone.reset();
    EXPECT_EQ(a->getRefCount(), 3);  // stack and assigned
}

}  // namespace
