#include "frame/source/collect/ftester.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/source/base/cmlinkedlist.h"
#include "frame/source/base/cmstring.h"
#include "frame/source/base/fcomponentregistry.h"
#include "frame/source/base/fhostclasses.h"
#include "frame/source/collect/findexedobjectarchive.h"
#include "frame/source/collect/ftest.h"
#include "frame/source/graphed/fdefaultpool.h"
#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fmemorystream.h"
#include "frame/source/storage/fnpath.h"
#include "frame/source/storage/fxmlobject.h"
#include "platform/files/diskpath.h"
#include "tests/support/scopedenv.h"
#include "tests/support/tempfolder.h"

namespace {

using Log = std::vector<std::string>;

// A test case that logs its calls under its label and answers as configured.
class TesterProbe : public FTest {
public:
    TesterProbe(Log* sink, std::string label, bool setupOk = true, bool runOk = true,
                bool teardownOk = true)
        : log(sink), name(std::move(label)), setupResult(setupOk), runResult(runOk),
          teardownResult(teardownOk) {}

    bool setup() override {
        log->push_back(name + ".setup");
        return setupResult;
    }
    bool run(ITestResult* result) override {
        log->push_back(name + ".run");
        if (result) {
            result->addMessage((name + " ran").c_str());
            if (!runResult) result->addErrorMessage((name + " failed").c_str());
        }
        return runResult;
    }
    bool teardown() override {
        log->push_back(name + ".teardown");
        return teardownResult;
    }

private:
    Log* log;
    std::string name;
    bool setupResult;
    bool runResult;
    bool teardownResult;
};

// A component that answers every identifier with itself, as a hostile one may.
class TesterImpostor : public ITestSuite {
public:
    Krelthorn::tresult queryInterface(const Krelthorn::TUID, void** obj) override {
        *obj = this;
        ++queries;
        return Krelthorn::kResultOk;
    }
    Krelthorn::uint32 addRef() override { return 1; }
    Krelthorn::uint32 release() override { return 1; }
    Krelthorn::tresult addTest(const char*, Krelthorn::ITest*) override { return 0; }
    Krelthorn::tresult addTestSuite(const char*, ITestSuite*) override { return 0; }
    Krelthorn::tresult setTest(Krelthorn::ITest*) override { return 0; }
    int queries = 0;
};

class TesterTree : public ::testing::Test {
protected:
    TesterTree() { tester.setSaveSettings(false); }
    void SetUp() override { ASSERT_TRUE(tester.initialize()); }

    FTestNode& root() { return *tester.getRoot(); }
    FTestNode* at(const char* path) {
        FNode* node = root().findByPath(path, true);
        return node && node->isA("FTestNode") ? static_cast<FTestNode*>(node) : nullptr;
    }
    TesterProbe* probe(const std::string& label, bool setupOk = true, bool runOk = true,
                       bool teardownOk = true) {
        return new TesterProbe(&log, label, setupOk, runOk, teardownOk);
    }
    static std::vector<std::string> childNames(const FNode* node) {
        std::vector<std::string> names;
        for (Krelthorn::int32 i = 0; i < node->countChildren(); ++i)
            names.emplace_back(node->getChild(i)->getName().getText());
        return names;
    }
    static std::vector<std::string> texts(const CmArray& list) {
        std::vector<std::string> result;
        for (Krelthorn::int32 i = 0; i < list.getCount(); ++i)
            result.emplace_back(static_cast<CmString*>(list.at(i))->getText());
        return result;
    }

    Log log;
    FTester tester;
};

}  // namespace

// --- building the tree ---

TEST_F(TesterTree, ALeafThatReceivesAChildBecomesAGroupWithSelf) {
    TesterProbe* first = probe("first");
    TesterProbe* second = probe("second");
    ASSERT_TRUE(tester.addTest(&root(), "a::b", first));
    FTestNode* oldB = at("a\\b");
    ASSERT_NE(oldB, nullptr);
    ASSERT_TRUE(tester.addTest(&root(), "a::b::c", second));

    FTestNode* b = at("a\\b");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->getTest(), nullptr);
    EXPECT_EQ(childNames(b), (std::vector<std::string>{"_Self_", "c"}));
    // The old node lives on as "_Self_" with the first test; c holds the second.
    EXPECT_EQ(at("a\\b\\_Self_"), oldB);
    EXPECT_EQ(oldB->getTest(), static_cast<Krelthorn::ITest*>(first));
    EXPECT_EQ(at("a\\b\\c")->getTest(), static_cast<Krelthorn::ITest*>(second));
    EXPECT_EQ(tester.countTests(), 2);
}

