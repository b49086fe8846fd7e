#include "vizo/source/project/mprojectmanager.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "frame/source/base/fhostclasses.h"
#include "frame/source/gui/ucontroller.h"
#include "tests/support/scopedenv.h"
#include "tests/support/tempfolder.h"
#include "vizo/source/project/meditcontext.h"
#include "vizo/source/project/mroot.h"

namespace {

// Everything the manager reaches, in the order it happens.
using ManagerLog = std::vector<std::string>;

}  // namespace

// A root that writes its activations into the log and answers as told.
class ManagerProbeRoot : public MRoot {
    CM_DECLARE_CLASS_COMMON(ManagerProbeRoot, MRoot)
public:
    ManagerProbeRoot() = default;
    ManagerProbeRoot(std::string tagText, ManagerLog* sink) : MRoot(nullptr), tag(std::move(tagText)), log(sink) {}
    CmObject* clone() const override { return nullptr; }

    bool activate() override {
        ++activations;
        if (log) log->push_back("activate " + tag);
        const bool base = MRoot::activate();
        return activateAnswer && base;
    }
    bool deactivate() override {
        ++deactivations;
        if (log) log->push_back("deactivate " + tag);
        return MRoot::deactivate();
    }

    std::string tag;
    ManagerLog* log = nullptr;
    bool activateAnswer = true;
    int activations = 0;
    int deactivations = 0;
};

CM_DEFINE_CLASS(ManagerProbeRoot, MRoot);

namespace {

std::string managerTagOf(Krelthorn::IProjectObject* project) {
    if (!project) return "none";
    return static_cast<ManagerProbeRoot*>(static_cast<MEvent*>(project))->tag;
}

// A listener on the stack: not counted. With `second` it also offers the extension.
class ManagerListener final : public Krelthorn::IProjectNotification2 {
public:
    ManagerListener(std::string nameText, ManagerLog* sink, bool offersSecond = false)
        : name(std::move(nameText)), log(sink), second(offersSecond) {}

    Krelthorn::tresult queryInterface(const Krelthorn::TUID iid, void** obj) override {
        if (second && Krelthorn::uidEquals(iid, Krelthorn::IProjectNotification2::iid)) {
            ++references;
            *obj = static_cast<Krelthorn::IProjectNotification2*>(this);
            return Krelthorn::kResultOk;
        }
        *obj = nullptr;
        return Krelthorn::kNoInterface;
    }
    Krelthorn::uint32 addRef() override { return static_cast<Krelthorn::uint32>(++references); }
    Krelthorn::uint32 release() override { return static_cast<Krelthorn::uint32>(--references); }

    Krelthorn::tresult projectActivated(Krelthorn::IProjectObject* project) override {
        return note("activated", project);
    }
    Krelthorn::tresult projectDeactivated(Krelthorn::IProjectObject* project) override {
        return note("deactivated", project);
    }
    Krelthorn::tresult projectAdded(Krelthorn::IProjectObject* project) override {
        return note("added", project);
    }
    Krelthorn::tresult projectRemoved(Krelthorn::IProjectObject* project) override {
        return note("removed", project);
    }
    Krelthorn::tresult canCloseProject(Krelthorn::IProjectObject* project) override {
        note("canClose", project);
        return closeAnswer;
    }
    Krelthorn::tresult projectWillActivate(Krelthorn::IProjectObject* project) override {
        return note("willActivate", project);
    }

    std::string name;
    ManagerLog* log;
    bool second;
    int references = 0;
    Krelthorn::tresult closeAnswer = Krelthorn::kResultOk;
    // Runs inside each notification, after it is logged.
    std::function<void(const std::string& what, Krelthorn::IProjectObject* project)> inside;

private:
    Krelthorn::tresult note(const char* what, Krelthorn::IProjectObject* project) {
        log->push_back(name + " " + what + " " + managerTagOf(project));
        if (inside) inside(what, project);
        return Krelthorn::kResultOk;
    }
};

class ManagerFakeTransport : public MProjectTransport {
public:
    explicit ManagerFakeTransport(ManagerLog* sink) : log(sink) {}
    std::int32_t getState() override { return state; }
    void stop() override {
        log->push_back("transport stop");
        state = 1;
    }
    void start() override {
        log->push_back("transport start");
        state = kStateRunning;
    }
    void lock() override {
        log->push_back("transport lock");
        ++lockDepth;
    }
    void unlock() override {
        log->push_back("transport unlock");
        --lockDepth;
    }
    bool waitForCommands(std::int32_t timeoutMs) override {
        log->push_back("transport wait " + std::to_string(timeoutMs));
        return true;
    }

