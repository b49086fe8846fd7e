#include "vizo/source/project/mroot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "frame/source/base/fcomponentregistry.h"
#include "frame/source/base/fdependencies.h"
#include "frame/source/base/fmessage.h"
#include "frame/source/base/fstring.h"
#include "frame/source/gui/gaction.h"
#include "frame/source/gui/gactionprocessor.h"
#include "frame/source/gui/ucontroller.h"
#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fmemorystream.h"
#include "frame/source/storage/fnpath.h"
#include "platform/files/fileerror.h"
#include "platform/files/filesystem.h"
#include "tests/support/fakeuiclock.h"
#include "tests/support/nativefolderpath.h"
#include "tests/support/tempfolder.h"
#include "tests/vizo/source/project/fakestudio.h"
#include "tests/vizo/source/project/faketransport.h"
#include "tests/vizo/source/project/testtracks.h"
#include "vizo/source/project/iprojectcontext.h"
#include "vizo/source/project/iprojectdocument.h"
#include "vizo/source/project/mdatanode.h"
#include "vizo/source/project/meditcontext.h"
#include "vizo/source/marker/mmarkertrack.h"
#include "vizo/source/project/mprojectmanager.h"
#include "vizo/source/project/msignaturetrack.h"
#include "vizo/source/project/mtempotrack.h"
#include "vizo/source/project/mtracklist.h"

namespace {

// Tells the root whether it is the active one, as the project manager does.
class ActRootSource : public IActiveRootSource {
public:
    ActRootSource() : previous(MRoot::getActiveRootSource()) { MRoot::setActiveRootSource(this); }
    ~ActRootSource() override { MRoot::setActiveRootSource(previous); }
    ActRootSource(const ActRootSource&) = delete;
    ActRootSource& operator=(const ActRootSource&) = delete;

    bool isActiveRoot(const MRoot* root) const override { return root && root == active; }

    const MRoot* active = nullptr;

private:
    IActiveRootSource* previous;
};

// The document of a project: a file (or none), a title, a type extension; logs what the
// root tells it.
class ActDocument : public CmObject, public IProjectDocument {
public:
    FNPath* getDocumentFile() override { return file.get(); }
    void setDocumentFile(const FNPath& path) override {
        file.reset(new FNPath(path));
        log("document.setFile");
    }
    void getDocumentTitle(Krelthorn::String& out) override { out.assign(title); }
    void setDocumentTitle(const char* text) override {
        title.assignChars(text);
        log("document.setTitle");
    }
    void getTypeExtension(Krelthorn::String& out) override { out.assignChars(extension.c_str()); }
    void reportDocumentChange() override { log("document.changed"); }
    void documentActivated() override {
        // The root is still activating when the document hears of it.
        activatingWhenTold = root && (root->getRootFlags() & MRoot::kRootActivating) != 0;
        log("document.activated");
    }
    void documentDeactivated() override {
        // A root that is being closed says so already while it deactivates.
        closingWhenDeactivated = root && (root->getFlags() & MRoot::kRootBeingRemoved) != 0;
        log("document.deactivated");
    }
    void update(CmObject* sender, std::int32_t message) override {
        ++updates;
        lastSender = sender;
        lastMessage = message;
    }

    CmRef<FNPath> file;
    FString title;
    std::string extension = "npr";
    const MRoot* root = nullptr;
    bool activatingWhenTold = false;
    bool closingWhenDeactivated = false;
    int updates = 0;
    CmObject* lastSender = nullptr;
    std::int32_t lastMessage = 0;
    std::vector<std::string> calls;
    std::vector<std::string>* journal = nullptr;

private:
    void log(const char* call) {
        calls.push_back(call);
        if (journal) journal->push_back(call);
    }
};

class ActSetup : public IProjectSetup {
public:
    double getEffectiveSampleRate() override { return effective; }
    double getNominalSampleRate() override { return nominal; }
    std::int32_t getRecordFormat() override { return format; }
    void apply() override {
        ++applied;
        if (journal) journal->push_back("setup.apply");
    }