TEST_F(TesterTree, ATestForAGroupsPathGoesIntoItAsSelf) {
    ASSERT_TRUE(tester.addTest(&root(), "a::b::c", probe("c")));
    TesterProbe* group = probe("b");
    ASSERT_TRUE(tester.addTest(&root(), "a::b", group));
    EXPECT_EQ(childNames(at("a\\b")), (std::vector<std::string>{"c", "_Self_"}));
    EXPECT_EQ(at("a\\b\\_Self_")->getTest(), static_cast<Krelthorn::ITest*>(group));
    EXPECT_EQ(at("a\\b")->getTest(), nullptr);
}

TEST_F(TesterTree, TheSamePathTwiceKeepsBothTestsRunning) {
    ASSERT_TRUE(tester.addTest(&root(), "a::x", probe("one")));
    ASSERT_TRUE(tester.addTest(&root(), "a::x", probe("two")));
    EXPECT_EQ(at("a\\x")->getTest(), nullptr);
    EXPECT_EQ(childNames(at("a\\x")), (std::vector<std::string>{"_Self_", "_Self_ 2"}));
    tester.runAll();
    EXPECT_EQ(log, (Log{"one.setup", "one.run", "one.teardown", "two.setup", "two.run",
                        "two.teardown"}));
}

TEST_F(TesterTree, EmptyPathComponentsAreSkipped) {
    ASSERT_TRUE(tester.addTest(&root(), "::a::::b::", probe("b")));
    ASSERT_NE(at("a\\b"), nullptr);
    EXPECT_NE(at("a\\b")->getTest(), nullptr);
    EXPECT_EQ(childNames(&root()), (std::vector<std::string>{"a"}));
}

TEST_F(TesterTree, APathWithoutComponentsIsRefusedAndTheTestReleased) {
    for (const char* path : {"", "::", "::::", static_cast<const char*>(nullptr)}) {
        TesterProbe* test = probe("x");
        test->addRefCount();
        EXPECT_FALSE(tester.addTest(&root(), path, test)) << (path ? path : "(null)");
        EXPECT_EQ(test->getRefCount(), 1);
        test->releaseCount();
    }
    EXPECT_EQ(root().countChildren(), 0);
}

TEST_F(TesterTree, ANodeReleasesItsTestWhenDestroyedOrReplaced) {
    TesterProbe* first = probe("first");
    TesterProbe* second = probe("second");
    first->addRefCount();
    second->addRefCount();
    {
        CmRef<FTestNode> node(new FTestNode("n", first));
        EXPECT_EQ(first->getRefCount(), 2);
        node->setTest(second);
        EXPECT_EQ(first->getRefCount(), 1);
        CmRef<CmObject> copy(node->clone());  // the copy holds the test as well
        EXPECT_EQ(second->getRefCount(), 3);
    }
    EXPECT_EQ(second->getRefCount(), 1);
    first->releaseCount();
    second->releaseCount();
}

// --- running ---

