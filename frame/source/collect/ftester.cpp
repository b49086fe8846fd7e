#include "frame/source/collect/ftester.h"

#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "frame/source/base/cmlinkedlist.h"
#include "frame/source/base/fattributevalue.h"
#include "frame/source/base/fattrlist.h"
#include "frame/source/base/fcomponentregistry.h"
#include "frame/source/base/fhostclasses.h"
#include "frame/source/base/finitializer.h"
#include "frame/source/collect/findexedobjectarchive.h"
#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/ffilesystem.h"
#include "frame/source/storage/fmemorystream.h"
#include "frame/source/storage/fnfilesystem.h"
#include "frame/source/storage/fnpath.h"
#include "frame/source/storage/fxmlobject.h"
#include "platform/files/atomicfile.h"

using Krelthorn::int32;

CM_DEFINE_CLASS(FTestInitializer, CmObject);

namespace {

FTester*& testerSlot() {
    static FTester* tester = nullptr;
    return tester;
}

// Null once the shut-down hook deleted the list; static initialisers of any order find
// it through this function.
CmLinkedList*& testInitializerSlot() {
    static CmLinkedList* list = nullptr;
    return list;
}

bool testerShutdownHook() { return FTester::releaseInstance(); }
bool testInitializerShutdownHook() { return FTester::deleteInitializers(); }

FTerminator testerTerminator(testerShutdownHook, "FTester");
FTerminator testInitializerTerminator(testInitializerShutdownHook, "FTestInitializer");

// A new, nameless node handed out as its ITestSuite.
Krelthorn::FUnknown* testSuiteCreate() {
    auto* node = new FTestNode;
    return static_cast<ITestSuite*>(node);
}

const FClassRegistrar testSuiteRegistrar([] {
    registerCreateFunction(ITestSuite::iid, testSuiteCreate);
});

// The test node behind a tree node, or null.
FTestNode* testerNodeOf(FNode* node) {
    return node && node->isA("FTestNode") ? static_cast<FTestNode*>(node) : nullptr;
}

// The object of a plain object cell of a node, without making placeholders into objects.
CmObject* testerCellObject(const FAttributes* node, const char* name) {
    const CmArray* cells = node ? node->getAttributeList() : nullptr;
    if (!cells) return nullptr;
    for (int32 i = 0; i < cells->getCount(); ++i) {
        const auto* cell = static_cast<const FStringIDAttribute*>(cells->at(i));
        if (cell && std::string(cell->getName().getText()) == name) return cell->getObject();
    }
    return nullptr;
}

// Whether making the stored tree stays within the nesting limit. Making a node makes its
// children first, and a child given by reference may be defined anywhere in the file, so
// a file can chain its records far deeper than it nests them; this walks the records in
// the order they would be made, without making them.
bool testerStoredTreeFits(CmObject* top) {
    struct Pending {
        CmObject* object;
        int32 depth;
    };
    std::vector<Pending> pending{{top, 1}};
    std::unordered_set<const CmObject*> seen;
    while (!pending.empty()) {
        const Pending entry = pending.back();
        pending.pop_back();
        if (!entry.object || !entry.object->isA("FXmlObject")) continue;
        auto* placeholder = static_cast<FXmlObject*>(entry.object);
        const CmObject* record = placeholder;
        if (placeholder->isA("FXmlReference")) record = static_cast<FXmlReference*>(placeholder)->getRecord();
        if (!record || !seen.insert(record).second) continue;
        if (entry.depth > FTester::kMaxStoredDepth) return false;
        CmObject* children = testerCellObject(placeholder->getAttributes(), "Children");
        if (!children || !children->isA("FObjectList")) continue;
        auto* list = static_cast<FObjectList*>(children);
        for (int32 i = list->getCount() - 1; i >= 0; --i)
            pending.push_back({list->at(i), entry.depth + 1});
    }
    return true;
}

// Takes a tree of placeholders apart without recursion. A file can chain its records
// by reference far deeper than it nests them, and releasing the head of such a chain
// would release the next record from inside its destructor, and so on down the chain.
// Every node, list and placeholder is held here while the nodes are emptied, so each
// one afterwards goes on its own.
void testerDismantle(CmObject* top) {
    std::vector<CmRef<CmObject>> held;
    std::unordered_set<const CmObject*> seen;
    std::vector<FAttributes*> nodes;
    std::vector<CmObject*> pending{top};
    while (!pending.empty()) {
        CmObject* object = pending.back();
        pending.pop_back();
        if (!object || !seen.insert(object).second) continue;
        held.push_back(CmRef<CmObject>::share(object));
        if (object->isA("FAttributes")) {
            auto* node = static_cast<FAttributes*>(object);
            nodes.push_back(node);
            const CmArray* cells = node->getAttributeList();
            for (int32 i = 0; cells && i < cells->getCount(); ++i)
                pending.push_back(static_cast<const FStringIDAttribute*>(cells->at(i))->getObject());
        } else if (object->isA("FXmlReference")) {
            pending.push_back(static_cast<FXmlReference*>(object)->getRecord());
        } else if (object->isA("FXmlInstance")) {
            pending.push_back(static_cast<FXmlInstance*>(object)->getAttributes());
        } else if (object->isA("FObjectList")) {
            auto* list = static_cast<FObjectList*>(object);
            for (int32 i = 0; i < list->getCount(); ++i)
                pending.push_back(list->at(i));
        } else if (object->isA("FSubList")) {
            auto* list = static_cast<FSubList*>(object);
            for (int32 i = 0; i < list->getCount(); ++i)
                pending.push_back(list->at(i));
        }
    }
    for (FAttributes* node : nodes)
        node->removeAll();
}

// The live test node below `root` at the stored node's place, or null.
FTestNode* testerLiveCounterpart(FTestNode& root, const FNode& stored, const FNode& storedTop) {
    Krelthorn::String path;
    stored.getPath(path, &storedTop);
    return testerNodeOf(root.findByPath(path.getText(), true));
}

// Calls into a test or a component must not let an exception reach the runner.
template <typename Call>
bool testerGuarded(Call&& call) noexcept {
    try {
        return call();
    } catch (...) {
        return false;
    }
}

}  // namespace