    double effective = 47952.0;
    double nominal = 48000.0;
    std::int32_t format = 24;
    int applied = 0;
    std::vector<std::string>* journal = nullptr;
};

// A track list that logs when it activates (the root's own node).
class ActProbeList : public MTrackList {
public:
    explicit ActProbeList(std::vector<std::string>& log) : MTrackList("Tracks"), journal(log) {}
    bool connectChildren() override {
        journal.push_back("node.activate");
        return true;
    }
    bool disconnectChildren() override {
        journal.push_back("node.deactivate");
        return true;
    }

private:
    std::vector<std::string>& journal;
};

// A track that logs the messages it is sent.
class ActProbeTrack : public MTestTrackEvent {
public:
    ActProbeTrack(const char* name, std::vector<std::string>& log) : MTestTrackEvent(name), journal(log) {}
    std::int32_t handleMessage(FMessage* message) override {
        if (message) journal.push_back(std::string("track.") + static_cast<const FMessage*>(message)->getName());
        return MTestTrackEvent::handleMessage(message);
    }

private:
    std::vector<std::string>& journal;
};

// A dependent that logs a deferred change when it arrives.
class ActDeferredProbe : public CmObject {
public:
    explicit ActDeferredProbe(std::vector<std::string>& log) : journal(log) {}
    void update(CmObject* /*sender*/, std::int32_t /*message*/) override {
        journal.push_back("deferred.delivered");
    }

private:
    std::vector<std::string>& journal;
};

// A storage listener that counts the projects it is told of; it may remove another
// listener while it is told.
class ActStorageListener : public Krelthorn::IProjectStorageNotification {
public:
    Krelthorn::tresult queryInterface(const Krelthorn::TUID, void** obj) override {
        if (obj) *obj = nullptr;
        return Krelthorn::kNoInterface;
    }
    Krelthorn::uint32 addRef() override { return 1; }
    Krelthorn::uint32 release() override { return 1; }
    Krelthorn::tresult aboutToStore(Krelthorn::IProject* project) override {
        told.push_back(project);
        if (removeOther && root) root->removeStorageNotification(removeOther);
        return Krelthorn::kResultOk;
    }

    std::vector<Krelthorn::IProject*> told;
    MRoot* root = nullptr;
    Krelthorn::IProjectStorageNotification* removeOther = nullptr;
};

// A component that answers every interface id with itself and success, as a careless
// or hostile plug-in may.
class ActGreedyComponent : public Krelthorn::FUnknown {
public:
    Krelthorn::tresult queryInterface(const Krelthorn::TUID, void** obj) override {
        if (obj) *obj = this;
        return Krelthorn::kResultOk;
    }
    Krelthorn::uint32 addRef() override { return 1; }
    Krelthorn::uint32 release() override { return 1; }
};

// A stream holding one 32-bit value, as a stored studio state of the fake studio.
CmRef<FStream> actStudioStream(Krelthorn::int32 value) {
    CmRef<FStream> stream(new FMemoryStream);
    EXPECT_TRUE(stream->writeInt32(value));
    return stream;
}

std::string actReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void actWriteFile(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary);
    out << content;
}

// Everything a root meets when it activates, installed for the test's life: a studio,
// a transport, a transport device, a UI controller on a fake clock, an active-root
// source, and a document and set-up for the root. Every fake logs into `journal`.
class MRootActivation : public ::testing::Test {
protected:
    MRootActivation() : controller(new UController(0, nullptr)) {
        studio->journal = &journal;
        transport->journal = &journal;
        device->journal = &journal;
        setup.journal = &journal;
        document->journal = &journal;
    }
    ~MRootActivation() override {
        root.reset();
        delete controller;
    }

    // A root of the document, with the set-up; the document knows it.
    void makeRoot() {
        root.reset(new MRoot(document.get()));
        root->setProjectSetup(&setup);
        document->root = root.get();
    }

    TestSupport::FakeUiClock clock{50000};
    UController* controller;
    FakeStudioScope studio;
    FakeTransportScope transport;
    FakeTransportDeviceScope device;
    ActRootSource activeSource;
    ActSetup setup;
    CmRef<ActDocument> document{new ActDocument};
    CmRef<MRoot> root;
    std::vector<std::string> journal;
};

}  // namespace

// --- activation and deactivation ---------------------------------------------------

TEST_F(MRootActivation, ActivationRunsItsStepsInOrder) {
    makeRoot();
    root->setLength(100.0);
    CmRef<ActProbeList> list(new ActProbeList(journal));
    root->setNode(list.get());
    ASSERT_TRUE(list->addEvent(new ActProbeTrack("Bass", journal)));
    CmRef<ActDeferredProbe> watcher(new ActDeferredProbe(journal));
    CmRef<CmObject> subject(new CmObject);
    subject->addDependent(watcher.get());
    subject->deferUpdate(kCmChanged);
    device->cursor = 12.0;
    root->setPendingStudioState(actStudioStream(5).detach());
    journal.clear();

    EXPECT_TRUE(root->activate());

    const std::vector<std::string> expected = {
        "device.projectEnd(100)",      // 2
        "device.markerTrack",          // 2
        "setup.apply",                 // 3
        "studio.readState",            // 4
        "transport.tempoTrack",        // 5
        "transport.signatureTrack",    // 5
        "track.Before Activate",       // 7
        "node.activate",               // 8
        "deferred.delivered",          // 9
        "studio.updateDevices",        // 10
        "device.locate(12,7)",         // 12
        "document.activated",          // 14
    };
    EXPECT_EQ(journal, expected);
    EXPECT_EQ(device->markerTrack, static_cast<Krelthorn::IMarkerTrack*>(root->getMarkerTrack()));
    EXPECT_EQ(transport->tempoTrackSet, root->getTempoTrackInterface());
    EXPECT_EQ(transport->signatureTrackSet, root->getSignatureTrackInterface());
    EXPECT_EQ(studio->state, 5);
    EXPECT_TRUE(document->activatingWhenTold);
    EXPECT_EQ(root->getRootFlags() & MRoot::kRootActivating, 0u);
    // The first activation puts the tree and the marker track into use and lets change
    // reports through.
    EXPECT_FALSE(root->isBuildingOrDestroying());
    EXPECT_EQ(root->getNode()->getUseCount(), 1);
    EXPECT_EQ(root->getMarkerTrack()->getNode()->getUseCount(), 1);
    subject->removeDependent(watcher.get());
    root->setNode(nullptr);
}

