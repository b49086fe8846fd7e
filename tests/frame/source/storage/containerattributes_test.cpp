// The attribute form of the containers: the ownership mode and the elements queued as
// objects, restored with the same mode and elements.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "frame/source/base/cmarray.h"
#include "frame/source/base/cmclassrecord.h"
#include "frame/source/base/cmcontainer.h"
#include "frame/source/base/cmlinkedlist.h"
#include "frame/source/base/cmorderedarray.h"
#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fxmlobject.h"

using Krelthorn::int32;
using Krelthorn::int64;

namespace {

// An element that stores and restores one number, and counts its live instances.
class ContAttrElement : public CmObject {
    CM_DECLARE_CLASS(ContAttrElement, CmObject)
public:
    static int alive;

    ContAttrElement() { ++alive; }
    explicit ContAttrElement(int32 v) : value(v) { ++alive; }
    ContAttrElement(const ContAttrElement& other) : CmObject(other), value(other.value) { ++alive; }
    ~ContAttrElement() override { --alive; }

    std::int32_t compare(const CmObject* other) const override {
        const int32 otherValue = static_cast<const ContAttrElement*>(other)->value;
        return value < otherValue ? -1 : (value > otherValue ? 1 : 0);
    }
    bool storeAttributes(FAttributes& attributes) override { return attributes.setInt("v", value); }
    bool restoreAttributes(FAttributes& attributes) override {
        return attributes.getInt32("v", value);
    }

    int32 value = 0;
};

int ContAttrElement::alive = 0;
CM_DEFINE_CLASS(ContAttrElement, CmObject);

std::vector<CmObject*> contAttrElements(const CmContainer& container) {
    std::vector<CmObject*> elements;
    std::unique_ptr<CmIterator> iterator = container.newIterator();
    while (!iterator->isDone())
        elements.push_back(iterator->next());
    return elements;
}

std::vector<int32> contAttrValues(const CmContainer& container) {
    std::vector<int32> values;
    for (CmObject* element : contAttrElements(container))
        values.push_back(static_cast<ContAttrElement*>(element)->value);
    return values;
}

// The three elements every round trip uses, held by the test.
struct ContAttrTrio {
    ContAttrTrio() {
        for (int32 v : {3, 1, 2})
            held.emplace_back(new ContAttrElement(v));
    }
    void fill(CmContainer& container) {
        for (auto& element : held)
            ASSERT_TRUE(container.add(element.get()));
    }
    std::vector<CmRef<ContAttrElement>> held;
};

}  // namespace

class ContainerAttributesTest : public ::testing::Test {
protected:
    void SetUp() override { aliveAtStart = ContAttrElement::alive; }
    void TearDown() override { EXPECT_EQ(ContAttrElement::alive, aliveAtStart); }
    int aliveAtStart = 0;
};

TEST_F(ContainerAttributesTest, SharingContainersRoundTripWithModeAndElements) {
    struct Case {
        const char* label;
        CmContainer* (*make)();
    };
    const Case cases[] = {
        {"linked list", []() -> CmContainer* { return new CmLinkedList; }},
        {"array", []() -> CmContainer* { return new CmArray; }},
        {"ordered array", []() -> CmContainer* { return new CmOrderedArray; }},
    };
    for (const Case& c : cases) {
        ContAttrTrio trio;
        CmRef<CmContainer> source(c.make());
        source->setOwnership(kCmSharing);
        trio.fill(*source);
        const std::vector<int32> order = contAttrValues(*source);

        CmRef<CmContainer> restored(c.make());
        {
            CmRef<FAttributes> tree(new FAttributes);
            ASSERT_TRUE(source->storeAttributes(*tree)) << c.label;
            EXPECT_EQ(tree->intValue("ownership"), 2) << c.label;
            EXPECT_EQ(tree->getQueueCount("obj"), 3) << c.label;
            ASSERT_TRUE(restored->restoreAttributes(*tree)) << c.label;
        }
        EXPECT_EQ(restored->getOwnership(), kCmSharing) << c.label;
        EXPECT_EQ(contAttrElements(*restored), contAttrElements(*source)) << c.label;
        EXPECT_EQ(contAttrValues(*restored), order) << c.label;
        // The test's, the source's and the restored container's reference each.
        for (auto& element : trio.held)
            EXPECT_EQ(element->getRefCount(), 3) << c.label;
        restored.reset();
        for (auto& element : trio.held)
            EXPECT_EQ(element->getRefCount(), 2) << c.label;
    }
}

