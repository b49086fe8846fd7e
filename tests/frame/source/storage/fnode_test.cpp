#include "frame/source/storage/fnode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/source/base/cmarray.h"
#include "frame/source/base/cmclassrecord.h"
#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/ftree.h"

namespace {

// A child made with its name and handed to the parent, which takes the reference.
FNode* nodeTestAdd(FNode& parent, const char* name) {
    auto* child = new FNode(name, &parent);
    EXPECT_TRUE(parent.addChild(child));
    return child;
}

std::vector<std::string> nodeTestChildNames(const FNode& parent) {
    std::vector<std::string> names;
    for (int i = 0; i < parent.countChildren(); ++i)
        names.emplace_back(parent.getChild(i)->getName().getText());
    return names;
}

}  // namespace

TEST(FNode, SiblingNamesAreNumbered) {
    CmRef<FNode> mixer(new FNode("Mixer"));
    nodeTestAdd(*mixer, "Bus");
    nodeTestAdd(*mixer, "Bus");
    nodeTestAdd(*mixer, "Bus");
    EXPECT_EQ(nodeTestChildNames(*mixer), (std::vector<std::string>{"Bus", "Bus 2", "Bus 3"}));

    // Added without a name-giving constructor: addChild makes it unique too.
    CmRef<FNode> loose(new FNode("Bus"));
    ASSERT_TRUE(mixer->addChild(CmRef<FNode>::share(loose.get()).detach()));
    EXPECT_STREQ(loose->getName().getText(), "Bus 4");
}

TEST(FNode, RenameKeepsOwnNumberWhileLowerOneIsTaken) {
    CmRef<FNode> mixer(new FNode("Mixer"));
    nodeTestAdd(*mixer, "Bus");
    FNode* bus2 = nodeTestAdd(*mixer, "Bus");
    FNode* bus3 = nodeTestAdd(*mixer, "Bus");
    bus3->setName("Bus");
    EXPECT_STREQ(bus3->getName().getText(), "Bus 3");

    ASSERT_TRUE(mixer->removeChild(bus2));
    EXPECT_EQ(bus2->getParent(), nullptr);
    bus2->releaseCount();  // removal handed us the parent's reference
    bus3->setName("Bus");
    EXPECT_STREQ(bus3->getName().getText(), "Bus 2");

    bus3->setName("Aux");
    EXPECT_STREQ(bus3->getName().getText(), "Aux");
}

TEST(FNode, EmptyAndNullNames) {
    CmRef<FNode> top(new FNode("Top"));
    top->setName("");
    EXPECT_STREQ(top->getName().getText(), "Top");  // a top node ignores an empty name
    top->setName(nullptr);
    EXPECT_STREQ(top->getName().getText(), "");

    CmRef<FNode> parent(new FNode("P"));
    FNode* only = nodeTestAdd(*parent, "Only");
    only->setName("");
    EXPECT_STREQ(only->getName().getText(), "");  // under a parent with no namesake
}

