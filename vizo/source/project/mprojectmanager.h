#pragma once
// MProject: the program's one project manager. It lists the open project roots (most
// recently activated first; the documents own them), knows the active one, and tells
// registered listeners when a root is added, removed, activated or deactivated and asks
// them whether a root may close.
//
// Switching the active project reaches other subsystems in a fixed order: a running
// transport is stopped and its lock held across the switch, the time editors hold their
// repaint, the solo manager is on hold and the studio is told that a switch runs. Those
// subsystems are reached through the small seam interfaces below; each is unset (null)
// until its subsystem is there, and the switch then leaves that step out.
//
// activating and removing make the switch operations refuse re-entry: a listener that
// asks for an activation or removal while being told gets false.
//
// Threading: the UI thread only.

#include <cstdint>
#include <mutex>
#include <vector>

#include "frame/source/base/cmobject.h"
#include "vizo/source/project/iprojectinformation.h"
#include "vizo/source/project/mroot.h"

class FHostClassTable;
class MEditContext;
class MEvent;

// The transport, as a switch of the active project needs it.
class MProjectTransport {
public:
    static constexpr std::int32_t kStateRunning = 3;

    virtual ~MProjectTransport() = default;
    virtual std::int32_t getState() = 0;
    virtual void stop() = 0;
    virtual void start() = 0;
    // Held across the switch so that transport clients never see a half-switched project.
    virtual void lock() = 0;
    virtual void unlock() = 0;
    // Waits until the transport's command queue is empty, at most timeoutMs; false when
    // the time ran out.
    virtual bool waitForCommands(std::int32_t timeoutMs) = 0;
};

class MProjectSoloManager {
public:
    virtual ~MProjectSoloManager() = default;
    virtual void setHold(bool on) = 0;
};

// The studio's bracket around a switch: begin, finish (only when a root was activated),
// end.
class MProjectStudio {
public:
    virtual ~MProjectStudio() = default;
    virtual void beginSwitch() = 0;
    virtual void finishSwitch() = 0;
    virtual void endSwitch() = 0;
};

// The time-editor windows of the desktop.
class MProjectDesktop {
public:
    virtual ~MProjectDesktop() = default;
    // Marks every time editor as waiting for a repaint, so that none draws a
    // half-switched project.
    virtual void holdTimeEditors() = 0;
    // Clears the marks and has every time editor paint itself at once.
    virtual void repaintTimeEditors() = 0;
};

class MProjectWindowManager {
public:
    virtual ~MProjectWindowManager() = default;
    // Told when the first project opens and when the last one closes.
    virtual void setProjectOpen(bool open) = 0;
};

// The application's current undo history, named by the root it belongs to.
class MProjectApplication {
public:
    virtual ~MProjectApplication() = default;
    virtual void setUndoRoot(MRoot* root) = 0;
    virtual MRoot* getUndoRoot() = 0;
};

class MProject : public CmObject, public Krelthorn::IProjectInformation, public IActiveRootSource {
public:
    // How long an activation waits for the restarted transport's queue.
    static constexpr std::int32_t kTransportWait = 5000;

    MProject() = default;
    MProject(const MProject&) = delete;
    MProject& operator=(const MProject&) = delete;
    // Unpublishes itself when it is the program-wide instance, releases the current
    // context and forgets its lists.
    ~MProject() override;

    // No class record of its own.
    bool isTypeOf(const char* name) const override { return cmNameEquals(name, "MProject"); }
    const char* getClassName() const override { return "MProject"; }
    bool isA(const char* name) const override {
        return cmNameEquals(name, "MProject") || CmObject::isA(name);
    }
    // The manager is never copied.
    CmObject* clone() const override { return nullptr; }

    // The interface under its identifier (a reference added); everything else as CmObject.
    Krelthorn::tresult queryInterface(const Krelthorn::TUID iid, void** obj) override;
    Krelthorn::uint32 addRef() override { return addRefCount(); }
    Krelthorn::uint32 release() override { return releaseCount(); }

    // --- program-wide instance ---
    // The application publishes the manager it made at start-up (null takes it back);
    // the published manager is also the roots' answer to isActiveRoot.
    static void setInstance(MProject* manager) noexcept;
    static MProject* getInstance() noexcept;
    // The current project's sample rate: the active root's, MRoot::kDefaultSampleRate
    // without a manager, an active root or a usable rate (a rate of 0 would make every
    // sample a second long).
    static double getActiveSampleRate() noexcept;
    // The instance's interface with a reference added, null before there is one: the
    // host class list's create function for IProjectInformation.
    static Krelthorn::FUnknown* getInterface();
    static bool registerInterfaceCreator(FHostClassTable& table);

