#include "frame/source/collect/cmstack.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tests/support/containerchecks.h"
#include "tests/support/containerprobe.h"

namespace {

TEST(StackClass, RecordCreatesAnEmptyStack) {
    CmRef<CmObject> created(CmStack::classRecord.create());
    ASSERT_TRUE(created);
    TestSupport::expectFreshContainer(*created, CmStack::classRecord, "CmStack", "CmLinkedList");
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
    auto a = TestSupport::makeProbe(1);
    auto b = TestSupport::makeProbe(2);
    auto c = TestSupport::makeProbe(3);
    CmStack stack;
    ASSERT_TRUE(stack.push(a.get()));
    ASSERT_TRUE(stack.push(b.get()));
    ASSERT_TRUE(stack.push(c.get()));
    EXPECT_EQ(stack.top(), c.get());
    EXPECT_EQ(TestSupport::valuesOf(stack), (std::vector<int>{3, 2, 1}));  // top first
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
    EXPECT_EQ(TestSupport::valuesOf(stack), (std::vector<int>{2, 3}));
}

TEST(StackOwnership, OwningStackReleasesRemainingButNotPopped) {
    int destroyed = 0;
    TestSupport::Probe* popped = nullptr;
    TestSupport::Probe* bottom = nullptr;
    {
        CmStack stack;
        stack.setOwnership(kCmOwning);
        ASSERT_TRUE(stack.push(new TestSupport::Probe(1, &destroyed)));
        ASSERT_TRUE(stack.push(new TestSupport::Probe(2, &destroyed)));
        ASSERT_TRUE(stack.push(new TestSupport::Probe(3, &destroyed)));
        ASSERT_TRUE(stack.push(new TestSupport::Probe(4, &destroyed)));
        popped = static_cast<TestSupport::Probe*>(stack.pop());
        bottom = static_cast<TestSupport::Probe*>(stack.removeBottom());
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
    for (const TestSupport::ModeCase& c : TestSupport::kModeCases) {
        SCOPED_TRACE(c.label);
        auto element = TestSupport::makeProbe(1);
        CmStack stack;
        stack.setOwnership(c.mode);
        CmObject* handed = TestSupport::handIn(stack, element.get());
        const std::int32_t before = element->getRefCount();
        ASSERT_TRUE(stack.push(handed));
        EXPECT_EQ(element->getRefCount() - before, c.insertDelta);
        const std::int32_t held = element->getRefCount();
        EXPECT_EQ(stack.pop(), element.get());
        EXPECT_EQ(element->getRefCount(), held);
        if (c.mode != kCmReferencesOnly) element->releaseCount();
    }
}

TEST(StackCopy, CloneAndAssignCopyElementsAndMode) {
    auto a = TestSupport::makeProbe(1);
    auto b = TestSupport::makeProbe(2);
    CmStack stack;
    stack.setOwnership(kCmSharing);
    ASSERT_TRUE(stack.push(a.get()));
    ASSERT_TRUE(stack.push(b.get()));

    CmRef<CmObject> clone(stack.clone());
    EXPECT_STREQ(clone->getClassName(), "CmStack");
    auto* copy = static_cast<CmStack*>(clone.get());
    EXPECT_EQ(copy->getOwnership(), kCmSharing);
    EXPECT_EQ(TestSupport::valuesOf(*copy), (std::vector<int>{2, 1}));
    EXPECT_EQ(a->getRefCount(), 3);

    CmStack assigned;
    auto old = TestSupport::makeProbe(9);
    assigned.setOwnership(kCmSharing);
    ASSERT_TRUE(assigned.push(old.get()));
    assigned = stack;
    EXPECT_EQ(old->getRefCount(), 1);
    EXPECT_EQ(TestSupport::valuesOf(assigned), (std::vector<int>{2, 1}));
    EXPECT_EQ(assigned.top(), b.get());

    clone.reset();
    EXPECT_EQ(a->getRefCount(), 3);  // stack and assigned
}

}  // namespace