TEST_F(MRootActivation, SecondActivationDoesNotAddUsesAgain) {
    makeRoot();
    root->activate();
    root->deactivate();
    root->activate();
    EXPECT_EQ(root->getNode()->getUseCount(), 1);
    EXPECT_EQ(root->getMarkerTrack()->getNode()->getUseCount(), 1);
}

TEST_F(MRootActivation, ActivationKeepsTheModifiedState) {
    for (bool modified : {false, true}) {
        SCOPED_TRACE(modified);
        makeRoot();
        if (modified) root->setModified();
        root->activate();
        EXPECT_EQ((root->getRootFlags() & MRoot::kRootModified) != 0, modified);
        root->deactivate();
        EXPECT_EQ((root->getRootFlags() & MRoot::kRootModified) != 0, modified);
    }
}

TEST_F(MRootActivation, PendingStudioStateIsUsedOnceThenTheSnapshot) {
    makeRoot();
    root->setPendingStudioState(actStudioStream(7).detach());
    activeSource.active = root.get();

    EXPECT_TRUE(root->activate());
    EXPECT_EQ(studio->state, 7);
    EXPECT_FALSE(root->hasPendingStudioState());

    studio->state = 9;  // the user changed the devices while the project was active
    EXPECT_TRUE(root->deactivate());
    EXPECT_TRUE(root->hasStudioSnapshot());
    EXPECT_EQ(studio->state, 0) << "the studio returns to its defaults";

    studio->stateCalls.clear();
    EXPECT_TRUE(root->activate());
    EXPECT_EQ(studio->state, 9);
    const std::vector<std::string> calls = {"studio.restoreState", "studio.updateDevices"};
    EXPECT_EQ(studio->stateCalls, calls);
    EXPECT_FALSE(root->hasStudioSnapshot()) << "the snapshot is used once";
}

TEST_F(MRootActivation, StudioStateAnswersAreTheResultOfActivation) {
    struct Case {
        const char* label;
        bool pending;
        bool snapshot;
        bool fails;
        bool result;
        const char* call;
    };
    const Case cases[] = {
        {"nothing stored: defaults", false, false, false, true, "studio.resetToDefault"},
        {"pending state read", true, false, false, true, "studio.readState"},
        {"pending state unreadable", true, false, true, false, "studio.readState"},
        {"snapshot restored", false, true, false, true, "studio.restoreState"},
        {"snapshot refused", false, true, true, false, "studio.restoreState"},
        {"pending state wins over snapshot", true, true, false, true, "studio.readState"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        makeRoot();
        studio->stateCalls.clear();
        studio->readStateFails = studio->restoreStateFails = c.fails;
        if (c.pending) root->setPendingStudioState(actStudioStream(3).detach());
        if (c.snapshot) {
            CmRef<FAttributes> saved(new FAttributes);
            saved->setInt("State", 4);
            root->setStudioSnapshot(saved.detach());
        }
        EXPECT_EQ(root->activate(), c.result);
        ASSERT_FALSE(studio->stateCalls.empty());
        EXPECT_EQ(studio->stateCalls.front(), c.call);
        EXPECT_FALSE(root->hasPendingStudioState());
        // The snapshot stays when a pending state was used instead.
        EXPECT_EQ(root->hasStudioSnapshot(), c.pending && c.snapshot);
        root->deactivate();
    }
}

TEST_F(MRootActivation, WithoutStudioThePendingStateWaits) {
    makeRoot();
    root->setPendingStudioState(actStudioStream(7).detach());
    PStudio::set(nullptr);
    EXPECT_TRUE(root->activate());
    EXPECT_TRUE(root->hasPendingStudioState());
    root->deactivate();
    PStudio::set(&*studio);
    EXPECT_TRUE(root->activate());
    EXPECT_EQ(studio->state, 7);
    EXPECT_FALSE(root->hasPendingStudioState());
}

TEST_F(MRootActivation, DeactivationRunsItsStepsInOrder) {
    makeRoot();
    CmRef<ActProbeList> list(new ActProbeList(journal));
    root->setNode(list.get());
    activeSource.active = root.get();
    root->activate();
    studio->state = 6;
    journal.clear();

    EXPECT_TRUE(root->deactivate());

    const std::vector<std::string> expected = {
        "document.deactivated",             // 2
        "studio.storeState",                // 3
        "device.markerTrack(null)",         // 6
        "transport.tempoTrack(null)",       // 6
        "transport.signatureTrack(null)",   // 6
        "node.deactivate",                  // 7
        "studio.resetToDefault",            // 9
    };
    EXPECT_EQ(journal, expected);
    CmRef<FAttributes> snapshot(root->getStudioSnapshot());
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->intValue("State"), 6);
    root->setNode(nullptr);
}