    // --- seams (not owned; null until the subsystem exists) ---
    void setTransport(MProjectTransport* value) noexcept { transport = value; }
    void setSoloManager(MProjectSoloManager* value) noexcept { soloManager = value; }
    void setStudio(MProjectStudio* value) noexcept { studio = value; }
    void setDesktop(MProjectDesktop* value) noexcept { desktop = value; }
    void setWindowManager(MProjectWindowManager* value) noexcept { windowManager = value; }
    void setApplication(MProjectApplication* value) noexcept { application = value; }

    // --- roots ---
    MRoot* getActiveRoot() const noexcept { return activeRoot; }
    // Listeners hear projectAdded before the root is listed; then it is listed first.
    // A null root or one already listed is ignored.
    void addRoot(MRoot* root);
    // False for a root that is not listed or while an activation runs. Removing the
    // active root leaves no root active: the caller chooses the next one.
    bool removeRoot(MRoot* root);
    // The root's activation result; true for the active root (nobody is told); false
    // for null, while a switch or removal runs, and for a root that is not listed (it
    // would dangle once its document frees it).
    bool setActiveRoot(MRoot* root);
    // False as soon as a listener answers kRefuseClose; later listeners are not asked.
    bool canCloseProject(MRoot* root);
    std::int32_t getRootCount() const noexcept { return static_cast<std::int32_t>(roots.size()); }
    // Null outside 0..count-1.
    MRoot* getRootAt(std::int32_t index) const noexcept;
    bool isActivating() const noexcept { return activating; }
    // IActiveRootSource.
    bool isActiveRoot(const MRoot* root) const override { return root && root == activeRoot; }

    // --- current edit context (one reference) ---
    // False when it is the current one already; else the old one is released and the
    // new one kept with a reference of its own.
    bool setCurrentContext(MEditContext* context);
    MEditContext* getCurrentContext() const noexcept { return currentContext; }
    // The current context with a reference for the caller, or none. Any thread: players
    // read it on the transport's timer thread while the UI thread may replace it, so the
    // swap and this read meet under `currentContextLock`. A context holds no reference on
    // its root: with `root` the caller also gets one on the context's root, taken under
    // the same lock, so that the root outlives a replacement and a close meanwhile.
    MEditContext* acquireCurrentContext(CmRef<MRoot>* root = nullptr) const;
    // The root of the current context, or none.
    MRoot* getCurrentContextRoot() const noexcept;
    // The event the current context looks into (the root itself for a root context), or
    // none.
    MEvent* getCurrentEvent() const noexcept;
    bool isRemoving() const noexcept { return removing; }

    // --- Krelthorn::IProjectInformation ---
    Krelthorn::int32 getProjectCount() override { return getRootCount(); }
    Krelthorn::IProjectObject* getProject(Krelthorn::int32 index) override;
    Krelthorn::IProjectObject* getActiveProject() override;
    // kInvalidArgument for null; a listener already registered is not added twice.
    Krelthorn::tresult addProjectNotification(Krelthorn::IProjectNotification* listener) override;
    // kResultFalse when it was not registered.
    Krelthorn::tresult removeProjectNotification(Krelthorn::IProjectNotification* listener) override;

private:
    // Steps of the switch that reach the seams.
    bool activateRoot(MRoot* root);
    void deactivateActive();
    void moveToFront(MRoot* root);
    // The listeners as they stand when a notification begins, so that a listener may
    // register or unregister listeners while it is told.
    std::vector<Krelthorn::IProjectNotification*> snapshotListeners() const { return listeners; }

    bool activating = false;
    bool removing = false;
    std::vector<MRoot*> roots;  // not owned: the documents own the roots
    std::vector<Krelthorn::IProjectNotification*> listeners;  // not counted
    MRoot* activeRoot = nullptr;  // not owned
    MEditContext* currentContext = nullptr;  // one reference; swapped under currentContextLock
    mutable std::mutex currentContextLock;
    MProjectTransport* transport = nullptr;
    MProjectSoloManager* soloManager = nullptr;
    MProjectStudio* studio = nullptr;
    MProjectDesktop* desktop = nullptr;
    MProjectWindowManager* windowManager = nullptr;
    MProjectApplication* application = nullptr;
};