// --- FTester ---

FTester::~FTester() {
    if (root) root->releaseCount();
}

FTester* FTester::instance(FTestSkipFilter* skipFilter) {
    FTester*& tester = testerSlot();
    if (!tester) tester = new FTester;
    if (skipFilter) tester->filter = skipFilter;
    return tester;
}

bool FTester::releaseInstance() {
    FTester*& tester = testerSlot();
    if (tester) {
        FTester* old = tester;
        tester = nullptr;
        old->releaseCount();
    }
    return true;
}

bool FTester::initialize() {
    if (root) return false;
    root = new FTestNode(kRootName);
    current = nullptr;
    if (CmLinkedList* list = getInitializers(false)) {
        // A copy: an initializer may register or destroy others while it runs.
        std::vector<FTestInitializer*> initializers;
        for (int32 i = 0; i < list->getCount(); ++i)
            initializers.push_back(static_cast<FTestInitializer*>(list->at(i)));
        for (FTestInitializer* initializer : initializers) {
            if (initializer->getFunction()) initializer->getFunction()();
        }
    }
    loadSettings();
    return true;
}

bool FTester::terminate() {
    if (root) {
        saveSettings();
        FTestNode* old = root;
        root = nullptr;
        current = nullptr;
        old->releaseCount();
    }
    return true;
}

bool FTester::addTestClasses(FComponentRegistry* registry) {
    if (!root) return false;
    FComponentRegistry& components = registry ? *registry : FComponentRegistry::getInstance();
    const int32 count = components.countCategory(kTestClassCategory);
    for (int32 i = 0; i < count; ++i) {
        CmRef<CmObject> component(components.createInstanceAt(nullptr, kTestClassCategory, i));
        if (!component) continue;
        void* answer = nullptr;
        if (component->queryInterface(ITestFactory::iid, &answer) != Krelthorn::kResultOk ||
            !answer)
            continue;
        auto* factory = static_cast<ITestFactory*>(answer);
        const char* className = components.getClassNameAt(kTestClassCategory, i);
        CmRef<FTestClassNode> node(
            new FTestClassNode(className && *className ? className : "Unknown", component.get()));
        testerGuarded([&] {
            factory->createTests(hostContext, static_cast<ITestSuite*>(node.get()));
            return true;
        });
        testerGuarded([&] {
            factory->release();
            return true;
        });
        if (node->countChildren() > 0) {
            FTestClassNode* added = node.detach();
            if (!root->addChild(added)) added->releaseCount();
        }
    }
    return true;
}