TEST_F(MRootActivation, RootBeingRemovedTakesNoSnapshotAndDeliversChanges) {
    makeRoot();
    activeSource.active = root.get();
    root->activate();
    CmRef<ActDeferredProbe> watcher(new ActDeferredProbe(journal));
    CmRef<CmObject> subject(new CmObject);
    subject->addDependent(watcher.get());
    subject->deferUpdate(kCmChanged);
    root->markBeingRemoved();
    journal.clear();

    EXPECT_TRUE(root->deactivate());

    EXPECT_FALSE(root->hasStudioSnapshot());
    EXPECT_EQ(std::count(journal.begin(), journal.end(), "studio.storeState"), 0);
    ASSERT_FALSE(journal.empty());
    EXPECT_EQ(journal.back(), "deferred.delivered");
    subject->removeDependent(watcher.get());
}

TEST_F(MRootActivation, RemovingTheActiveRootThroughTheManagerClosesItWithoutSnapshot) {
    makeRoot();
    MProject manager;
    manager.addRoot(root.get());
    // The manager names its active root until the removal is over, as the source does.
    activeSource.active = root.get();
    ASSERT_TRUE(manager.setActiveRoot(root.get()));
    EXPECT_EQ(root->getProjectInterface()->isClosing(), Krelthorn::kResultFalse);
    studio->state = 6;
    studio->stateCalls.clear();

    EXPECT_TRUE(manager.removeRoot(root.get()));

    EXPECT_TRUE(document->closingWhenDeactivated) << "marked before it was deactivated";
    EXPECT_EQ(root->getProjectInterface()->isClosing(), Krelthorn::kResultTrue);
    EXPECT_FALSE(root->hasStudioSnapshot());
    EXPECT_EQ(std::count(studio->stateCalls.begin(), studio->stateCalls.end(), "studio.storeState"), 0);
    EXPECT_EQ(studio->stateCalls, (std::vector<std::string>{"studio.resetToDefault"}));
    EXPECT_EQ(manager.getActiveRoot(), nullptr);
    activeSource.active = nullptr;
}

TEST_F(MRootActivation, SnapshotHandedBackIsHeldOnce) {
    makeRoot();
    CmRef<FAttributes> saved(new FAttributes);
    FAttributes* raw = saved.get();
    raw->addRefCount();
    root->setStudioSnapshot(raw);  // the root takes that reference over
    EXPECT_EQ(raw->getRefCount(), 2);

    // Handed back as it came: still the root's one reference.
    root->setStudioSnapshot(root->getStudioSnapshot());
    EXPECT_EQ(raw->getRefCount(), 2);
    EXPECT_TRUE(root->hasStudioSnapshot());

    root->setStudioSnapshot(nullptr);
    EXPECT_EQ(raw->getRefCount(), 1);
}

TEST_F(MRootActivation, SnapshotIsTakenOnlyForTheActiveRoot) {
    makeRoot();
    studio->state = 2;
    EXPECT_EQ(root->getStudioSnapshot(), nullptr) << "not the active root";

    activeSource.active = root.get();
    studio->storeStateFails = true;
    EXPECT_EQ(root->getStudioSnapshot(), nullptr) << "the studio cannot save";

    studio->storeStateFails = false;
    CmRef<FAttributes> made(root->getStudioSnapshot());
    ASSERT_TRUE(made);
    EXPECT_EQ(made->intValue("State"), 2);
    EXPECT_FALSE(root->hasStudioSnapshot()) << "a made snapshot is the caller's";

    CmRef<FAttributes> kept(new FAttributes);
    root->setStudioSnapshot(kept.get());
    kept->addRefCount();  // the root took the reference over
    CmRef<FAttributes> again(root->getStudioSnapshot());
    EXPECT_EQ(again.get(), kept.get());
}