    ManagerLog* log;
    std::int32_t state = 1;
    int lockDepth = 0;
};

class ManagerFakeSolo : public MProjectSoloManager {
public:
    explicit ManagerFakeSolo(ManagerLog* sink) : log(sink) {}
    void setHold(bool on) override { log->push_back(on ? "solo hold" : "solo release"); }
    ManagerLog* log;
};

class ManagerFakeStudio : public MProjectStudio {
public:
    explicit ManagerFakeStudio(ManagerLog* sink) : log(sink) {}
    void beginSwitch() override { log->push_back("studio begin"); }
    void finishSwitch() override { log->push_back("studio finish"); }
    void endSwitch() override { log->push_back("studio end"); }
    ManagerLog* log;
};

class ManagerFakeDesktop : public MProjectDesktop {
public:
    explicit ManagerFakeDesktop(ManagerLog* sink) : log(sink) {}
    void holdTimeEditors() override { log->push_back("desktop hold"); }
    void repaintTimeEditors() override { log->push_back("desktop repaint"); }
    ManagerLog* log;
};

class ManagerFakeWindows : public MProjectWindowManager {
public:
    explicit ManagerFakeWindows(ManagerLog* sink) : log(sink) {}
    void setProjectOpen(bool open) override { log->push_back(open ? "windows open" : "windows closed"); }
    ManagerLog* log;
};

class ManagerFakeApplication : public MProjectApplication {
public:
    explicit ManagerFakeApplication(ManagerLog* sink) : log(sink) {}
    void setUndoRoot(MRoot* root) override {
        undoRoot = root;
        log->push_back("undo " + (root ? static_cast<ManagerProbeRoot*>(root)->tag : std::string("none")));
    }
    MRoot* getUndoRoot() override { return undoRoot; }
    ManagerLog* log;
    MRoot* undoRoot = nullptr;
};

// A manager with every seam set, two roots listed and two listeners (the second also
// offering the extension).
class ProjectManagerTest : public ::testing::Test {
protected:
    ProjectManagerTest()
        : transport(&log), solo(&log), studio(&log), desktop(&log), windows(&log), application(&log),
          first("L1", &log), second("L2", &log, true),
          rootA(new ManagerProbeRoot("A", &log)), rootB(new ManagerProbeRoot("B", &log)) {
        manager.setTransport(&transport);
        manager.setSoloManager(&solo);
        manager.setStudio(&studio);
        manager.setDesktop(&desktop);
        manager.setWindowManager(&windows);
        manager.setApplication(&application);
        EXPECT_EQ(manager.addProjectNotification(&first), Krelthorn::kResultOk);
        EXPECT_EQ(manager.addProjectNotification(&second), Krelthorn::kResultOk);
        manager.addRoot(rootA.get());
        manager.addRoot(rootB.get());
        log.clear();
    }
    ~ProjectManagerTest() override {
        manager.removeProjectNotification(&first);
        manager.removeProjectNotification(&second);
        // The documents take their roots out before they free them.
        manager.removeRoot(rootA.get());
        manager.removeRoot(rootB.get());
    }

    ManagerLog log;
    ManagerFakeTransport transport;
    ManagerFakeSolo solo;
    ManagerFakeStudio studio;
    ManagerFakeDesktop desktop;
    ManagerFakeWindows windows;
    ManagerFakeApplication application;
    ManagerListener first;
    ManagerListener second;
    CmRef<ManagerProbeRoot> rootA;
    CmRef<ManagerProbeRoot> rootB;
    MProject manager;
};

}  // namespace