void FTester::runNode(FTestNode* node) {
    if (!node || !node->isEnabled()) return;
    if (filter && filter->skip(node)) return;
    // A test may take its own node out of the tree while it runs.
    CmRef<FTestNode> hold = CmRef<FTestNode>::share(node);
    node->reset();
    int32 outcome = FTestNode::kSetupFailed;
    if (testerGuarded([&] { return node->setup(); }))
        outcome = testerGuarded([&] { return node->run(this); }) ? FTestNode::kPassed
                                                                 : FTestNode::kFailed;
    if (!testerGuarded([&] { return node->teardown(); })) outcome = FTestNode::kTeardownFailed;
    node->setState(outcome);
    current = node;
    changed(kCmChanged);
}

void FTester::runTest(FTestNode* node) {
    if (!node) return;
    std::vector<CmRef<FTestNode>> ancestors;  // parent first
    for (FNode* above = node->getParent(); above; above = above->getParent()) {
        if (FTestNode* group = testerNodeOf(above)) ancestors.push_back(CmRef<FTestNode>::share(group));
    }
    for (auto it = ancestors.rbegin(); it != ancestors.rend(); ++it)
        testerGuarded([&] { return (*it)->setup(); });
    runNode(node);
    for (auto& ancestor : ancestors)
        testerGuarded([&] { return ancestor->teardown(); });
}

void FTester::runAll() {
    if (root && (root->countChildren() > 0 || root->getTest())) runNode(root);
}

namespace {

// Turns a leaf holding a test into a group: a new node of its name takes its place and
// the old node, renamed "_Self_", becomes the group's first child, so its test, state
// and messages live on. A node without a parent moves its test into a new "_Self_"
// child instead. The group (no reference added).
FTestNode* testerRegroup(FTestNode* leaf) {
    FNode* parent = leaf->getParent();
    if (!parent) {
        Krelthorn::ITest* test = leaf->getTest();
        if (test) test->addRef();
        leaf->setTest(nullptr);
        leaf->addTest(FTestNode::kSelfName, test);
        return leaf;
    }
    const int32 index = parent->indexOfChild(leaf);
    Krelthorn::String name = leaf->getName();
    if (!parent->removeChild(leaf)) return leaf;  // the parent's reference is now ours
    auto* group = new FTestNode(name.getText());
    if (!parent->insertChild(group, index)) {
        group->releaseCount();
        parent->insertChild(leaf, index);
        return leaf;
    }
    group->setName(name.getText());  // under the parent now: the name it had
    leaf->setName(FTestNode::kSelfName);
    if (!group->addChild(leaf)) leaf->releaseCount();
    return group;
}

// Splits at every "::", skipping empty components.
std::vector<std::string> testerSplitPath(const char* path) {
    std::vector<std::string> parts;
    if (!path) return parts;
    const std::string text(path);
    std::size_t from = 0;
    while (from <= text.size()) {
        std::size_t at = text.find("::", from);
        if (at == std::string::npos) at = text.size();
        if (at > from) parts.push_back(text.substr(from, at - from));
        from = at + 2;
    }
    return parts;
}

bool testerIsLeafWithTest(const FTestNode* node) {
    return node->countChildren() == 0 && node->getTest();
}

}  // namespace

bool FTester::addTest(FTestNode* start, const char* path, Krelthorn::ITest* test) {
    const std::vector<std::string> parts = testerSplitPath(path);
    if (!start || !test || parts.empty()) {
        if (test) test->release();
        return false;
    }
    FTestNode* node = start;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        FTestNode* child = testerNodeOf(node->findChild(parts[i].c_str()));
        if (!child) {
            child = new FTestNode(parts[i].c_str());
            if (!node->addChild(child)) {
                child->releaseCount();
                test->release();
                return false;
            }
        } else if (testerIsLeafWithTest(child)) {
            // Its test would otherwise only frame the new children and never run.
            child = testerRegroup(child);
        }
        node = child;
    }
    const char* last = parts.back().c_str();
    if (testerIsLeafWithTest(node)) node = testerRegroup(node);
    FTestNode* named = testerNodeOf(node->findChild(last));
    if (named) {
        if (testerIsLeafWithTest(named)) named = testerRegroup(named);
        named->addTest(FTestNode::kSelfName, test);
    } else {
        node->addTest(last, test);
    }
    return true;
}

int32 FTester::countTests() const { return root ? root->countLeaves() : 0; }

// --- the settings file ---

bool FTester::writeSettings(FStream& stream, FTestNode& top) {
    CmRef<FAttributes> tree(new FAttributes);
    if (!tree->setObject(kSettingsMember, &top, false)) return false;
    FIndexedObjectArchive archive(&stream, true);
    return archive.writeObject(tree.get(), true) && archive.getError() == 0;
}