TEST(FNode, FindByPath) {
    CmRef<FNode> root(new FNode("Root"));
    FNode* devices = nodeTestAdd(*root, "Devices");
    FNode* synth = nodeTestAdd(*devices, "Synth");
    struct Case {
        const char* path;
        bool selfForEmpty;
        const FNode* expected;
    };
    const Case cases[] = {
        {"Devices", false, devices},
        {"Devices\\Synth", false, synth},
        {"Devices\\Synth\\", false, nullptr},
        {"Devices\\Nothing", false, nullptr},
        {"\\Devices", false, nullptr},
        {"", true, root.get()},
        {"", false, nullptr},
        {nullptr, true, root.get()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(root->findByPath(c.path, c.selfForEmpty), c.expected)
            << (c.path ? c.path : "(null)");

    Krelthorn::String path;
    synth->getPath(path);
    EXPECT_STREQ(path.getText(), "Devices\\Synth");  // the top node's name is no part
    EXPECT_EQ(root->findByPath(path.getText()), synth);
    synth->getPath(path, devices);
    EXPECT_STREQ(path.getText(), "Synth");
    root->getPath(path);
    EXPECT_STREQ(path.getText(), "");
}

TEST(FNode, RefusesItselfAndAncestorsAsChildren) {
    CmRef<FNode> root(new FNode("Root"));
    FNode* child = nodeTestAdd(*root, "Child");
    FNode* grandchild = nodeTestAdd(*child, "Grandchild");

    EXPECT_FALSE(root->addChild(root.get()));
    EXPECT_FALSE(grandchild->addChild(root.get()));
    EXPECT_FALSE(grandchild->insertChild(child, 0));
    EXPECT_FALSE(grandchild->setParent(grandchild));
    EXPECT_FALSE(child->setParent(grandchild));
    EXPECT_EQ(child->getParent(), root.get());
    EXPECT_EQ(grandchild->countChildren(), 0);
    EXPECT_EQ(root->getRefCount(), 1);
    EXPECT_TRUE(root->isAncestorOf(grandchild));
    EXPECT_FALSE(grandchild->isAncestorOf(root.get()));
    EXPECT_FALSE(root->isAncestorOf(root.get()));
}

TEST(FNode, AddingTwiceKeepsOneReference) {
    CmRef<FNode> parent(new FNode("P"));
    CmRef<FNode> child(new FNode("C"));
    ASSERT_TRUE(parent->addChild(CmRef<FNode>::share(child.get()).detach()));
    ASSERT_TRUE(parent->addChild(CmRef<FNode>::share(child.get()).detach()));
    EXPECT_EQ(parent->countChildren(), 1);
    EXPECT_EQ(child->getRefCount(), 2);
}

TEST(FNode, MovingToAnotherParentLeavesTheOld) {
    CmRef<FNode> first(new FNode("A"));
    CmRef<FNode> second(new FNode("B"));
    CmRef<FNode> child(new FNode("C"));
    ASSERT_TRUE(first->addChild(CmRef<FNode>::share(child.get()).detach()));
    ASSERT_TRUE(second->addChild(CmRef<FNode>::share(child.get()).detach()));
    EXPECT_EQ(first->countChildren(), 0);
    EXPECT_EQ(child->getParent(), second.get());
    EXPECT_EQ(child->getRefCount(), 2);
}

TEST(FNode, ChildOutlivingParentIsDetached) {
    CmRef<FNode> child(new FNode("C"));
    {
        CmRef<FNode> parent(new FNode("P"));
        parent->addChild(CmRef<FNode>::share(child.get()).detach());
        EXPECT_EQ(child->getParent(), parent.get());
    }
    EXPECT_EQ(child->getParent(), nullptr);
    EXPECT_EQ(child->getRefCount(), 1);
}

TEST(FNode, InsertIndexAndOrder) {
    CmRef<FNode> parent(new FNode("P"));
    nodeTestAdd(*parent, "a");
    nodeTestAdd(*parent, "c");
    ASSERT_TRUE(parent->insertChild(new FNode("b"), 1));
    ASSERT_TRUE(parent->insertChild(new FNode("d"), -1));
    EXPECT_EQ(nodeTestChildNames(*parent), (std::vector<std::string>{"a", "b", "c", "d"}));
    EXPECT_EQ(parent->getChild(2)->getIndexInParent(), 2);
    EXPECT_EQ(parent->getIndexInParent(), -1);
    EXPECT_EQ(parent->getChild(4), nullptr);
    EXPECT_EQ(parent->getChild(-1), nullptr);
    EXPECT_FALSE(parent->removeChild(nullptr));
    FNode other("x");
    EXPECT_FALSE(parent->removeChild(&other));
}

// Names that were distinct under case-sensitive comparison clash once the program
// compares without case.
TEST(FNode, MakeChildNamesUniqueRenumbers) {
    const bool savedDefault = Krelthorn::isCaseSensitiveDefault();
    Krelthorn::setCaseSensitiveDefault(true);
    CmRef<FNode> parent(new FNode("P"));
    nodeTestAdd(*parent, "Bus 3");
    nodeTestAdd(*parent, "Out");
    nodeTestAdd(*parent, "BUS 3");
    nodeTestAdd(*parent, "out");
    EXPECT_TRUE(parent->makeChildNamesUnique());

    Krelthorn::setCaseSensitiveDefault(false);
    EXPECT_FALSE(parent->makeChildNamesUnique());
    // "BUS 3" loses its number and keeps its letters; "out" clashes with "Out" again
    // and is numbered.
    EXPECT_EQ(nodeTestChildNames(*parent),
              (std::vector<std::string>{"Bus 3", "Out", "BUS", "out 2"}));
    EXPECT_TRUE(parent->makeChildNamesUnique());
    Krelthorn::setCaseSensitiveDefault(savedDefault);
}

TEST(FNode, CountLeavesAndCollect) {
    CmRef<FNode> root(new FNode("R"));
    EXPECT_EQ(root->countLeaves(), 1);
    FNode* a = nodeTestAdd(*root, "a");
    nodeTestAdd(*root, "b");
    FNode* a1 = nodeTestAdd(*a, "a1");
    nodeTestAdd(*a, "a2");
    EXPECT_EQ(root->countLeaves(), 3);
    FNode* empty = nodeTestAdd(*a1, "x");
    a1->removeChild(empty);
    empty->releaseCount();
    EXPECT_EQ(a1->countLeaves(), 0);  // had an array: counts its (no) children

    CmRef<CmArray> list(new CmArray);
    root->collectNodes(*list, true, true);
    std::vector<std::string> names;
    for (int i = 0; i < list->getCount(); ++i)
        names.emplace_back(static_cast<FNode*>(list->at(i))->getName().getText());
    EXPECT_EQ(names, (std::vector<std::string>{"R", "a1", "a2", "a", "b"}));
    CmRef<CmArray> flat(new CmArray);
    root->collectNodes(*flat, false, false);
    EXPECT_EQ(flat->getCount(), 2);
}

TEST(FNode, AttributesRoundTrip) {
    CmRef<FNode> root(new FNode("Root"));
    FNode* a = nodeTestAdd(*root, "Bus");
    nodeTestAdd(*root, "Bus");
    nodeTestAdd(*a, "Inner");

    CmRef<FAttributes> attributes(new FAttributes);
    ASSERT_TRUE(root->storeAttributes(*attributes));
    EXPECT_STREQ(attributes->getStringChars("IDString"), "Root");
    EXPECT_EQ(attributes->getQueueCount("Children"), 2);

    CmRef<FNode> copy(new FNode);
    ASSERT_TRUE(copy->restoreAttributes(*attributes));
    EXPECT_STREQ(copy->getName().getText(), "Root");
    EXPECT_EQ(nodeTestChildNames(*copy), (std::vector<std::string>{"Bus", "Bus 2"}));
    // The stored form borrows the children, so the copy shares the very nodes.
    EXPECT_EQ(copy->getChild(0), a);
    EXPECT_EQ(a->getParent(), copy.get());
    EXPECT_EQ(root->countChildren(), 0);
}

TEST(FNode, ClassRecordsAndTree) {
    CmRef<CmObject> node(createObjectByName("FNode"));
    ASSERT_NE(node.get(), nullptr);
    EXPECT_TRUE(node->isA("FNode"));
    CmRef<CmObject> made(createObjectByName("FTree"));
    ASSERT_NE(made.get(), nullptr);
    EXPECT_EQ(static_cast<FTree*>(made.get())->getRootNode(), nullptr);
}

TEST(FNode, LongNamesAreNumberedInFull) {
    CmRef<FNode> parent(new FNode("P"));
    const std::string longName(5000, 'n');
    nodeTestAdd(*parent, longName.c_str());
    FNode* second = nodeTestAdd(*parent, longName.c_str());
    EXPECT_EQ(std::string(second->getName().getText()), longName + " 2");
}
