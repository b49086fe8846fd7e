#pragma once
// FTester: the program's self-test runner. It holds the tree of test nodes under the
// root "Root", filled by the registered test modules (FTestInitializer) and by the
// components of the category "Test Class", runs nodes with set-up and tear-down around
// each test, and keeps the user's choice of enabled tests in "TestSettings.bin" in the
// per-user settings folder. The host that starts runs and shows the outcomes is not
// part of it.
//
// FTestInitializer: one test module's registration, appended during static
// initialisation to the program-wide list that initialize() runs.
//
// Threading: the tester, its tree and the initializer list belong to the one thread
// that drives the runs; nothing is locked.

#include "frame/source/base/cmobject.h"
#include "frame/source/base/ftypes.h"
#include "frame/source/collect/ftestnode.h"

class CmLinkedList;
class FComponentRegistry;
class FNPath;
class FStream;

// Decides which nodes a run passes over.
class FTestSkipFilter {
public:
    // True to skip the node.
    virtual bool skip(FTestNode* node) = 0;

protected:
    ~FTestSkipFilter() = default;
};

class FTester : public CmObject {
public:
    static constexpr const char* kRootName = "Root";
    static constexpr const char* kSettingsFileName = "TestSettings.bin";
    static constexpr const char* kSettingsMember = "FTester-Tests";
    static constexpr const char* kTestClassCategory = "Test Class";
    // Deepest stored tree the settings reader accepts; deeper files are ignored.
    static constexpr Krelthorn::int32 kMaxStoredDepth = 256;

    // A tester of its own (tests); the program uses instance().
    FTester() = default;
    FTester(const FTester&) = delete;
    FTester& operator=(const FTester&) = delete;
    // Releases the tree without saving.
    ~FTester() override;

    bool isTypeOf(const char* name) const override { return cmNameEquals(name, "FTester"); }
    const char* getClassName() const override { return "FTester"; }
    bool isA(const char* name) const override {
        return cmNameEquals(name, "FTester") || CmObject::isA(name);
    }

    // The program's tester, made on first use and released by a shut-down hook. A
    // filter given replaces the current one.
    static FTester* instance(FTestSkipFilter* filter = nullptr);
    // Releases the program's tester (the shut-down hook's work); true.
    static bool releaseInstance();

    // False when a root exists. Otherwise makes "Root", runs every registered
    // initializer in registration order, applies the stored settings; true.
    bool initialize();
    // Saves the settings when there is a root, then releases it; true.
    bool terminate();
    // False without a root. Otherwise one FTestClassNode per component of "Test Class"
    // that offers ITestFactory and adds at least one child; true. Null: the program's
    // registry.
    bool addTestClasses(FComponentRegistry* registry = nullptr);

    // Runs one enabled node that the filter does not skip: set-up, run, tear-down (in
    // every case); the outcome becomes its state. It becomes the current node.
    void runNode(FTestNode* node);
    // runNode, framed by the set-up of every ancestor from the top down and their
    // tear-down from the parent up.
    void runTest(FTestNode* node);
    // runNode of the root when it has children or a test.
    void runAll();

    // Places a test by a path of components separated by "::" below `start`, taking
    // over the caller's reference. Missing groups are made; a leaf holding a test that
    // receives a child becomes a group whose test lives on as "_Self_"; a test whose path
    // names an existing node goes into it as "_Self_". False (reference released) for a
    // null start, test or a path without components.
    bool addTest(FTestNode* start, const char* path, Krelthorn::ITest* test);
    // Leaves below the root as FNode counts them; 0 without a root.
    Krelthorn::int32 countTests() const;

    FTestNode* getRoot() const noexcept { return root; }
    FTestNode* getCurrentNode() const noexcept { return current; }
    FTestSkipFilter* getSkipFilter() const noexcept { return filter; }
    void setSkipFilter(FTestSkipFilter* skipFilter) noexcept { filter = skipFilter; }
    bool getSaveSettings() const noexcept { return saveSettingsFlag != 0; }
    void setSaveSettings(bool on) noexcept { saveSettingsFlag = on ? 1 : 0; }
    // What test factories receive as the host context. Unset (null) until the host
    // application object exists; not referenced.
    Krelthorn::FUnknown* getHostContext() const noexcept { return hostContext; }
    void setHostContext(Krelthorn::FUnknown* context) noexcept { hostContext = context; }

    // --- the settings file ---
    // Into or from the per-user settings folder; nothing happens without the flag or a
    // root. Load: a missing or unreadable file changes nothing.
    bool saveSettings();
    bool loadSettings();
    // The same with the folder given.
    bool saveSettingsIn(const FNPath& folder);
    bool loadSettingsFrom(const FNPath& folder);
    // Reads a settings file's bytes from a stream and applies the stored enabled flags to
    // the tree below `root`. False, with nothing changed, for a stream that is not a
    // whole settings file.
    static bool readSettings(FStream& stream, FTestNode& root);
    // Writes the tree below `root` in the settings file's form; false when a write fails.
    static bool writeSettings(FStream& stream, FTestNode& root);

    // The program-wide initializer list (FTestInitializer elements, not owned), made on
    // first use; null after the shut-down hook deleted it.
    static CmLinkedList* getInitializers(bool create);
    // Deletes the list (the shut-down hook's work); true.
    static bool deleteInitializers();

private:
    FTestNode* current = nullptr;  // not owned
    FTestNode* root = nullptr;     // owned
    FTestSkipFilter* filter = nullptr;
    Krelthorn::FUnknown* hostContext = nullptr;
    Krelthorn::uint8 saveSettingsFlag = 1;
};

// A test module's registration: a name (not copied) and a function that adds the
// module's tests below the program tester's root.
class FTestInitializer : public CmObject {
    CM_DECLARE_CLASS(FTestInitializer, CmObject)
public:
    using Function = bool (*)();

    // Not listed: made by class name.
    FTestInitializer() noexcept = default;
    // Appends itself to the program-wide list.
    FTestInitializer(Function function, const char* name);
    // A copy with the same fields that is not listed.
    FTestInitializer(const FTestInitializer& other) noexcept;
    FTestInitializer& operator=(const FTestInitializer&) = delete;
    // Takes itself out of the list.
    ~FTestInitializer() override;

    Function getFunction() const noexcept { return function; }
    const char* getName() const noexcept { return name; }

private:
    Function function = nullptr;
    const char* name = nullptr;
    bool listed = false;
};