TEST_F(ProjectManagerTest, SwitchRunsInItsFixedOrderAndRestartsARunningTransport) {
    ASSERT_TRUE(manager.setActiveRoot(rootA.get()));
    transport.state = MProjectTransport::kStateRunning;
    log.clear();

    EXPECT_TRUE(manager.setActiveRoot(rootB.get()));

    const ManagerLog expected = {
        "transport stop",     "transport lock",   "desktop hold",      "solo hold",
        "studio begin",       "L1 deactivated A", "L2 deactivated A",  "deactivate A",
        "L2 willActivate B",  "activate B",       "L1 activated B",    "L2 activated B",
        "studio finish",      "studio end",       "solo release",      "transport unlock",
        "transport start",    "transport wait 5000", "desktop repaint", "undo B",
    };
    EXPECT_EQ(log, expected);
    EXPECT_EQ(transport.state, MProjectTransport::kStateRunning);
    EXPECT_EQ(transport.lockDepth, 0);
    EXPECT_EQ(manager.getActiveRoot(), rootB.get());
    EXPECT_FALSE(manager.isActivating());
    // The extension was asked for and given back.
    EXPECT_EQ(second.references, 0);
}

TEST_F(ProjectManagerTest, StoppedTransportIsOnlyLockedAndNoRootIsDeactivatedAtFirst) {
    EXPECT_TRUE(manager.setActiveRoot(rootA.get()));

    const ManagerLog expected = {
        "transport lock", "desktop hold", "solo hold", "studio begin", "L2 willActivate A",
        "activate A", "L1 activated A", "L2 activated A", "studio finish", "studio end",
        "solo release", "transport unlock", "desktop repaint", "undo A",
    };
    EXPECT_EQ(log, expected);
    EXPECT_EQ(transport.state, 1);
}

TEST_F(ProjectManagerTest, ActivatingTheActiveRootAnswersTrueAndTellsNobody) {
    ASSERT_TRUE(manager.setActiveRoot(rootA.get()));
    log.clear();

    EXPECT_TRUE(manager.setActiveRoot(rootA.get()));

    EXPECT_TRUE(log.empty());
    EXPECT_EQ(rootA->activations, 1);
}

TEST_F(ProjectManagerTest, RootsAreListedMostRecentlyActivatedFirst) {
    // Added: B was added last, so it leads.
    ASSERT_EQ(manager.getRootCount(), 2);
    EXPECT_EQ(manager.getRootAt(0), rootB.get());
    EXPECT_EQ(manager.getRootAt(1), rootA.get());

    ASSERT_TRUE(manager.setActiveRoot(rootA.get()));

    EXPECT_EQ(manager.getRootAt(0), rootA.get());
    EXPECT_EQ(manager.getRootAt(1), rootB.get());
    EXPECT_EQ(manager.getRootAt(2), nullptr);
    EXPECT_EQ(manager.getRootAt(-1), nullptr);
    EXPECT_EQ(manager.getProject(0), static_cast<Krelthorn::IProjectObject*>(rootA.get()));
    EXPECT_EQ(manager.getProject(2), nullptr);
    EXPECT_EQ(manager.getActiveProject(), static_cast<Krelthorn::IProjectObject*>(rootA.get()));
}

TEST_F(ProjectManagerTest, TheActivationAnswerIsTheRootsOwn) {
    rootA->activateAnswer = false;

    EXPECT_FALSE(manager.setActiveRoot(rootA.get()));

    // It is active all the same: the listeners have been told.
    EXPECT_EQ(manager.getActiveRoot(), rootA.get());
    EXPECT_FALSE(manager.isActivating());
}

TEST_F(ProjectManagerTest, ActivationOrRemovalFromAListenerIsRefused) {
    ASSERT_TRUE(manager.setActiveRoot(rootA.get()));
    bool nestedActivation = true;
    bool nestedRemoval = true;
    first.inside = [&](const std::string& what, Krelthorn::IProjectObject*) {
        if (what != "activated") return;
        nestedActivation = manager.setActiveRoot(rootA.get());
        nestedRemoval = manager.removeRoot(rootA.get());
    };

    EXPECT_TRUE(manager.setActiveRoot(rootB.get()));

    EXPECT_FALSE(nestedActivation);
    EXPECT_FALSE(nestedRemoval);
    EXPECT_EQ(manager.getActiveRoot(), rootB.get());
    EXPECT_EQ(manager.getRootCount(), 2);
    EXPECT_EQ(rootA->activations, 1);
    EXPECT_EQ(rootB->activations, 1);
}