TEST_F(MRootActivation, ActiveRootIsAnIdleClientUntilDeactivated) {
    makeRoot();
    root->setLength(125.0);
    transport->recording = true;
    transport->position = 100.0;

    controller->doIdle();
    EXPECT_DOUBLE_EQ(root->getLength(), 125.0) << "not an idle client before activation";

    root->activate();
    controller->doIdle();
    EXPECT_DOUBLE_EQ(root->getLength(), 430.0);

    root->deactivate();
    transport->position = 500.0;
    controller->doIdle();
    EXPECT_DOUBLE_EQ(root->getLength(), 430.0);

    // A root destroyed while active leaves the idle pass (else the next pass would call
    // the freed root, which the address sanitizer reports).
    root->activate();
    root.reset();
    controller->doIdle();
}

// --- length ------------------------------------------------------------------------

TEST_F(MRootActivation, SetLengthClampsAndTellsDocumentAndDevice) {
    struct Case {
        double given;
        double stored;
    };
    const Case cases[] = {
        {3000000.0, 2592000.0},
        {2592000.0, 2592000.0},
        {60.0, 60.0},
        {-5.0, 0.0},
    };
    makeRoot();
    activeSource.active = root.get();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        root->setLength(1.0);
        document->updates = 0;
        device->projectEnd = -1.0;
        root->setLength(c.given);
        EXPECT_DOUBLE_EQ(root->getLength(), c.stored);
        EXPECT_EQ(document->updates, 1);
        EXPECT_EQ(document->lastSender, root.get());
        EXPECT_EQ(document->lastMessage, 1);
        EXPECT_DOUBLE_EQ(device->projectEnd, c.stored);
    }
}

TEST_F(MRootActivation, SetLengthWithoutChangeOrNumberDoesNothing) {
    makeRoot();
    activeSource.active = root.get();
    root->setLength(50.0);
    document->updates = 0;
    device->calls.clear();
    root->setLength(50.0);
    root->setLength(std::numeric_limits<double>::quiet_NaN());
    EXPECT_DOUBLE_EQ(root->getLength(), 50.0);
    EXPECT_EQ(document->updates, 0);
    EXPECT_TRUE(device->calls.empty());
    EXPECT_EQ(root->getProjectInterface()->setLength(std::numeric_limits<double>::quiet_NaN()),
              Krelthorn::kInvalidArgument);
}

TEST_F(MRootActivation, InactiveRootDoesNotMoveTheProjectEnd) {
    makeRoot();
    root->setLength(80.0);
    EXPECT_TRUE(device->calls.empty());
    EXPECT_EQ(document->updates, 1);
}

TEST_F(MRootActivation, IdleWhileRecordingGrowsTheProject) {
    struct Case {
        const char* label;
        bool recording;
        double position;
        double length;
        double expected;
    };
    const Case cases[] = {
        {"close to the end", true, 100.0, 125.0, 430.0},
        {"just inside the headroom", true, 100.0, 129.5, 430.0},
        {"far enough from the end", true, 100.0, 130.0, 130.0},
        {"not recording", false, 100.0, 125.0, 125.0},
        {"growth clamped", true, 2591900.0, 2591910.0, 2592000.0},
    };
    makeRoot();
    CmRef<FMessage> idle(new FMessage(kMsgIdle));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        root->setLength(c.length);
        transport->recording = c.recording;
        transport->position = c.position;
        EXPECT_EQ(root->handleMessage(idle.get()), 1);
        EXPECT_DOUBLE_EQ(root->getLength(), c.expected);
    }
}

// --- interfaces ----------------------------------------------------------------------

TEST_F(MRootActivation, QueryInterfaceAnswersTheProjectFaces) {
    makeRoot();
    const std::uint32_t before = root->getRefCount();
    void* first = nullptr;
    void* second = nullptr;
    void* third = nullptr;
    ASSERT_EQ(root->queryInterface(Krelthorn::IProject::iid, &first), Krelthorn::kResultOk);
    ASSERT_EQ(root->queryInterface(Krelthorn::IProject2::iid, &second), Krelthorn::kResultOk);
    ASSERT_EQ(root->queryInterface(Krelthorn::IProjectPrivate::iid, &third), Krelthorn::kResultOk);
    EXPECT_EQ(first, second);
    EXPECT_EQ(first, static_cast<void*>(root->getProjectInterface()));
    EXPECT_EQ(third, static_cast<void*>(root->getPrivateInterface()));
    EXPECT_EQ(root->getRefCount(), before + 3);

    // Each face leads back to the root and to the other faces.
    auto* project = static_cast<Krelthorn::IProject2*>(second);
    EXPECT_EQ(cmObjectBehind(project), root.get());
    void* viaFace = nullptr;
    ASSERT_EQ(project->queryInterface(Krelthorn::IProjectPrivate::iid, &viaFace), Krelthorn::kResultOk);
    EXPECT_EQ(viaFace, third);
    void* object = nullptr;
    ASSERT_EQ(project->queryInterface(Krelthorn::IProjectObject2::iid, &object), Krelthorn::kResultOk);
    EXPECT_EQ(object, static_cast<void*>(static_cast<Krelthorn::IProjectObject2*>(root.get())));

    static_cast<Krelthorn::IProject*>(first)->release();
    project->release();
    static_cast<Krelthorn::IProjectPrivate*>(third)->release();
    static_cast<Krelthorn::IProjectPrivate*>(viaFace)->release();
    static_cast<Krelthorn::IProjectObject2*>(object)->release();
    EXPECT_EQ(root->getRefCount(), before);
}