TEST_F(TesterTree, RunOutcomesFollowSetupRunAndTeardown) {
    struct Row {
        const char* label;
        bool setupOk, runOk, teardownOk;
        Krelthorn::int32 state;
        Log calls;
    };
    const Row rows[] = {
        {"passes", true, true, true, 1, {"t.setup", "t.run", "t.teardown"}},
        {"run fails", true, false, true, 2, {"t.setup", "t.run", "t.teardown"}},
        {"setup fails", false, true, true, 3, {"t.setup", "t.teardown"}},
        {"teardown fails", true, true, false, 4, {"t.setup", "t.run", "t.teardown"}},
        {"setup and teardown fail", false, true, false, 4, {"t.setup", "t.teardown"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        log.clear();
        CmRef<FTestNode> node(new FTestNode("t", probe("t", row.setupOk, row.runOk, row.teardownOk)));
        tester.runNode(node.get());
        EXPECT_EQ(node->getState(), row.state);
        EXPECT_EQ(log, row.calls);
        EXPECT_EQ(tester.getCurrentNode(), node.get());
    }
}

TEST_F(TesterTree, ANodeWithoutTestFailsAndNullDoesNothing) {
    CmRef<FTestNode> empty(new FTestNode("empty"));
    tester.runNode(empty.get());
    EXPECT_EQ(empty->getState(), FTestNode::kFailed);
    tester.runNode(nullptr);
    EXPECT_EQ(tester.getCurrentNode(), empty.get());
}

TEST_F(TesterTree, MessagesLandOnTheNodeAndARunStartsThemAfresh) {
    ASSERT_TRUE(tester.addTest(&root(), "g::bad", probe("bad", true, false)));
    FTestNode* bad = at("g\\bad");
    tester.runNode(bad);
    tester.runNode(bad);
    EXPECT_EQ(texts(bad->getMessages()), (std::vector<std::string>{"bad ran"}));
    EXPECT_EQ(texts(bad->getErrors()), (std::vector<std::string>{"bad failed"}));
}

TEST_F(TesterTree, TheExampleTestFailsWithItsMessageWhenFlagged) {
    root().addTest("pass", new FExampleUnitTest(false));
    root().addTest("fail", new FExampleUnitTest(true));
    tester.runAll();
    EXPECT_EQ(at("pass")->getState(), FTestNode::kPassed);
    EXPECT_EQ(at("fail")->getState(), FTestNode::kFailed);
    EXPECT_EQ(texts(at("fail")->getErrors()), (std::vector<std::string>{"I will always fail!"}));
    EXPECT_EQ(root().getState(), FTestNode::kPassed);  // a group's own run passes
    EXPECT_EQ(root().getResult(), FTestNode::kFailed);
}

TEST_F(TesterTree, AGroupsResultGathersItsChildren) {
    ASSERT_TRUE(tester.addTest(&root(), "mixed::ok", probe("ok")));
    ASSERT_TRUE(tester.addTest(&root(), "mixed::bad", probe("bad", true, false)));
    ASSERT_TRUE(tester.addTest(&root(), "good::ok", probe("ok2")));
    ASSERT_TRUE(tester.addTest(&root(), "never::ok", probe("ok3")));
    EXPECT_EQ(at("mixed")->getResult(), FTestNode::kNotRun);

    tester.runNode(at("mixed"));
    tester.runNode(at("good"));
    EXPECT_EQ(at("mixed")->getResult(), FTestNode::kFailed);
    EXPECT_EQ(at("mixed\\bad")->getResult(), FTestNode::kFailed);
    EXPECT_EQ(at("good")->getResult(), FTestNode::kPassed);
    EXPECT_EQ(at("never")->getResult(), FTestNode::kNotRun);
    // One run below is enough for a result; a never-run sibling does not hide it.
    at("mixed\\bad")->reset();
    at("mixed")->reset();
    EXPECT_EQ(at("mixed")->getResult(), FTestNode::kPassed);
}

TEST_F(TesterTree, DisabledAndSkippedNodesKeepTheirState) {
    ASSERT_TRUE(tester.addTest(&root(), "g::a", probe("a")));
    ASSERT_TRUE(tester.addTest(&root(), "g::b", probe("b", true, false)));
    tester.runAll();
    ASSERT_EQ(at("g\\b")->getState(), FTestNode::kFailed);

    at("g\\b")->setEnabled(false);
    log.clear();
    tester.runAll();
    EXPECT_EQ(log, (Log{"a.setup", "a.run", "a.teardown"}));
    EXPECT_EQ(at("g\\b")->getState(), FTestNode::kFailed);

    struct SkipA : FTestSkipFilter {
        bool skip(FTestNode* node) override { return std::string(node->getName().getText()) == "a"; }
    } skipA;
    at("g\\b")->setEnabled(true);
    tester.setSkipFilter(&skipA);
    log.clear();
    tester.runAll();
    EXPECT_EQ(log, (Log{"b.setup", "b.run", "b.teardown"}));
    tester.setSkipFilter(nullptr);
}

TEST_F(TesterTree, RunTestFramesTheNodeWithItsAncestors) {
    ASSERT_TRUE(tester.addTest(&root(), "outer::inner::leaf", probe("leaf")));
    at("outer")->setTest(probe("outer", false));  // its result is not examined
    at("outer\\inner")->setTest(probe("inner"));
    tester.runTest(at("outer\\inner\\leaf"));
    EXPECT_EQ(log, (Log{"outer.setup", "inner.setup", "leaf.setup", "leaf.run", "leaf.teardown",
                        "inner.teardown", "outer.teardown"}));
    EXPECT_EQ(at("outer\\inner\\leaf")->getState(), FTestNode::kPassed);
    EXPECT_EQ(at("outer")->getState(), FTestNode::kNotRun);
}

// --- the suite interface ---

TEST_F(TesterTree, SuitesFromTheHostClassListJoinTheTree) {
    runClassRegistrars();  // the program runs the deferred registrations at start-up
    Krelthorn::FUnknown* made = createInstanceByUid(ITestSuite::iid);
    ASSERT_NE(made, nullptr);
    auto* suite = static_cast<ITestSuite*>(made);
    EXPECT_EQ(suite->addTest("t", probe("t")), 0);
    EXPECT_EQ(static_cast<ITestSuite&>(root()).addTestSuite("sub", suite), 0);
    suite->release();  // the tree holds its own reference
    ASSERT_NE(at("sub\\t"), nullptr);
    tester.runAll();
    EXPECT_EQ(at("sub\\t")->getState(), FTestNode::kPassed);

    // The node's interfaces lead to each other and share its count.
    void* result = nullptr;
    ASSERT_EQ(root().queryInterface(ITestResult::iid, &result), Krelthorn::kResultOk);
    EXPECT_EQ(static_cast<ITestResult*>(result)->addMessage("note"), 0);
    static_cast<ITestResult*>(result)->release();
    EXPECT_EQ(texts(root().getMessages()), (std::vector<std::string>{"note"}));
}

TEST_F(TesterTree, AddTestSuiteRefusesWhatIsNoTreeNodeOfOurs) {
    TesterImpostor impostor;
    EXPECT_EQ(static_cast<ITestSuite&>(root()).addTestSuite("fake", &impostor),
              static_cast<Krelthorn::tresult>(-1));
    EXPECT_EQ(static_cast<ITestSuite&>(root()).addTestSuite("null", nullptr),
              static_cast<Krelthorn::tresult>(-1));
    EXPECT_EQ(root().countChildren(), 0);

    // Nor may a node take itself or an ancestor as a child.
    ASSERT_TRUE(tester.addTest(&root(), "a::b", probe("b")));
    EXPECT_EQ(static_cast<ITestSuite*>(at("a"))->addTestSuite("loop", &root()),
              static_cast<Krelthorn::tresult>(-1));
    EXPECT_EQ(static_cast<ITestSuite*>(at("a"))->addTestSuite("self", at("a")),
              static_cast<Krelthorn::tresult>(-1));
    EXPECT_EQ(childNames(at("a")), (std::vector<std::string>{"b"}));
    EXPECT_EQ(at("a")->getName().getText(), std::string("a"));
}

// --- test components ---

namespace {

// A component of "Test Class". With `tests` above 0 it offers ITestFactory and adds that
// many tests; with -1 it offers no factory. It logs the context it was given.
class TesterComponent : public CmObject, public ITestFactory {
public:
    explicit TesterComponent(int count) : tests(count) {}
    Krelthorn::tresult queryInterface(const Krelthorn::TUID iid, void** obj) override {
        if (tests >= 0 && obj && Krelthorn::uidEquals(iid, ITestFactory::iid)) {
            addRefCount();
            *obj = static_cast<ITestFactory*>(this);
            return Krelthorn::kResultOk;
        }
        return CmObject::queryInterface(iid, obj);
    }
    Krelthorn::uint32 addRef() override { return addRefCount(); }
    Krelthorn::uint32 release() override { return releaseCount(); }
    Krelthorn::tresult createTests(Krelthorn::FUnknown* context, ITestSuite* suite) override {
        contexts.push_back(context);
        for (int i = 0; i < tests; ++i)
            suite->addTest(("case " + std::to_string(i)).c_str(), new FExampleUnitTest);
        return 0;
    }
    static std::vector<Krelthorn::FUnknown*> contexts;

private:
    int tests;
};
std::vector<Krelthorn::FUnknown*> TesterComponent::contexts;

CmObject* testerMakeTwoTests(CmObject*, FComponentDescription*) { return new TesterComponent(2); }
CmObject* testerMakeNoTests(CmObject*, FComponentDescription*) { return new TesterComponent(0); }
CmObject* testerMakeNoFactory(CmObject*, FComponentDescription*) { return new TesterComponent(-1); }

}  // namespace

TEST_F(TesterTree, TestComponentsAddASuiteEachWhenTheyHaveTests) {
    TestSupport::TempFolder folder("ftester-components");
    std::string text;
    ASSERT_TRUE(Platform::fromDiskPath(folder.path(), text));
    FNPath programFolder(text.c_str(), kPathFolder);
    CmRef<FDefaultPool> pool(new FDefaultPool);
    FComponentRegistry registry("TesterComponents");
    registry.setProgramFolder(&programFolder);
    registry.setDefaultPool(pool.get());
    registry.registerClass(FTester::kTestClassCategory, "Busy", 0, testerMakeTwoTests);
    registry.registerClass(FTester::kTestClassCategory, "Empty", 0, testerMakeNoTests);
    registry.registerClass(FTester::kTestClassCategory, "Plain", 0, testerMakeNoFactory);
    registry.registerClass("Other", "Elsewhere", 0, testerMakeTwoTests);

    TesterComponent::contexts.clear();
    int context = 0;
    tester.setHostContext(reinterpret_cast<Krelthorn::FUnknown*>(&context));
    FTester noRoot;
    EXPECT_FALSE(noRoot.addTestClasses(&registry));
    ASSERT_TRUE(tester.addTestClasses(&registry));
    EXPECT_EQ(childNames(&root()), (std::vector<std::string>{"Busy"}));
    EXPECT_EQ(childNames(at("Busy")), (std::vector<std::string>{"case 0", "case 1"}));
    EXPECT_TRUE(at("Busy")->isA("FTestClassNode"));
    // The node keeps its component; nothing else holds it.
    CmObject* component = static_cast<FTestClassNode*>(at("Busy"))->getComponent();
    ASSERT_NE(component, nullptr);
    EXPECT_EQ(component->getRefCount(), 1);
    EXPECT_EQ(TesterComponent::contexts,
              (std::vector<Krelthorn::FUnknown*>(2, reinterpret_cast<Krelthorn::FUnknown*>(&context))));
    tester.runAll();
    EXPECT_EQ(at("Busy")->getResult(), FTestNode::kPassed);
    tester.setHostContext(nullptr);
}

// --- initializers ---

namespace {

Log* testerInitializerLog = nullptr;
bool testerFirstModule() {
    testerInitializerLog->push_back("first");
    FTester::instance()->addTest(FTester::instance()->getRoot(), "mod::one", new FExampleUnitTest);
    return true;
}
bool testerSecondModule() {
    testerInitializerLog->push_back("second");
    return true;
}

}  // namespace

TEST(FTesterProgram, InitializeRunsTheModulesInOrderOnce) {
    TestSupport::TempFolder config("ftester-config");
    TestSupport::ScopedEnv configHome("XDG_CONFIG_HOME", config.path().c_str());
    Log calls;
    testerInitializerLog = &calls;
    {
        FTestInitializer first(testerFirstModule, "first module");
        FTestInitializer second(testerSecondModule, "second module");
        FTester* tester = FTester::instance();
        ASSERT_TRUE(tester->initialize());
        EXPECT_FALSE(tester->initialize());
        EXPECT_EQ(calls, (Log{"first", "second"}));
        EXPECT_EQ(tester->countTests(), 1);
        EXPECT_TRUE(tester->terminate());
        EXPECT_EQ(tester->getRoot(), nullptr);
        EXPECT_EQ(tester->countTests(), 0);
    }
    // Destroyed initializers left the list.
    ASSERT_NE(FTester::getInitializers(false), nullptr);
    EXPECT_EQ(FTester::getInitializers(false)->getCount(), 0);
    FTester::releaseInstance();
    testerInitializerLog = nullptr;
}

// --- the settings file ---

namespace {

class TesterSettings : public TesterTree {
protected:
    void SetUp() override {
        TesterTree::SetUp();
        buildTree(tester);
    }
    void buildTree(FTester& target) {
        Log* sink = &log;
        for (const char* path : {"a::one", "a::two", "a::two::deep", "b::three", "c"})
            target.addTest(target.getRoot(), path, new TesterProbe(sink, path));
    }
    static std::vector<std::string> enabledPaths(FTestNode& top) {
        std::vector<std::string> result;
        CmRef<CmLinkedList> nodes(new CmLinkedList);
        top.collectNodes(*nodes, true, false);
        for (Krelthorn::int32 i = 0; i < nodes->getCount(); ++i) {
            auto* node = static_cast<FTestNode*>(nodes->at(i));
            Krelthorn::String path;
            node->getPath(path);
            if (node->isEnabled()) result.emplace_back(path.getText());
        }
        return result;
    }
    std::vector<char> savedBytes() {
        CmRef<FMemoryStream> stream(new FMemoryStream);
        EXPECT_TRUE(FTester::writeSettings(*stream, root()));
        const char* data = static_cast<const char*>(stream->getData());
        return std::vector<char>(data, data + stream->getSize());
    }
};

}  // namespace

TEST_F(TesterSettings, EnabledFlagsRoundTripThroughTheFile) {
    at("a\\two")->setEnabled(false);
    at("a\\two\\deep")->setEnabled(false);
    at("c")->setEnabled(false);
    TestSupport::TempFolder folder("ftester-settings");
    std::string text;
    ASSERT_TRUE(Platform::fromDiskPath(folder.path(), text));
    const FNPath settingsFolder(text.c_str(), kPathFolder);
    tester.setSaveSettings(true);
    ASSERT_TRUE(tester.saveSettingsIn(settingsFolder));

    FTester other;
    ASSERT_TRUE(other.initialize());
    buildTree(other);
    other.addTest(other.getRoot(), "b::new", new FExampleUnitTest);  // not in the file
    const std::vector<std::string> before = enabledPaths(*other.getRoot());
    ASSERT_TRUE(other.loadSettingsFrom(settingsFolder));
    std::vector<std::string> expected;
    for (const std::string& path : before) {
        if (path != "a\\two" && path != "a\\two\\deep" && path != "c") expected.push_back(path);
    }
    EXPECT_EQ(enabledPaths(*other.getRoot()), expected);
    EXPECT_TRUE(other.getRoot()->findByPath("b\\new")->isA("FTestNode"));
    other.setSaveSettings(false);
}

TEST_F(TesterSettings, AMissingOrCutFileLeavesEveryNodeEnabled) {
    at("a\\one")->setEnabled(false);
    at("b")->setEnabled(false);
    const std::vector<char> bytes = savedBytes();
    ASSERT_GT(bytes.size(), 16u);

    // Every cut of the file is refused as a whole.
    for (std::size_t length = 0; length < bytes.size(); ++length) {
        FTester fresh;
        fresh.setSaveSettings(false);
        ASSERT_TRUE(fresh.initialize());
        buildTree(fresh);
        const std::vector<std::string> all = enabledPaths(*fresh.getRoot());
        CmRef<FMemoryStream> cut(new FMemoryStream(bytes.data(), static_cast<Krelthorn::int32>(length), true));
        EXPECT_FALSE(FTester::readSettings(*cut, *fresh.getRoot())) << length;
        ASSERT_EQ(enabledPaths(*fresh.getRoot()), all) << length;
    }
    // The whole file is taken.
    FTester whole;
    whole.setSaveSettings(false);
    ASSERT_TRUE(whole.initialize());
    buildTree(whole);
    CmRef<FMemoryStream> full(new FMemoryStream(bytes.data(), static_cast<Krelthorn::int32>(bytes.size()), true));
    EXPECT_TRUE(FTester::readSettings(*full, *whole.getRoot()));
    EXPECT_FALSE(whole.getRoot()->findByPath("b")->isA("FTestNode") &&
                 static_cast<FTestNode*>(whole.getRoot()->findByPath("b"))->isEnabled());

    // No file at all.
    TestSupport::TempFolder empty("ftester-empty");
    std::string text;
    ASSERT_TRUE(Platform::fromDiskPath(empty.path(), text));
    FTester missing;
    ASSERT_TRUE(missing.initialize());
    buildTree(missing);
    const std::vector<std::string> all = enabledPaths(*missing.getRoot());
    EXPECT_FALSE(missing.loadSettingsFrom(FNPath(text.c_str(), kPathFolder)));
    EXPECT_EQ(enabledPaths(*missing.getRoot()), all);
    missing.setSaveSettings(false);
}

namespace {

// A settings file whose node records refer to each other in a chain `length` long:
// each record is defined once, flat, and names the next one as its child by reference,
// so making the first makes them all, one inside the other.
std::vector<char> testerChainedFile(int length) {
    std::vector<FXmlInstance*> records;
    for (int i = 0; i < length; ++i) {
        auto* attributes = new FAttributes;
        attributes->setStringChars("IDString", ("n" + std::to_string(i)).c_str(), true);
        records.push_back(new FXmlInstance(static_cast<Krelthorn::uint64>(i + 1), "FTestNode",
                                           attributes));
    }
    for (int i = 0; i + 1 < length; ++i)
        records[i]->getAttributes()->queueObject("Children", new FXmlReference(records[i + 1]), true);
    CmRef<FAttributes> tree(new FAttributes);
    // Defined last first, so every reference meets a record already written.
    for (int i = length - 1; i >= 0; --i)
        tree->queueObject("All", records[i], true);
    tree->setObject(FTester::kSettingsMember, new FXmlReference(records[0]), true);
    CmRef<FMemoryStream> stream(new FMemoryStream);
    {
        FIndexedObjectArchive archive(stream.get(), true);
        EXPECT_TRUE(archive.writeObject(tree.get(), true));
    }
    // Taken apart from the tail, so that no record goes while holding the rest.
    for (FXmlInstance* record : records)
        record->addRefCount();
    tree.reset();
    for (auto it = records.rbegin(); it != records.rend(); ++it) {
        (*it)->getAttributes()->removeAll();
        (*it)->releaseCount();
    }
    const char* data = static_cast<const char*>(stream->getData());
    return std::vector<char>(data, data + stream->getSize());
}

}  // namespace

TEST_F(TesterTree, RecordsChainedDeeperThanTheLimitAreRefused) {
    struct Row {
        int length;
        bool taken;
    };
    for (const Row row : {Row{3, true}, Row{FTester::kMaxStoredDepth, true},
                          Row{FTester::kMaxStoredDepth + 1, false}, Row{50000, false}}) {
        SCOPED_TRACE(row.length);
        // The live tree mirrors the start of the chain: n0 is Root's stand-in.
        FTester live;
        live.setSaveSettings(false);
        ASSERT_TRUE(live.initialize());
        live.addTest(live.getRoot(), "n1::n2", new FExampleUnitTest);
        static_cast<FTestNode*>(live.getRoot()->findByPath("n1"))->setEnabled(false);
        const std::vector<char> bytes = testerChainedFile(row.length);
        CmRef<FMemoryStream> stream(
            new FMemoryStream(bytes.data(), static_cast<Krelthorn::int32>(bytes.size()), true));
        EXPECT_EQ(FTester::readSettings(*stream, *live.getRoot()), row.taken);
        // The stored nodes carry no flags: taken, they enable what they name.
        EXPECT_EQ(static_cast<FTestNode*>(live.getRoot()->findByPath("n1"))->isEnabled(), row.taken);
    }
}