TEST_F(ContainerAttributesTest, ReferencesOnlyStoresNoOwnershipEntry) {
    ContAttrTrio trio;
    CmRef<CmLinkedList> source(new CmLinkedList);
    trio.fill(*source);
    CmRef<FAttributes> tree(new FAttributes);
    ASSERT_TRUE(source->storeAttributes(*tree));
    EXPECT_FALSE(tree->hasAttribute("ownership"));
    EXPECT_EQ(tree->getQueueCount("obj"), 3);
    for (auto& element : trio.held)
        EXPECT_EQ(element->getRefCount(), 1);  // the tree borrows

    CmRef<CmArray> restored(new CmArray);
    restored->setOwnership(kCmSharing);  // replaced by what was stored
    ASSERT_TRUE(restored->restoreAttributes(*tree));
    EXPECT_EQ(restored->getOwnership(), kCmReferencesOnly);
    EXPECT_EQ(contAttrElements(*restored), contAttrElements(*source));
    for (auto& element : trio.held)
        EXPECT_EQ(element->getRefCount(), 1);  // nobody took a reference
}

TEST_F(ContainerAttributesTest, OwningContainerTakesOverTheHandedOutReference) {
    CmRef<CmLinkedList> restored(new CmLinkedList);
    {
        // The tree only borrows the elements, so it is resolved into data before the
        // source goes.
        CmRef<FAttributes> tree(new FAttributes);
        CmRef<CmLinkedList> source(new CmLinkedList);
        source->setOwnership(kCmOwning);
        source->append(new ContAttrElement(7));
        source->append(new ContAttrElement(8));
        ASSERT_TRUE(source->storeAttributes(*tree));
        EXPECT_EQ(tree->intValue("ownership"), 1);
        ASSERT_TRUE(tree->resolveInstances());
        source.reset();
        EXPECT_EQ(ContAttrElement::alive, aliveAtStart);
        ASSERT_TRUE(restored->restoreAttributes(*tree));
    }
    EXPECT_EQ(restored->getOwnership(), kCmOwning);
    EXPECT_EQ(contAttrValues(*restored), (std::vector<int32>{7, 8}));
    for (CmObject* element : contAttrElements(*restored))
        EXPECT_EQ(element->getRefCount(), 1);  // the container's alone
}

TEST_F(ContainerAttributesTest, ElementThatCannotBeMadeDoesNotDropTheRest) {
    CmRef<FAttributes> tree(new FAttributes);
    tree->setInt("ownership", 2);
    // A record of a class the program does not know, then a real element.
    auto* unknown = new FXmlInstance(1, "ContAttrNoSuchClass", new FAttributes);
    ASSERT_TRUE(tree->queueObject("obj", unknown, true));
    CmRef<ContAttrElement> element(new ContAttrElement(5));
    ASSERT_TRUE(tree->queueObject("obj", element.get(), true));
    element->addRefCount();  // the tree's owning list took one over

    CmRef<CmArray> restored(new CmArray);
    ASSERT_TRUE(restored->restoreAttributes(*tree));
    EXPECT_EQ(restored->getCount(), 1);
    EXPECT_EQ(restored->at(0), element.get());
    EXPECT_EQ(restored->getOwnership(), kCmSharing);
    // The queue reads from its start again afterwards.
    CmRef<CmObject> first(tree->unqueueObject("obj"));
    CmRef<CmObject> second(tree->unqueueObject("obj"));
    EXPECT_EQ(first.get(), nullptr);
    EXPECT_EQ(second.get(), element.get());
}

TEST_F(ContainerAttributesTest, UnknownModeIsRestoredAsReferencesOnly) {
    CmRef<FAttributes> tree(new FAttributes);
    tree->setInt("ownership", 7);
    CmRef<ContAttrElement> element(new ContAttrElement(5));
    tree->queueObject("obj", element.get(), false);
    CmRef<CmLinkedList> restored(new CmLinkedList);
    ASSERT_TRUE(restored->restoreAttributes(*tree));
    EXPECT_EQ(restored->getOwnership(), kCmReferencesOnly);
    EXPECT_EQ(restored->getCount(), 1);
    EXPECT_EQ(element->getRefCount(), 1);
}
