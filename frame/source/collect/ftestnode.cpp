#include "frame/source/collect/ftestnode.h"

#include <vector>

#include "frame/source/base/cmstring.h"
#include "frame/source/collect/ftester.h"
#include "frame/source/storage/fattributes.h"

using Krelthorn::int32;
using Krelthorn::tresult;

CM_DEFINE_CLASS(FTestNode, FNode);

namespace {

// The test node behind a tree node, or null.
FTestNode* ftnTestNodeOf(FNode* node) {
    return node && node->isA("FTestNode") ? static_cast<FTestNode*>(node) : nullptr;
}

// Calls `visit` for the node and every node below it, without recursion (stored trees
// may be deep).
template <typename Visit>
void ftnForEachNodeBelow(const FNode* top, Visit&& visit) {
    std::vector<const FNode*> pending{top};
    while (!pending.empty()) {
        const FNode* node = pending.back();
        pending.pop_back();
        visit(node);
        for (int32 i = node->countChildren() - 1; i >= 0; --i)
            pending.push_back(node->getChild(i));
    }
}

}  // namespace

FTestNode::FTestNode() {
    errors.setOwnership(kCmOwning);
    messages.setOwnership(kCmOwning);
}

FTestNode::FTestNode(const char* name, Krelthorn::ITest* nodeTest) : FNode(name), test(nodeTest) {
    errors.setOwnership(kCmOwning);
    messages.setOwnership(kCmOwning);
}

FTestNode::FTestNode(const FTestNode& other)
    : FNode(other),
      ITestSuite(),
      ITestResult(),
      state(other.state),
      errors(other.errors),
      messages(other.messages),
      test(other.test),
      spare(other.spare),
      enabled(other.enabled),
      pathText(other.pathText),
      pathKnown(other.pathKnown) {
    if (test) test->addRef();
}

FTestNode::~FTestNode() {
    if (test) test->release();
}

tresult FTestNode::queryInterface(const Krelthorn::TUID iid, void** obj) {
    if (obj && iid) {
        if (Krelthorn::uidEquals(iid, ITestSuite::iid)) {
            addRefCount();
            *obj = static_cast<ITestSuite*>(this);
            return Krelthorn::kResultOk;
        }
        if (Krelthorn::uidEquals(iid, ITestResult::iid)) {
            addRefCount();
            *obj = static_cast<ITestResult*>(this);
            return Krelthorn::kResultOk;
        }
    }
    return FNode::queryInterface(iid, obj);
}

tresult FTestNode::addTest(const char* name, Krelthorn::ITest* newTest) {
    auto* child = new FTestNode(name, newTest);
    if (!addChild(child)) child->releaseCount();
    return Krelthorn::kResultOk;
}

tresult FTestNode::addTestSuite(const char* name, ITestSuite* suite) {
    // Only a node of this program counts: a component may answer any published
    // identifier, the all-zero one included, with a pointer of its own.
    CmObject* object = cmObjectBehind(suite);
    if (!object || !object->isA("FTestNode")) return static_cast<tresult>(-1);
    auto* node = static_cast<FTestNode*>(object);
    if (node == this || node->isAncestorOf(this)) return static_cast<tresult>(-1);
    node->setName(name);
    node->addRefCount();  // the caller keeps its own reference
    if (!addChild(node)) {
        node->releaseCount();
        return static_cast<tresult>(-1);
    }
    return Krelthorn::kResultOk;
}

tresult FTestNode::setTest(Krelthorn::ITest* newTest) {
    Krelthorn::ITest* old = test;
    test = newTest;
    if (old) old->release();
    return Krelthorn::kResultOk;
}

tresult FTestNode::addErrorMessage(const char* text) {
    if (!text) return Krelthorn::kInvalidArgument;
    auto* entry = new CmString(text);
    if (!errors.add(entry)) entry->releaseCount();
    return Krelthorn::kResultOk;
}

tresult FTestNode::addMessage(const char* text) {
    if (!text) return Krelthorn::kInvalidArgument;
    auto* entry = new CmString(text);
    if (!messages.add(entry)) entry->releaseCount();
    return Krelthorn::kResultOk;
}