TEST_F(ProjectManagerTest, ActivationFromARemovalListenerIsRefused) {
    bool nested = true;
    first.inside = [&](const std::string& what, Krelthorn::IProjectObject*) {
        if (what == "removed") nested = manager.setActiveRoot(rootB.get());
    };

    EXPECT_TRUE(manager.removeRoot(rootA.get()));

    EXPECT_FALSE(nested);
    EXPECT_EQ(manager.getActiveRoot(), nullptr);
    EXPECT_EQ(rootB->activations, 0);
}

TEST_F(ProjectManagerTest, UnlistedRootIsRefusedAndNotInserted) {
    CmRef<ManagerProbeRoot> stranger(new ManagerProbeRoot("S", &log));

    EXPECT_FALSE(manager.setActiveRoot(stranger.get()));
    EXPECT_FALSE(manager.setActiveRoot(nullptr));

    EXPECT_EQ(manager.getRootCount(), 2);
    EXPECT_EQ(manager.getActiveRoot(), nullptr);
    EXPECT_EQ(stranger->activations, 0);
    EXPECT_TRUE(log.empty());
}

TEST(ProjectManager, ListenersHearOfANewRootBeforeItIsListed) {
    ManagerLog log;
    ManagerFakeWindows windows(&log);
    MProject manager;
    manager.setWindowManager(&windows);
    ManagerListener listener("L", &log);
    std::vector<int> countsSeen;
    std::vector<bool> listedSeen;
    CmRef<ManagerProbeRoot> rootA(new ManagerProbeRoot("A", &log));
    CmRef<ManagerProbeRoot> rootB(new ManagerProbeRoot("B", &log));
    listener.inside = [&](const std::string& what, Krelthorn::IProjectObject* project) {
        if (what != "added") return;
        countsSeen.push_back(manager.getProjectCount());
        bool listed = false;
        for (int i = 0; i < manager.getProjectCount(); ++i) listed = listed || manager.getProject(i) == project;
        listedSeen.push_back(listed);
    };
    manager.addProjectNotification(&listener);

    manager.addRoot(rootA.get());
    manager.addRoot(rootB.get());
    manager.addRoot(rootB.get());  // listed already: nobody is told again

    EXPECT_EQ(countsSeen, (std::vector<int>{0, 1}));
    EXPECT_EQ(listedSeen, (std::vector<bool>{false, false}));
    // Only the first root opens the window manager's project state.
    EXPECT_EQ(log, (ManagerLog{"windows open", "L added A", "L added B"}));
    EXPECT_EQ(manager.getRootCount(), 2);

    log.clear();
    EXPECT_TRUE(manager.removeRoot(rootA.get()));
    EXPECT_TRUE(manager.removeRoot(rootB.get()));
    EXPECT_FALSE(manager.removeRoot(rootB.get()));
    EXPECT_EQ(log, (ManagerLog{"L removed A", "L removed B", "windows closed"}));
    manager.removeProjectNotification(&listener);
}