namespace {

// Owns the tree read from a settings file and takes it apart when it goes.
class TesterReadTree {
public:
    TesterReadTree() = default;
    TesterReadTree(const TesterReadTree&) = delete;
    TesterReadTree& operator=(const TesterReadTree&) = delete;
    ~TesterReadTree() {
        if (tree) testerDismantle(tree.get());
    }
    CmRef<CmObject> tree;
};

}  // namespace

bool FTester::readSettings(FStream& stream, FTestNode& top) {
    TesterReadTree read;
    {
        FIndexedObjectArchive archive(&stream, false);
        read.tree.reset(archive.readObject("FAttributes", true));
        if (!read.tree || archive.getError() != 0) return false;
    }
    auto* tree = static_cast<FAttributes*>(read.tree.get());
    if (!testerStoredTreeFits(testerCellObject(tree, kSettingsMember))) return false;
    CmRef<CmObject> storedObject(tree->getObject(kSettingsMember, "FTestNode"));
    if (!storedObject) return false;
    auto* stored = static_cast<FTestNode*>(storedObject.get());

    std::vector<const FNode*> pending{stored};
    while (!pending.empty()) {
        const FNode* node = pending.back();
        pending.pop_back();
        if (node->isA("FTestNode")) {
            if (FTestNode* live = testerLiveCounterpart(top, *node, *stored))
                live->setEnabled(static_cast<const FTestNode*>(node)->isEnabled());
        }
        for (int32 i = node->countChildren() - 1; i >= 0; --i)
            pending.push_back(node->getChild(i));
    }
    return true;
}

namespace {

CmRef<FNPath> testerSettingsPath(const FNPath& folder) {
    FNPath parent(folder);
    parent.setKind(kPathFolder);
    return CmRef<FNPath>(new FNPath(FTester::kSettingsFileName, parent, kPathFile));
}

}  // namespace

bool FTester::saveSettingsIn(const FNPath& folder) {
    if (!saveSettingsFlag || !root) return false;
    CmRef<FMemoryStream> bytes(new FMemoryStream);
    if (!writeSettings(*bytes, *root)) return false;
    std::string disk;
    CmRef<FNPath> path = testerSettingsPath(folder);
    if (!FNFileSystem::diskPathOf(path.get(), disk)) return false;
    return Platform::saveFileAtomically(disk, bytes->getData(),
                                        static_cast<std::size_t>(bytes->getSize()));
}

bool FTester::loadSettingsFrom(const FNPath& folder) {
    if (!saveSettingsFlag || !root) return false;
    FNFileSystem& files = FNFileSystem::program();
    CmRef<FNPath> path = testerSettingsPath(folder);
    FStream* stream = files.openFile(path.get(), FFileSystem::kRead);
    if (!stream) return false;
    const bool read = readSettings(*stream, *root);
    files.closeStream(stream);
    return read;
}

bool FTester::saveSettings() {
    if (!saveSettingsFlag || !root) return false;
    FNPath folder(kPathFolder);
    return folder.setSpecialFolder(FNPath::kSettingsFolder, nullptr, true) && saveSettingsIn(folder);
}

bool FTester::loadSettings() {
    if (!saveSettingsFlag || !root) return false;
    FNPath folder(kPathFolder);
    return folder.setSpecialFolder(FNPath::kSettingsFolder, nullptr, false) &&
           loadSettingsFrom(folder);
}

CmLinkedList* FTester::getInitializers(bool create) {
    CmLinkedList*& list = testInitializerSlot();
    if (!list && create) list = new CmLinkedList;
    return list;
}

bool FTester::deleteInitializers() {
    CmLinkedList*& list = testInitializerSlot();
    if (list) {
        CmLinkedList* old = list;
        list = nullptr;
        old->releaseCount();
    }
    return true;
}

// --- FTestInitializer ---

FTestInitializer::FTestInitializer(Function testFunction, const char* moduleName)
    : function(testFunction), name(moduleName) {
    if (CmLinkedList* list = FTester::getInitializers(true)) listed = list->add(this);
}

FTestInitializer::FTestInitializer(const FTestInitializer& other) noexcept
    : CmObject(other), function(other.function), name(other.name) {}

FTestInitializer::~FTestInitializer() {
    if (!listed) return;
    if (CmLinkedList* list = FTester::getInitializers(false)) list->remove(this);
}