bool FTestNode::setup() { return test ? test->setup() : true; }

bool FTestNode::run(FTester* tester) {
    const int32 count = countChildren();
    if (count == 0) return test ? test->run(static_cast<ITestResult*>(this)) : false;
    if (!tester) tester = FTester::instance();
    // A child's test may change the tree; each child is held while it runs.
    for (int32 i = 0; i < countChildren(); ++i) {
        FTestNode* child = ftnTestNodeOf(getChild(i));
        if (!child) continue;
        CmRef<FTestNode> hold = CmRef<FTestNode>::share(child);
        tester->runNode(child);
    }
    return true;
}

bool FTestNode::teardown() { return test ? test->teardown() : true; }

const char* FTestNode::getDescription() { return test ? test->getDescription() : nullptr; }

void FTestNode::setName(const char* text) {
    FNode::setName(text);
    forgetPaths();
}

void FTestNode::getPath(Krelthorn::String& out, const FNode* stopNode) const {
    if (stopNode) {
        FNode::getPath(out, stopNode);
        return;
    }
    if (!pathKnown) {
        FNode::getPath(pathText, nullptr);
        pathKnown = true;
    }
    out = pathText;
}

bool FTestNode::addChild(FNode* node) {
    const bool added = FNode::addChild(node);
    if (added) {
        if (FTestNode* child = ftnTestNodeOf(node)) child->forgetPaths();
    }
    return added;
}

bool FTestNode::insertChild(FNode* node, int32 index) {
    const bool added = FNode::insertChild(node, index);
    if (added) {
        if (FTestNode* child = ftnTestNodeOf(node)) child->forgetPaths();
    }
    return added;
}

bool FTestNode::removeChild(FNode* node) {
    const bool removed = FNode::removeChild(node);
    if (removed) {
        if (FTestNode* child = ftnTestNodeOf(node)) child->forgetPaths();
    }
    return removed;
}

bool FTestNode::storeAttributes(FAttributes& attributes) {
    if (!FNode::storeAttributes(attributes)) return false;
    return attributes.setInt(kFlagsAttribute, enabled ? 1 : 0);
}

bool FTestNode::restoreAttributes(FAttributes& attributes) {
    if (!FNode::restoreAttributes(attributes)) return false;
    Krelthorn::int64 flags = 0;
    if (attributes.getInt64(kFlagsAttribute, flags)) enabled = (flags & 1) ? 1 : 0;
    return true;
}

void FTestNode::setState(int32 newState) {
    state = newState;
    changed(kCmChanged);
}

void FTestNode::reset() {
    state = kNotRun;
    changed(kCmChanged);
    errors.removeAll();
    messages.removeAll();
}

int32 FTestNode::getResult() const {
    bool anyRun = false;
    bool anyFailed = false;
    ftnForEachNodeBelow(this, [&](const FNode* node) {
        if (!node->isA("FTestNode")) return;
        const int32 nodeState = static_cast<const FTestNode*>(node)->getState();
        if (nodeState != kNotRun) anyRun = true;
        if (nodeState == kFailed || nodeState == kSetupFailed || nodeState == kTeardownFailed)
            anyFailed = true;
    });
    if (anyFailed) return kFailed;
    return anyRun ? kPassed : kNotRun;
}

void FTestNode::forgetPaths() {
    ftnForEachNodeBelow(this, [](const FNode* node) {
        if (!node->isA("FTestNode")) return;
        const auto* testNode = static_cast<const FTestNode*>(node);
        testNode->pathKnown = false;
        testNode->pathText = Krelthorn::String();
    });
}

FTestClassNode::FTestClassNode(const char* name, CmObject* owner)
    : FTestNode(name), component(owner) {
    if (component) component->addRefCount();
}

FTestClassNode::FTestClassNode(const FTestClassNode& other)
    : FTestNode(other), component(other.component) {
    if (component) component->addRefCount();
}

FTestClassNode::~FTestClassNode() {
    setTest(nullptr);
    removeAllChildren();
    if (component) component->releaseCount();
}