TEST_F(MRootActivation, ProjectFaceAnswersFromTheRoot) {
    makeRoot();
    Krelthorn::IProject2* project = root->getProjectInterface();
    EXPECT_EQ(project->setLength(3000000.0), Krelthorn::kResultOk);
    EXPECT_DOUBLE_EQ(project->getLength(), MRoot::kMaxLength);
    EXPECT_FLOAT_EQ(project->getSampleRate(), 48000.0f);
    EXPECT_DOUBLE_EQ(root->getSampleRate(), 47952.0);
    EXPECT_EQ(project->getRecordFormat(), 24);
    EXPECT_EQ(project->getTempoTrack(), root->getTempoTrackInterface());
    EXPECT_EQ(project->getSignatureTrack(), root->getSignatureTrackInterface());
    EXPECT_EQ(project->getMarkerTrack(), static_cast<Krelthorn::IMarkerTrack*>(root->getMarkerTrack()));
    EXPECT_EQ(project->getPool(), nullptr);
    EXPECT_EQ(project->getWindow(), nullptr);
    EXPECT_EQ(project->isClosing(), Krelthorn::kResultFalse);

    EXPECT_EQ(project->getWorkingDirectory(), nullptr);
    CmRef<FNPath> folder(new FNPath("\\music\\songs\\", kPathFolder));
    root->setWorkingDirectory(folder.get());
    EXPECT_EQ(project->getWorkingDirectory(), static_cast<Krelthorn::IHostPath*>(folder.get()));

    Krelthorn::IProjectPrivate* hidden = root->getPrivateInterface();
    EXPECT_EQ(hidden->isActivating(), Krelthorn::kResultFalse);

    root->markBeingRemoved();
    EXPECT_EQ(project->isClosing(), Krelthorn::kResultTrue);
}

TEST_F(MRootActivation, WithoutSetupTheDefaultsAnswer) {
    CmRef<MRoot> plain(new MRoot(nullptr));
    Krelthorn::IProject2* project = plain->getProjectInterface();
    EXPECT_FLOAT_EQ(project->getSampleRate(), 44100.0f);
    EXPECT_DOUBLE_EQ(plain->getSampleRate(), 44100.0);
    EXPECT_EQ(project->getRecordFormat(), 16);
    EXPECT_EQ(project->getProjectPath(), nullptr);
    EXPECT_STREQ(plain->getName(), "Untitled");
    EXPECT_EQ(project->setName("Song"), Krelthorn::kResultFalse) << "nothing to name without a document";
    EXPECT_EQ(project->setName(nullptr), Krelthorn::kInvalidArgument);
}

TEST_F(MRootActivation, ProjectPathOfARootWithoutDocumentIsItsPathAttribute) {
    CmRef<MRoot> plain(new MRoot(nullptr));
    CmRef<FNPath> path(new FNPath("\\music\\old.npr", kPathFile));
    plain->setObjectAttributeById(mEventAttributeId("PATH"), path.get(), 2);
    EXPECT_EQ(plain->getProjectInterface()->getProjectPath(),
              static_cast<Krelthorn::IHostPath*>(path.get()));
}

TEST_F(MRootActivation, ContextIsGivenOnlyForTheProgramsOwnEvents) {
    makeRoot();
    Krelthorn::IProject2* project = root->getProjectInterface();
    Krelthorn::IProjectContext* own = project->getContext(nullptr);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->getEvent(), static_cast<Krelthorn::IProjectObject2*>(root.get()));
    own->release();

    ActGreedyComponent greedy;
    EXPECT_EQ(project->getContext(&greedy), nullptr);
}

TEST_F(MRootActivation, ModifiedFollowsTheUndoHistory) {
    makeRoot();
    GActionProcessor* history = root->getActionProcessor();
    Krelthorn::IProject2* project = root->getProjectInterface();
    EXPECT_EQ(project->isModified(), Krelthorn::kResultFalse);
    EXPECT_EQ(project->setModified(), Krelthorn::kResultOk);
    EXPECT_EQ(project->isModified(), Krelthorn::kResultTrue);
    EXPECT_EQ(project->clearModified(), Krelthorn::kResultOk);
    EXPECT_FALSE(root->isModified());

    CmRef<GAction> edit(new GAction("Edit", "First"));
    edit->setPerformed(1);
    history->record(edit.get());
    EXPECT_TRUE(root->isModified());
    root->clearModified();
    EXPECT_FALSE(root->isModified());

    history->undo();
    EXPECT_TRUE(root->isModified()) << "back before the saved state";
    history->redo();
    EXPECT_FALSE(root->isModified()) << "at the saved state again";

    // The saved action goes for good (undone, then replaced by a new edit); a new action
    // must not count as the saved one even where memory is reused.
    history->undo();
    edit.reset();
    for (int i = 0; i < 4; ++i) {
        CmRef<GAction> other(new GAction("Edit", "Other"));
        other->setPerformed(1);
        history->record(other.get());
        EXPECT_TRUE(root->isModified());
    }
}

