#pragma once
// FTestNode: a node of the self-test tree. A leaf holds one test (Krelthorn::ITest); a
// group holds child nodes and optionally a test whose set-up and tear-down frame the
// children's runs. Each node keeps the outcome of its last run, the error and other
// messages the test left, and whether it takes part in runs (enabled, the one choice
// kept in the settings file).
//
// Components see a node through ITestSuite (to add tests and sub-suites) and a running
// test through ITestResult. Both interfaces share the node's reference count.
//
// FTestClassNode: the node made for one component of the category "Test Class"; it
// keeps the component alive while its tests exist.
//
// Ownership: a node owns one reference to its test and, as an FNode, one per child.
// Threading: none; the tree belongs to the thread that drives the runs.

#include "frame/source/base/cmarray.h"
#include "frame/source/base/fstring.h"
#include "frame/source/collect/itest.h"
#include "frame/source/storage/fnode.h"

class FTester;

class FTestNode : public FNode, public ITestSuite, public ITestResult {
    CM_DECLARE_CLASS(FTestNode, FNode)
public:
    enum State : Krelthorn::int32 {
        kNotRun = 0,
        kPassed = 1,
        kFailed = 2,           // the test's run answered false
        kSetupFailed = 3,      // the run was skipped
        kTeardownFailed = 4,
    };
    // Growth step of the two message lists.
    static constexpr Krelthorn::int32 kListGrowthStep = 500;
    // The name of a test that shares its path with a group.
    static constexpr const char* kSelfName = "_Self_";
    // Bit 0 of the stored "TestNodeFlags": enabled.
    static constexpr const char* kFlagsAttribute = "TestNodeFlags";

    // Nameless, without a test, enabled.
    FTestNode();
    // Takes over the caller's reference to `test` (which may be null).
    explicit FTestNode(const char* name, Krelthorn::ITest* test = nullptr);
    // State, lists, test (with a reference of its own), flags and cached path; the name
    // as FNode copies it; no children.
    FTestNode(const FTestNode& other);
    FTestNode& operator=(const FTestNode&) = delete;
    // Releases the test.
    ~FTestNode() override;

    // --- Krelthorn::FUnknown (shared by both interfaces) ---
    // ITestSuite::iid and ITestResult::iid answer that interface with a reference added;
    // everything else as the root object.
    Krelthorn::tresult queryInterface(const Krelthorn::TUID iid, void** obj) override;
    Krelthorn::uint32 addRef() override { return addRefCount(); }
    Krelthorn::uint32 release() override { return releaseCount(); }

    // --- ITestSuite ---
    Krelthorn::tresult addTest(const char* name, Krelthorn::ITest* test) override;
    Krelthorn::tresult addTestSuite(const char* name, ITestSuite* suite) override;
    Krelthorn::tresult setTest(Krelthorn::ITest* test) override;

    // --- ITestResult ---
    Krelthorn::tresult addErrorMessage(const char* text) override;
    Krelthorn::tresult addMessage(const char* text) override;

    // --- running ---
    // The test's set-up; true without a test.
    virtual bool setup();
    // A node without children runs its test with itself as the result (false without a
    // test). A node with children has the tester run each child node in order and
    // answers true; the children keep their own outcomes. Null: the program's tester.
    virtual bool run(FTester* tester = nullptr);
    // The test's tear-down; true without a test.
    virtual bool teardown();
    // The test's description; null without a test.
    virtual const char* getDescription();

    // --- FNode ---
    // Clears the cached paths of this node and the nodes below it.
    void setName(const char* text) override;
    // Without a stop node the path is cached until the node is renamed or moved.
    void getPath(Krelthorn::String& out, const FNode* stopNode = nullptr) const override;
    // As FNode; the node added or removed forgets its cached paths.
    bool addChild(FNode* node) override;
    bool insertChild(FNode* node, Krelthorn::int32 index) override;
    bool removeChild(FNode* node) override;
    // FNode's members, then "TestNodeFlags" (bit 0: enabled).
    bool storeAttributes(FAttributes& attributes) override;
    // FNode's members; "TestNodeFlags" when present sets the enabled flag.
    bool restoreAttributes(FAttributes& attributes) override;

    // Adds a child through FNode's add (test modules hang their group under the root).
    bool addChildNode(FNode* node) { return addChild(node); }

    // --- state and messages ---
    // Stores the state and announces the change (message 1).
    void setState(Krelthorn::int32 newState);
    Krelthorn::int32 getState() const noexcept { return state; }
    // State 0 (announced), both lists emptied.
    void reset();
    // 0 when neither this node nor any below it has run, 2 when any is in state 2, 3 or
    // 4, otherwise 1.
    Krelthorn::int32 getResult() const;
    // CmString elements, owned.
    const CmArray& getErrors() const noexcept { return errors; }
    const CmArray& getMessages() const noexcept { return messages; }

    // The node's test (no reference added); null for a pure group.
    Krelthorn::ITest* getTest() const noexcept { return test; }
    bool isEnabled() const noexcept { return enabled != 0; }
    void setEnabled(bool on) noexcept { enabled = on ? 1 : 0; }
    Krelthorn::uint8 getSpareFlag() const noexcept { return spare; }
    void setSpareFlag(Krelthorn::uint8 value) noexcept { spare = value; }

private:
    // Forgets the cached path of this node and of every node below it.
    void forgetPaths();

    Krelthorn::int32 state = kNotRun;
    CmArray errors{0, kListGrowthStep};
    CmArray messages{0, kListGrowthStep};
    Krelthorn::ITest* test = nullptr;
    Krelthorn::uint8 spare = 0;
    Krelthorn::uint8 enabled = 1;
    mutable Krelthorn::String pathText;
    mutable bool pathKnown = false;
};

class FTestClassNode : public FTestNode {
public:
    // Holds a reference of its own to the component (which may be null).
    FTestClassNode(const char* name, CmObject* component);
    FTestClassNode(const FTestClassNode& other);
    FTestClassNode& operator=(const FTestClassNode&) = delete;
    // Releases the test and the children first, then the component, whose code they
    // may belong to.
    ~FTestClassNode() override;

    bool isTypeOf(const char* name) const override { return cmNameEquals(name, "FTestClassNode"); }
    const char* getClassName() const override { return "FTestClassNode"; }
    bool isA(const char* name) const override {
        return cmNameEquals(name, "FTestClassNode") || FTestNode::isA(name);
    }
    CmObject* clone() const override { return new FTestClassNode(*this); }

    CmObject* getComponent() const noexcept { return component; }

private:
    CmObject* component;
};