TEST(ProjectManager, CanCloseStopsAtTheFirstRefusal) {
    struct Case {
        const char* label;
        std::vector<Krelthorn::tresult> answers;
        bool expected;
        std::size_t asked;
    };
    const Case cases[] = {
        {"nobody refuses", {Krelthorn::kResultOk, Krelthorn::kNotImplemented, Krelthorn::kResultOk}, true, 3},
        {"second refuses", {Krelthorn::kResultOk, Krelthorn::IProjectNotification::kRefuseClose, Krelthorn::kResultOk}, false, 2},
        {"first refuses", {Krelthorn::IProjectNotification::kRefuseClose, Krelthorn::IProjectNotification::kRefuseClose}, false, 1},
        {"no listeners", {}, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ManagerLog log;
        MProject manager;
        CmRef<ManagerProbeRoot> root(new ManagerProbeRoot("A", &log));
        manager.addRoot(root.get());
        std::vector<std::unique_ptr<ManagerListener>> listeners;
        for (std::size_t i = 0; i < c.answers.size(); ++i) {
            listeners.push_back(std::make_unique<ManagerListener>("L" + std::to_string(i), &log));
            listeners.back()->closeAnswer = c.answers[i];
            manager.addProjectNotification(listeners.back().get());
        }
        log.clear();

        EXPECT_EQ(manager.canCloseProject(root.get()), c.expected);

        EXPECT_EQ(log.size(), c.asked);
        for (auto& listener : listeners) manager.removeProjectNotification(listener.get());
        manager.removeRoot(root.get());
    }
}

TEST_F(ProjectManagerTest, RemovingTheActiveRootLeavesNoneActiveAndFinishesNoStudioSwitch) {
    ASSERT_TRUE(manager.setActiveRoot(rootA.get()));
    MEditContext* context = manager.getCurrentContext();
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(manager.getCurrentContextRoot(), rootA.get());
    log.clear();

    EXPECT_TRUE(manager.removeRoot(rootA.get()));

    // Begun and ended without the finish that would take the studio over: the root's
    // studio state is not kept for a later activation.
    const ManagerLog expected = {
        "L1 removed A", "L2 removed A", "undo none", "studio begin", "deactivate A", "studio end",
    };
    EXPECT_EQ(log, expected);
    EXPECT_EQ(manager.getActiveRoot(), nullptr);
    EXPECT_EQ(manager.getActiveProject(), nullptr);
    EXPECT_EQ(manager.getCurrentContext(), nullptr);
    EXPECT_EQ(manager.getRootCount(), 1);
    EXPECT_EQ(manager.getRootAt(0), rootB.get());
    EXPECT_EQ(rootA->deactivations, 1);
    EXPECT_EQ(rootB->activations, 0);
    EXPECT_FALSE(manager.isRemoving());
    EXPECT_FALSE(manager.isActivating());
}

TEST_F(ProjectManagerTest, RemovingAnInactiveRootLeavesTheActiveOneAlone) {
    ASSERT_TRUE(manager.setActiveRoot(rootA.get()));
    log.clear();

    EXPECT_TRUE(manager.removeRoot(rootB.get()));

    EXPECT_EQ(log, (ManagerLog{"L1 removed B", "L2 removed B"}));
    EXPECT_EQ(manager.getActiveRoot(), rootA.get());
    EXPECT_EQ(application.undoRoot, rootA.get());
    EXPECT_EQ(manager.getCurrentContextRoot(), rootA.get());
    EXPECT_EQ(rootB->deactivations, 0);
}

TEST_F(ProjectManagerTest, CurrentContextFollowsTheActiveRoot) {
    ASSERT_TRUE(manager.setActiveRoot(rootA.get()));
    EXPECT_EQ(manager.getCurrentContextRoot(), rootA.get());
    EXPECT_EQ(manager.getCurrentEvent(), rootA.get());
    const std::int32_t liveBefore = MEditContext::liveCount();

    ASSERT_TRUE(manager.setActiveRoot(rootB.get()));

    // A's context went with A; B got its own.
    EXPECT_EQ(manager.getCurrentContextRoot(), rootB.get());
    EXPECT_EQ(manager.getCurrentEvent(), rootB.get());
    EXPECT_EQ(MEditContext::liveCount(), liveBefore);
}

TEST_F(ProjectManagerTest, CurrentContextKeepsOneReference) {
    CmRef<MEditContext> mine(new MEditContext(rootB.get()));
    const std::int32_t liveBefore = MEditContext::liveCount();

    EXPECT_TRUE(manager.setCurrentContext(mine.get()));
    EXPECT_FALSE(manager.setCurrentContext(mine.get()));
    EXPECT_EQ(mine->getRefCount(), 2);
    EXPECT_EQ(manager.getCurrentContextRoot(), rootB.get());

    // An activation keeps a context that is there already.
    ASSERT_TRUE(manager.setActiveRoot(rootA.get()));
    EXPECT_EQ(manager.getCurrentContext(), mine.get());
    EXPECT_EQ(MEditContext::liveCount(), liveBefore);

    EXPECT_TRUE(manager.setCurrentContext(nullptr));
    EXPECT_EQ(mine->getRefCount(), 1);
    EXPECT_EQ(manager.getCurrentContextRoot(), nullptr);
    EXPECT_EQ(manager.getCurrentEvent(), nullptr);
}

TEST(ProjectManager, DestroyingTheManagerReleasesItsContext) {
    const std::int32_t liveBefore = MEditContext::liveCount();
    CmRef<ManagerProbeRoot> root(new ManagerProbeRoot("A", nullptr));
    {
        MProject manager;
        manager.addRoot(root.get());
        ASSERT_TRUE(manager.setActiveRoot(root.get()));
        EXPECT_EQ(MEditContext::liveCount(), liveBefore + 1);
    }
    EXPECT_EQ(MEditContext::liveCount(), liveBefore);
}

TEST(ProjectManager, PublishedInstanceAnswersThroughTheHostClassListAndRoots) {
    ASSERT_EQ(MProject::getInstance(), nullptr);
    EXPECT_EQ(MProject::getInterface(), nullptr);
    FHostClassTable table;
    ASSERT_TRUE(MProject::registerInterfaceCreator(table));
    EXPECT_EQ(table.createInstanceByUid(Krelthorn::IProjectInformation::iid), nullptr);

    CmRef<ManagerProbeRoot> root(new ManagerProbeRoot("A", nullptr));
    {
        MProject manager;
        MProject::setInstance(&manager);
        manager.addRoot(root.get());
        EXPECT_FALSE(root->isActiveRoot());
        ASSERT_TRUE(manager.setActiveRoot(root.get()));
        EXPECT_TRUE(root->isActiveRoot());

        Krelthorn::FUnknown* made = table.createInstanceByUid(Krelthorn::IProjectInformation::iid);
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(manager.getRefCount(), 2);
        void* face = nullptr;
        ASSERT_EQ(made->queryInterface(Krelthorn::IProjectInformation::iid, &face), Krelthorn::kResultOk);
        auto* information = static_cast<Krelthorn::IProjectInformation*>(face);
        EXPECT_EQ(information->getProjectCount(), 1);
        EXPECT_EQ(information->getActiveProject(), static_cast<Krelthorn::IProjectObject*>(root.get()));
        information->release();
        made->release();
        EXPECT_EQ(manager.getRefCount(), 1);

        EXPECT_TRUE(manager.isA("MProject"));
        EXPECT_TRUE(manager.isA("CmObject"));
        EXPECT_FALSE(manager.isTypeOf("CmObject"));
        EXPECT_STREQ(manager.getClassName(), "MProject");
        manager.removeRoot(root.get());
    }
    // The manager took itself back when it went.
    EXPECT_EQ(MProject::getInstance(), nullptr);
    EXPECT_EQ(MRoot::getActiveRootSource(), nullptr);
    EXPECT_FALSE(root->isActiveRoot());
}

TEST(ProjectManager, ListenerRegistrationIsCheckedAndNotDoubled) {
    ManagerLog log;
    MProject manager;
    ManagerListener listener("L", &log);
    CmRef<ManagerProbeRoot> root(new ManagerProbeRoot("A", &log));

    EXPECT_EQ(manager.addProjectNotification(nullptr), Krelthorn::kInvalidArgument);
    EXPECT_EQ(manager.addProjectNotification(&listener), Krelthorn::kResultOk);
    EXPECT_EQ(manager.addProjectNotification(&listener), Krelthorn::kResultOk);
    manager.addRoot(root.get());
    EXPECT_EQ(log, (ManagerLog{"L added A"}));

    EXPECT_EQ(manager.removeProjectNotification(&listener), Krelthorn::kResultOk);
    EXPECT_EQ(manager.removeProjectNotification(&listener), Krelthorn::kResultFalse);
    log.clear();
    manager.removeRoot(root.get());
    EXPECT_TRUE(log.empty());
}

TEST(ProjectManager, AListenerMayUnregisterItselfWhileBeingTold) {
    ManagerLog log;
    MProject manager;
    ManagerListener leaving("L1", &log);
    ManagerListener staying("L2", &log);
    leaving.inside = [&](const std::string&, Krelthorn::IProjectObject*) {
        manager.removeProjectNotification(&leaving);
    };
    manager.addProjectNotification(&leaving);
    manager.addProjectNotification(&staying);
    CmRef<ManagerProbeRoot> rootA(new ManagerProbeRoot("A", &log));
    CmRef<ManagerProbeRoot> rootB(new ManagerProbeRoot("B", &log));

    manager.addRoot(rootA.get());
    manager.addRoot(rootB.get());

    EXPECT_EQ(log, (ManagerLog{"L1 added A", "L2 added A", "L2 added B"}));
    manager.removeProjectNotification(&staying);
    manager.removeRoot(rootA.get());
    manager.removeRoot(rootB.get());
}

TEST(ProjectManager, WaitCursorIsOnDuringTheSwitchAndRestoredAfter) {
    TestSupport::TempFolder config{"mproject-config"};
    TestSupport::ScopedEnv configHome{"XDG_CONFIG_HOME", config.path().c_str()};
    auto* controller = new UController(0, nullptr);
    ManagerLog log;
    MProject manager;
    ManagerListener listener("L", &log);
    std::vector<bool> cursorSeen;
    listener.inside = [&](const std::string& what, Krelthorn::IProjectObject*) {
        if (what == "activated" || what == "deactivated") cursorSeen.push_back(UController::isWaitCursor());
    };
    manager.addProjectNotification(&listener);
    CmRef<ManagerProbeRoot> rootA(new ManagerProbeRoot("A", &log));
    CmRef<ManagerProbeRoot> rootB(new ManagerProbeRoot("B", &log));
    manager.addRoot(rootA.get());
    manager.addRoot(rootB.get());
    ASSERT_FALSE(UController::isWaitCursor());

    ASSERT_TRUE(manager.setActiveRoot(rootA.get()));
    ASSERT_TRUE(manager.setActiveRoot(rootB.get()));

    EXPECT_EQ(cursorSeen, (std::vector<bool>{true, true, true}));
    EXPECT_FALSE(UController::isWaitCursor());

    manager.removeProjectNotification(&listener);
    manager.removeRoot(rootA.get());
    manager.removeRoot(rootB.get());
    delete controller;
}

TEST(ProjectManager, ARemovalInsideARemovalKeepsActivationsBlockedToTheEnd) {
    ManagerLog log;
    MProject manager;
    ManagerListener listener("L", &log);
    CmRef<ManagerProbeRoot> rootA(new ManagerProbeRoot("A", &log));
    CmRef<ManagerProbeRoot> rootB(new ManagerProbeRoot("B", &log));
    manager.addRoot(rootA.get());
    manager.addRoot(rootB.get());
    bool innerRemoved = false;
    bool activationAfterInner = true;
    listener.inside = [&](const std::string& what, Krelthorn::IProjectObject* project) {
        if (what != "removed" || project != static_cast<Krelthorn::IProjectObject*>(rootA.get())) return;
        innerRemoved = manager.removeRoot(rootB.get());
        activationAfterInner = manager.setActiveRoot(rootB.get());
    };
    manager.addProjectNotification(&listener);

    EXPECT_TRUE(manager.removeRoot(rootA.get()));

    EXPECT_TRUE(innerRemoved);
    EXPECT_FALSE(activationAfterInner);
    EXPECT_FALSE(manager.isRemoving());
    EXPECT_EQ(manager.getRootCount(), 0);
    manager.removeProjectNotification(&listener);
}

TEST(ProjectManager, AThrowingListenerDoesNotStopTheOthers) {
    ManagerLog log;
    MProject manager;
    ManagerListener thrower("L1", &log);
    ManagerListener quiet("L2", &log);
    thrower.inside = [](const std::string&, Krelthorn::IProjectObject*) { throw std::runtime_error("listener fault"); };
    manager.addProjectNotification(&thrower);
    manager.addProjectNotification(&quiet);
    CmRef<ManagerProbeRoot> root(new ManagerProbeRoot("A", &log));

    manager.addRoot(root.get());
    EXPECT_TRUE(manager.setActiveRoot(root.get()));
    EXPECT_TRUE(manager.canCloseProject(root.get()));

    EXPECT_EQ(manager.getRootCount(), 1);
    EXPECT_EQ(manager.getActiveRoot(), root.get());
    EXPECT_FALSE(manager.isActivating());
    const ManagerLog expected = {"L1 added A", "L2 added A", "activate A", "L1 activated A",
                                 "L2 activated A", "L1 canClose A", "L2 canClose A"};
    EXPECT_EQ(log, expected);
    manager.removeProjectNotification(&thrower);
    manager.removeProjectNotification(&quiet);
    manager.removeRoot(root.get());
}