TEST_F(MRootActivation, StorageListenersAreToldWithTheProjectFace) {
    makeRoot();
    Krelthorn::IProject2* project = root->getProjectInterface();
    ActStorageListener first;
    ActStorageListener second;
    EXPECT_EQ(project->addStorageNotification(&first), Krelthorn::kResultOk);
    EXPECT_EQ(project->addStorageNotification(&first), Krelthorn::kResultOk);
    EXPECT_EQ(project->addStorageNotification(&second), Krelthorn::kResultOk);
    EXPECT_EQ(project->addStorageNotification(nullptr), Krelthorn::kInvalidArgument);
    EXPECT_EQ(root->getStorageListeners().size(), 2u);

    // The first removes the second while it is told: the second is not told then.
    first.root = root.get();
    first.removeOther = &second;
    root->notifyAboutToStore();
    ASSERT_EQ(first.told.size(), 1u);
    EXPECT_EQ(first.told[0], static_cast<Krelthorn::IProject*>(project));
    EXPECT_TRUE(second.told.empty());

    EXPECT_EQ(project->removeStorageNotification(&first), Krelthorn::kResultOk);
    EXPECT_EQ(project->removeStorageNotification(&first), Krelthorn::kResultFalse);
    EXPECT_TRUE(root->getStorageListeners().empty());
}

TEST_F(MRootActivation, DocumentPathGoesToTheReceiver) {
    makeRoot();
    Krelthorn::IProjectPrivate* hidden = root->getPrivateInterface();
    StringResult receiver;
    EXPECT_EQ(hidden->getDocumentPath(&receiver), Krelthorn::kResultFalse) << "no file yet";
    EXPECT_EQ(hidden->getDocumentPath(nullptr), Krelthorn::kInvalidArgument);

    document->file.reset(new FNPath("\\music\\song.npr", kPathFile));
    EXPECT_EQ(hidden->getDocumentPath(&receiver), Krelthorn::kResultTrue);
    EXPECT_STREQ(receiver.getString().getText(), "\\music\\song.npr");

    CmRef<MRoot> plain(new MRoot(nullptr));
    EXPECT_EQ(plain->getPrivateInterface()->getDocumentPath(&receiver), Krelthorn::kResultFalse);
}

// --- tracks by class name ------------------------------------------------------------

namespace {

CmObject* actMakeTrack(CmObject* context, FComponentDescription*) {
    auto* track = new MTestTrackEvent("Made");
    // The context is the root that asked.
    if (context && context->isA("MRoot")) track->setRoot(static_cast<MRoot*>(context));
    return track;
}

CmObject* actMakeNoEvent(CmObject*, FComponentDescription*) { return new CmObject; }

}  // namespace

TEST_F(MRootActivation, CreateTrackUsesTheTrackClassRegistry) {
    FComponentRegistry& registry = FComponentRegistry::getInstance();
    static const bool registered = registry.registerClass("Track Class", "Activation Test Track", 0, actMakeTrack) &&
                                   registry.registerClass("Track Class", "Activation Not A Track", 0, actMakeNoEvent);
    ASSERT_TRUE(registered);
    makeRoot();
    Krelthorn::IProject2* project = root->getProjectInterface();

    Krelthorn::FUnknown* made = project->createTrack("Activation Test Track");
    ASSERT_NE(made, nullptr);
    CmObject* object = cmObjectBehind(made);
    ASSERT_NE(object, nullptr);
    EXPECT_TRUE(object->isA("MTestTrackEvent"));
    EXPECT_EQ(static_cast<MEvent*>(object)->getNode()->getRoot(), root.get());
    static_cast<MEvent*>(object)->setRoot(nullptr);
    made->release();

    EXPECT_EQ(project->createTrack("Activation Not A Track"), nullptr);
    EXPECT_EQ(project->createTrack("No Such Track"), nullptr);
    EXPECT_EQ(project->createTrack(nullptr), nullptr);
}

// --- name ----------------------------------------------------------------------------

TEST_F(MRootActivation, NameIsTheFileNameElseTheTitle) {
    makeRoot();
    EXPECT_STREQ(root->getName(), "Untitled");
    document->calls.clear();
    root->setName("Sketch");
    EXPECT_STREQ(root->getName(), "Sketch");
    EXPECT_STREQ(document->title.getText(), "Sketch");
    // Without a file only the title changes (whether a change report follows is the
    // document's affair): nothing is renamed on disk.
    EXPECT_EQ(std::count(document->calls.begin(), document->calls.end(), "document.setTitle"), 1);
    EXPECT_EQ(std::count(document->calls.begin(), document->calls.end(), "document.setFile"), 0);
    document->file.reset(new FNPath("\\music\\song.npr", kPathFile));
    EXPECT_STREQ(root->getName(), "song.npr");
}

class MRootRename : public MRootActivation {
protected:
    MRootRename() : folder("mrootrename") {
        actWriteFile(folder / "song.npr", "project bytes");
        actWriteFile(folder / "other.npr", "other project");
        FNPath parent = nativeFolderPath(folder.path());
        document->file.reset(new FNPath("song.npr", parent, kPathFile));
        makeRoot();
    }

    std::vector<std::string> listing() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    TestSupport::TempFolder folder;
};

TEST_F(MRootRename, PlainNameRenamesTheFileWithTheTypeExtension) {
    struct Case {
        const char* given;
        const char* file;
    };
    const Case cases[] = {
        {"Take Two", "Take Two.npr"},
        {"mix.wav", "mix.npr"},
        {"Upper.NPR", "Upper.NPR"},
        {"1.5 final", "1.npr"},
    };
    std::string current = "song.npr";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        EXPECT_TRUE(root->renameProject(c.given));
        EXPECT_STREQ(root->getName(), c.file);
        EXPECT_FALSE(std::filesystem::exists(folder / current));
        EXPECT_EQ(actReadFile(folder / c.file), "project bytes");
        current = c.file;
    }
    EXPECT_EQ(listing(), (std::vector<std::string>{current, "other.npr"}));
}

TEST_F(MRootRename, UnsafeNamesAreRefusedAndTheFileIsUntouched) {
    const std::string tooLong(300, 'a');
    const char* names[] = {
        "../x", "a/b", "/tmp/abs.npr", "a\\b", "\\abs", "..", ".", "a..b", "", "tab\there",
        "line\nbreak", "del\x7F", tooLong.c_str(),
    };
    const std::vector<std::string> before = listing();
    for (const char* name : names) {
        SCOPED_TRACE(name);
        document->calls.clear();
        EXPECT_FALSE(root->renameProject(name));
        EXPECT_EQ(root->getProjectInterface()->setName(name), Krelthorn::kResultFalse);
        EXPECT_EQ(listing(), before);
        EXPECT_EQ(actReadFile(folder / "song.npr"), "project bytes");
        EXPECT_STREQ(root->getName(), "song.npr");
        EXPECT_TRUE(document->calls.empty());
    }
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(folder.path()).parent_path() / "x.npr"));
}

TEST_F(MRootRename, ExistingFileIsNeverReplaced) {
    EXPECT_FALSE(root->renameProject("other"));
    EXPECT_EQ(actReadFile(folder / "song.npr"), "project bytes");
    EXPECT_EQ(actReadFile(folder / "other.npr"), "other project");
    EXPECT_STREQ(root->getName(), "song.npr");
}

TEST_F(MRootRename, SameNameIsDoneWithoutTouchingTheFile) {
    EXPECT_TRUE(root->renameProject("song"));
    EXPECT_EQ(listing(), (std::vector<std::string>{"other.npr", "song.npr"}));
}

TEST_F(MRootRename, MissingFileFailsCleanly) {
    std::filesystem::remove(folder / "song.npr");
    EXPECT_FALSE(root->renameProject("new"));
    EXPECT_STREQ(root->getName(), "song.npr");
    EXPECT_FALSE(std::filesystem::exists(folder / "new.npr"));
}

TEST(MRootRenameNoReplace, PlatformRenameNeverReplaces) {
    TestSupport::TempFolder folder("renamenoreplace");
    actWriteFile(folder / "a", "A");
    actWriteFile(folder / "b", "B");
    std::uint32_t error = 0;
    EXPECT_FALSE(Platform::renameNoReplace(folder / "a", folder / "b", &error));
    EXPECT_EQ(error, Platform::kFileErrorAlreadyExists);
    EXPECT_EQ(actReadFile(folder / "b"), "B");
    EXPECT_TRUE(Platform::renameNoReplace(folder / "a", folder / "c", &error));
    EXPECT_EQ(error, Platform::kFileErrorNone);
    EXPECT_EQ(actReadFile(folder / "c"), "A");
    EXPECT_FALSE(std::filesystem::exists(folder / "a"));
    EXPECT_FALSE(Platform::renameNoReplace(folder / "missing", folder / "d", &error));
    EXPECT_EQ(error, Platform::kFileErrorNotFound);
}
