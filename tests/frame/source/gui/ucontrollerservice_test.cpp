// The UI controller's idle pass in detail (throttle, listeners, releasing later), its
// modifiers, notifications, folders and the controller service interface.

#include "frame/source/gui/ucontroller.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "frame/source/base/cmstring.h"
#include "frame/source/base/fhostclasses.h"
#include "frame/source/base/fmessage.h"
#include "frame/source/base/fmessenger.h"
#include "frame/source/base/fwarning.h"
#include "frame/source/gui/ukeycode.h"
#include "frame/source/storage/fbinaryarchive.h"
#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fattributexmlarchive.h"
#include "frame/source/storage/fbinaryobjectfile.h"
#include "frame/source/storage/fstream.h"
#include "frame/source/storage/utimer.h"
#include "platform/files/diskpath.h"
#include "platform/files/filesystem.h"
#include "platform/files/specialfolders.h"
#include "platform/ui/virtualuiclock.h"
#include "tests/support/fakeuiclock.h"
#include "tests/support/scopedenv.h"
#include "tests/support/tempfolder.h"

namespace {

using Krelthorn::kInternalError;
using Krelthorn::kInvalidArgument;
using Krelthorn::kNotImplemented;
using Krelthorn::kResultFalse;
using Krelthorn::kResultOk;
using Krelthorn::kResultTrue;
using TestSupport::FakeUiClock;

// An idle client that notes each "Idle" it gets: the message object and its ticks.
class UcsClient : public CmObject {
public:
    std::int32_t handleMessage(FMessage* message) override {
        if (message && message->hasName("Idle")) {
            messages.push_back(message);
            ticks.push_back(message->getInt("CurrentTicks"));
            if (action) action();
        }
        return 1;
    }
    std::vector<const FMessage*> messages;
    std::vector<std::int64_t> ticks;
    std::function<void()> action;
};

// An idle listener that counts its calls; the calls go into a shared log as well.
class UcsListener : public Krelthorn::IIdleListener {
public:
    explicit UcsListener(int listenerId = 0, std::vector<int>* sharedLog = nullptr)
        : id(listenerId), log(sharedLog) {}
    Krelthorn::tresult queryInterface(const Krelthorn::TUID, void** obj) override {
        if (obj) *obj = nullptr;
        return Krelthorn::kNoInterface;
    }
    Krelthorn::uint32 addRef() override { return 1; }
    Krelthorn::uint32 release() override { return 1; }
    void onIdle() override {
        ++calls;
        if (log) log->push_back(id);
        if (action) action();
    }
    int id;
    std::vector<int>* log;
    std::atomic<int> calls{0};
    std::function<void()> action;
};

// Notes the thread its destructor runs on, and how often it ran.
struct UcsReleaseLog {
    std::mutex mutex;
    std::vector<int> destroyed;  // ids, in order
    std::vector<std::thread::id> threads;
};

class UcsReleased : public CmObject {
public:
    UcsReleased(int objectId, UcsReleaseLog* releaseLog) : id(objectId), log(releaseLog) {}
    ~UcsReleased() override {
        std::lock_guard<std::mutex> guard(log->mutex);
        log->destroyed.push_back(id);
        log->threads.push_back(std::this_thread::get_id());
        if (onDestroy) onDestroy();
    }
    int id;
    UcsReleaseLog* log;
    std::function<void()> onDestroy;
};

// A keyboard whose held keys the test sets.
class UcsKeyboard : public UController::KeyboardState {
public:
    UcsKeyboard() { previous = UController::setKeyboardState(this); }
    ~UcsKeyboard() override { UController::setKeyboardState(previous); }
    std::uint32_t heldModifiers() override { return held; }
    bool isEscapeHeld() override { return escape; }
    std::uint32_t held = 0;
    bool escape = false;

private:
    UController::KeyboardState* previous = nullptr;
};

// The warnings shown while one object lives.
std::vector<std::string>* ucsWarnings = nullptr;

class UcsWarningCapture {
public:
    UcsWarningCapture() {
        ucsWarnings = &shown;
        previous = setWarningSink([](const char* text) { ucsWarnings->push_back(text); });
    }
    ~UcsWarningCapture() {
        setWarningSink(previous);
        ucsWarnings = nullptr;
    }
    std::vector<std::string> shown;

private:
    FWarningSink previous = nullptr;
};

std::string ucsDiskOf(const FNPath& path) {
    FString full;
    path.getFullPath(full);
    return Platform::toDiskPath(full.getText());
}

class UControllerServiceTest : public ::testing::Test {
protected:
    UControllerServiceTest() : clock(1000), controller(new UController(0, "Service Test")) {}
    ~UControllerServiceTest() override { delete controller; }

    Krelthorn::IUIControllerService* service() { return controller->getServiceInterface(); }

    TestSupport::TempFolder config{"ucs-config"};
    TestSupport::ScopedEnv configHome{"XDG_CONFIG_HOME", config.path().c_str()};
    FakeUiClock clock;
    UController* controller;
};

// --- the idle pass ----------------------------------------------------------------------

TEST_F(UControllerServiceTest, OneIdleMessagePerPassIsSharedByAllClients) {
    UcsClient clients[3];
    for (UcsClient& client : clients)
        controller->addIdleClient(&client);
    controller->doIdle();
    clock.advance(10);
    controller->doIdle();
    for (UcsClient& client : clients) {
        ASSERT_EQ(client.messages.size(), 2u);
        EXPECT_EQ(client.messages[0], clients[0].messages[0]);
        EXPECT_EQ(client.messages[1], clients[0].messages[1]);
        EXPECT_EQ(client.ticks, (std::vector<std::int64_t>{1000, 1010}));
    }
    for (UcsClient& client : clients)
        controller->removeIdleClient(&client);
}

// Each row: how long before the next due time a throttled pass comes, and how long it
// sleeps. Each pass makes the next one due 10 ms after its own ticks.
TEST_F(UControllerServiceTest, ThrottledPassSleepsFiveMillisecondsOnlyWhenMoreThanFiveEarly) {
    UcsClient client;
    controller->addIdleClient(&client);
    controller->doIdle(true);
    ASSERT_EQ(client.ticks, (std::vector<std::int64_t>{1000}));
    EXPECT_EQ(clock.sleepsAsked(), 0);
    const struct {
        std::int64_t early;
        std::int64_t sleeps;
    } cases[] = {{3, 0}, {8, 5}, {5, 0}, {6, 5}, {10, 5}, {0, 0}, {-40, 0}, {1, 0}, {9, 5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.early);
        const std::int64_t due = client.ticks.back() + 10;
        clock.set(due - c.early);
        const std::int64_t slept = clock.sleptMilliseconds();
        controller->doIdle(true);
        EXPECT_EQ(clock.sleptMilliseconds() - slept, c.sleeps);
        // The pass counts the sleep in its ticks; the clock moved by the sleep.
        EXPECT_EQ(client.ticks.back(), due - c.early + c.sleeps);
        EXPECT_EQ(UController::getTickCount(), due - c.early + c.sleeps);
    }
    EXPECT_EQ(client.ticks.size(), 10u);
    controller->removeIdleClient(&client);
}

TEST_F(UControllerServiceTest, UnthrottledPassNeverSleeps) {
    controller->doIdle(true);  // the next throttled pass is due at 1010
    clock.advance(1);
    const int sleeps = clock.sleepsAsked();
    controller->doIdle(false);
    controller->doIdle();
    EXPECT_EQ(clock.sleepsAsked(), sleeps);
    EXPECT_EQ(UController::getTickCount(), 1001);
}

TEST_F(UControllerServiceTest, ListenersAreCalledEveryPassAfterTheClients) {
    std::vector<int> log;
    UcsClient client;
    client.action = [&] { log.push_back(0); };
    UcsListener first(1, &log);
    UcsListener second(2, &log);
    controller->addIdleClient(&client);
    EXPECT_EQ(service()->addIdleListener(&first), kResultOk);
    EXPECT_EQ(service()->addIdleListener(&second), kResultOk);
    controller->doIdle();
    controller->doIdle();
    EXPECT_EQ(log, (std::vector<int>{0, 1, 2, 0, 1, 2}));

    EXPECT_EQ(service()->removeIdleListener(&first), kResultOk);
    controller->doIdle();
    EXPECT_EQ(first.calls, 2);
    EXPECT_EQ(second.calls, 3);
    controller->removeIdleClient(&client);
    // Listeners are called also when no client is registered.
    controller->doIdle();
    EXPECT_EQ(second.calls, 4);
    EXPECT_EQ(service()->removeIdleListener(&second), kResultOk);
}

TEST_F(UControllerServiceTest, RemovingAnAbsentOrNullListenerIsAnInvalidArgument) {
    UcsListener listener;
    EXPECT_EQ(service()->removeIdleListener(&listener), kInvalidArgument);
    EXPECT_EQ(static_cast<std::uint32_t>(service()->removeIdleListener(&listener)), 0x80070057u);
    EXPECT_EQ(service()->removeIdleListener(nullptr), kInvalidArgument);
    EXPECT_EQ(service()->addIdleListener(nullptr), kInvalidArgument);
    controller->doIdle();  // a null listener would be called here

    ASSERT_EQ(service()->addIdleListener(&listener), kResultOk);
    EXPECT_EQ(service()->removeIdleListener(&listener), kResultOk);
    EXPECT_EQ(service()->removeIdleListener(&listener), kInvalidArgument);
    controller->doIdle();
    EXPECT_EQ(listener.calls, 0);
}

// As with clients: whoever leaves during the pass, nobody else misses it, nobody is
// called twice, and the delivery never reads past the end.
TEST_F(UControllerServiceTest, ListenersLeavingDuringThePassMakeNoOneMissIt) {
    const struct {
        const char* label;
        int remover;
        std::vector<int> gone;
        std::vector<int> calls;
    } cases[] = {
        {"itself first", 0, {0}, {1, 1, 1, 1}},
        {"itself last", 3, {3}, {1, 1, 1, 1}},
        {"one before it", 2, {0}, {1, 1, 1, 1}},
        {"itself and the next", 1, {1, 2}, {1, 1, 0, 1}},
        {"everyone", 1, {0, 1, 2, 3}, {1, 1, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        UcsListener listeners[4];
        for (UcsListener& listener : listeners)
            ASSERT_EQ(service()->addIdleListener(&listener), kResultOk);
        listeners[c.remover].action = [&] {
            for (int index : c.gone)
                EXPECT_EQ(service()->removeIdleListener(&listeners[index]), kResultOk);
        };
        controller->doIdle();
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(listeners[i].calls, c.calls[i]) << "listener " << i;
        for (UcsListener& listener : listeners)
            service()->removeIdleListener(&listener);
    }
}

// The client after one that leaves keeps getting every pass, pass after pass.
TEST_F(UControllerServiceTest, ClientAfterALeavingClientGetsEveryPass) {
    UcsClient clients[3];
    for (UcsClient& client : clients)
        controller->addIdleClient(&client);
    clients[0].action = [&] { controller->removeIdleClient(&clients[0]); };
    for (int pass = 0; pass < 3; ++pass) {
        if (pass > 0) controller->addIdleClient(&clients[0]);  // back at the end
        controller->doIdle();
    }
    EXPECT_EQ(clients[0].ticks.size(), 3u);
    EXPECT_EQ(clients[1].ticks.size(), 3u);
    EXPECT_EQ(clients[2].ticks.size(), 3u);
    controller->removeIdleClient(&clients[1]);
    controller->removeIdleClient(&clients[2]);
}

TEST_F(UControllerServiceTest, ThrowingListenerDoesNotStopThePass) {
    UcsListener thrower;
    UcsListener after;
    thrower.action = [] { throw std::runtime_error("plug-in fault"); };
    service()->addIdleListener(&thrower);
    service()->addIdleListener(&after);
    EXPECT_TRUE(controller->doIdle());
    EXPECT_EQ(after.calls, 1);
    // The pass ended cleanly: the next one runs.
    controller->doIdle();
    EXPECT_EQ(after.calls, 2);
    service()->removeIdleListener(&thrower);
    service()->removeIdleListener(&after);
}

TEST_F(UControllerServiceTest, ListenersComeAndGoFromOtherThreadsDuringPasses) {
    UcsListener steady;
    service()->addIdleListener(&steady);
    std::atomic<bool> stop{false};
    std::atomic<int> failures{0};
    UcsListener visitors[3];
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t) {
        threads.emplace_back([&, t] {
            while (!stop.load()) {
                if (service()->addIdleListener(&visitors[t]) != kResultOk) ++failures;
                if (service()->removeIdleListener(&visitors[t]) != kResultOk) ++failures;
            }
        });
    }
    for (int pass = 0; pass < 2000; ++pass)
        controller->doIdle();
    stop = true;
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(steady.calls, 2000);
    for (UcsListener& visitor : visitors)
        EXPECT_EQ(service()->removeIdleListener(&visitor), kInvalidArgument);
    service()->removeIdleListener(&steady);
}

// --- releasing later --------------------------------------------------------------------

TEST_F(UControllerServiceTest, ReleaseLaterReleasesOneReferenceInTheNextPass) {
    UcsReleaseLog log;
    auto* alone = new UcsReleased(1, &log);
    auto* shared = new UcsReleased(2, &log);
    CmRef<UcsReleased> keeper = CmRef<UcsReleased>::share(shared);
    controller->releaseLater(alone);
    controller->releaseLater(shared);
    controller->releaseLater(nullptr);
    EXPECT_TRUE(log.destroyed.empty());  // not at once
    controller->doIdle();
    EXPECT_EQ(log.destroyed, (std::vector<int>{1}));
    EXPECT_EQ(keeper->getRefCount(), 1);
    controller->doIdle();
    EXPECT_EQ(log.destroyed, (std::vector<int>{1}));
}

TEST_F(UControllerServiceTest, ObjectsHandedOverWhileReleasingGoInTheSamePass) {
    UcsReleaseLog log;
    auto* first = new UcsReleased(1, &log);
    first->onDestroy = [&] { controller->releaseLater(new UcsReleased(2, &log)); };
    controller->releaseLater(first);
    controller->doIdle();
    EXPECT_EQ(log.destroyed, (std::vector<int>{1, 2}));
}

TEST_F(UControllerServiceTest, BlockedPassReleasesNothingAndControllerEndReleasesTheRest) {
    UcsWarningCapture warnings;
    UcsReleaseLog log;
    controller->setIdleBlocked(true);
    auto* last = new UcsReleased(1, &log);
    // Its end still reaches a whole controller, and what it posts dies with it.
    UController* dying = controller;
    last->onDestroy = [dying] { dying->postNotification("from a released object"); };
    controller->releaseLater(last);
    controller->doIdle();
    EXPECT_TRUE(log.destroyed.empty());
    delete controller;
    controller = nullptr;
    EXPECT_EQ(log.destroyed, (std::vector<int>{1}));
    if (FMessenger* messenger = gMessenger) messenger->deliverPosted();
    EXPECT_TRUE(warnings.shown.empty());
}

// Four threads hand objects over while the UI thread runs passes: every object is
// released exactly once, and always on the UI thread.
TEST_F(UControllerServiceTest, ReleaseLaterFromFourThreadsReleasesEachOnceOnTheUiThread) {
    constexpr int kThreads = 4;
    constexpr int kPerThread = 2000;
    UcsReleaseLog log;
    std::atomic<int> finished{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i)
                controller->releaseLater(new UcsReleased(t * kPerThread + i, &log));
            ++finished;
        });
    }
    while (finished.load() < kThreads)
        controller->doIdle();
    for (std::thread& thread : threads)
        thread.join();
    controller->doIdle();

    std::lock_guard<std::mutex> guard(log.mutex);
    ASSERT_EQ(log.destroyed.size(), static_cast<std::size_t>(kThreads * kPerThread));
    std::vector<int> seen(kThreads * kPerThread, 0);
    for (int id : log.destroyed)
        ++seen[static_cast<std::size_t>(id)];
    for (int id = 0; id < kThreads * kPerThread; ++id)
        ASSERT_EQ(seen[static_cast<std::size_t>(id)], 1) << "object " << id;
    for (const std::thread::id& thread : log.threads)
        ASSERT_EQ(thread, std::this_thread::get_id());
    // Each thread's objects go in the order it handed them over.
    std::vector<int> last(kThreads, -1);
    for (int id : log.destroyed) {
        EXPECT_LT(last[static_cast<std::size_t>(id / kPerThread)], id);
        last[static_cast<std::size_t>(id / kPerThread)] = id;
    }
}

// --- poll -------------------------------------------------------------------------------

TEST_F(UControllerServiceTest, PollRunsAThrottledPassAndFiresAtMostOneTimer) {
    UcsClient client;
    controller->addIdleClient(&client);
    int fired = 0;
    class Counter : public CmObject {
    public:
        explicit Counter(int* counter) : count(counter) {}
        std::int32_t handleMessage(FMessage* message) override {
            if (message->hasName("Timer")) ++*count;
            return 1;
        }
        int* count;
    } counter(&fired);
    UTimer* a = controller->startTimer(&counter, 1, 100);
    UTimer* b = controller->startTimer(&counter, 2, 100);
    clock.advance(100);  // both due
    EXPECT_TRUE(controller->poll());
    EXPECT_EQ(client.ticks, (std::vector<std::int64_t>{1100}));
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(service()->poll(), kResultTrue);  // too early: throttled by 5 ms
    EXPECT_EQ(client.ticks, (std::vector<std::int64_t>{1100, 1105}));
    EXPECT_EQ(fired, 2);
    EXPECT_TRUE(controller->poll());
    EXPECT_EQ(fired, 2);  // nothing left due
    controller->stopTimer(a);
    controller->stopTimer(b);
    controller->removeIdleClient(&client);
}

// --- modifiers --------------------------------------------------------------------------

TEST_F(UControllerServiceTest, ModifiersAreSetChangedAndRead) {
    const struct {
        std::uint32_t start;
        std::uint32_t bits;
        bool on;
        std::uint32_t result;
    } cases[] = {
        {0, UKeyCode::kShift, true, UKeyCode::kShift},
        {UKeyCode::kShift, UKeyCode::kCtrl | UKeyCode::kAlt, true,
         UKeyCode::kShift | UKeyCode::kCtrl | UKeyCode::kAlt},
        {UKeyCode::kShift | UKeyCode::kMeta, UKeyCode::kShift, false, UKeyCode::kMeta},
        {UKeyCode::kAlt, UKeyCode::kCtrl, false, UKeyCode::kAlt},
        {UKeyCode::kAlt, 0, true, UKeyCode::kAlt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << " " << c.bits << " " << c.on);
        controller->setModifiers(c.start);
        controller->changeModifiers(c.bits, c.on);
        EXPECT_EQ(controller->getModifiersRaw(), c.result);
        EXPECT_EQ(service()->getModifiers(), static_cast<Krelthorn::int32>(c.result));
    }
}

TEST_F(UControllerServiceTest, UpdateModifiersTakesShiftAltAndCtrlFromTheKeyboard) {
    controller->setModifiers(UKeyCode::kMeta | UKeyCode::kShift);
    // Without a keyboard state the bits stay.
    EXPECT_EQ(controller->updateModifiers(), UKeyCode::kMeta | UKeyCode::kShift);
    UcsKeyboard keyboard;
    keyboard.held = UKeyCode::kCtrl | UKeyCode::kMeta | 0x100;
    EXPECT_EQ(controller->updateModifiers(), UKeyCode::kCtrl);
    EXPECT_EQ(controller->getModifiersRaw(), UKeyCode::kCtrl);
    keyboard.held = UKeyCode::kAlt;
    service()->poll();  // poll refreshes them too
    EXPECT_EQ(controller->getModifiersRaw(), UKeyCode::kAlt);

    EXPECT_EQ(service()->isEscapePressed(), kResultFalse);
    keyboard.escape = true;
    EXPECT_EQ(service()->isEscapePressed(), kResultTrue);
}

// --- notifications ----------------------------------------------------------------------

TEST_F(UControllerServiceTest, NotificationIsShownAsAWarningWhenTheLoopDeliversIt) {
    UcsWarningCapture warnings;
    controller->postNotification("Disk almost full");
    controller->postNotification(nullptr);
    EXPECT_TRUE(warnings.shown.empty());  // posted, not shown at once
    controller->processMessage();
    EXPECT_EQ(warnings.shown, (std::vector<std::string>{"Disk almost full", ""}));
    controller->processMessage();
    EXPECT_EQ(warnings.shown.size(), 2u);
}

TEST_F(UControllerServiceTest, OnlyNotificationIsHandled) {
    UcsWarningCapture warnings;
    FMessage other("triggerSomething");
    EXPECT_EQ(controller->handleMessage(&other), 0);
    EXPECT_EQ(controller->handleMessage(nullptr), 0);
    FMessage withoutText("Notification");
    EXPECT_EQ(controller->handleMessage(&withoutText), 1);
    FMessage notification("Notification");
    notification.setObject("Text", new CmString("Tempo changed"), true);
    EXPECT_EQ(controller->handleMessage(&notification), 1);
    EXPECT_EQ(warnings.shown, (std::vector<std::string>{"", "Tempo changed"}));
}

TEST_F(UControllerServiceTest, PendingNotificationDiesWithTheController) {
    UcsWarningCapture warnings;
    controller->postNotification("never shown");
    delete controller;
    controller = nullptr;
    if (FMessenger* messenger = gMessenger) messenger->deliverPosted();
    EXPECT_TRUE(warnings.shown.empty());
}

// --- folders ----------------------------------------------------------------------------

TEST_F(UControllerServiceTest, SettingsFolderIsMadeOnFirstUse) {
    const std::string expected = config.path() + "/Krelthorn/Service Test_64";
    EXPECT_FALSE(Platform::isFolder(expected));
    EXPECT_EQ(ucsDiskOf(UController::getUserSettingsFolder()), expected);
    EXPECT_TRUE(Platform::isFolder(expected));
}

TEST_F(UControllerServiceTest, NewFolderPathCopiesTheKnownFolders) {
    const struct {
        Krelthorn::int32 kind;
        std::string disk;  // empty: null
    } cases[] = {
        {0, ""},
        {1, Platform::programFolder()},
        {2, ""},  // this platform has no system folder
        {3, Platform::temporaryFolder()},
        {4, config.path() + "/Krelthorn/Service Test_64"},
        {5, ""},
        {-1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        CmRef<FNPath> path(UController::newFolderPath(c.kind, 0));
        if (c.disk.empty()) {
            EXPECT_EQ(path.get(), nullptr);
            continue;
        }
        ASSERT_NE(path.get(), nullptr);
        EXPECT_EQ(ucsDiskOf(*path), c.disk);
        EXPECT_TRUE(path->isFolder());
        EXPECT_EQ(path->getRefCount(), 1);
    }
    CmRef<FNPath> again(UController::newFolderPath(UController::kUserSettingsFolder, 1));
    EXPECT_NE(again.get(), &UController::getUserSettingsFolder());  // a copy each time
    EXPECT_EQ(ucsDiskOf(UController::getSharedComponentsFolder()), "/usr/lib/Krelthorn");
}

// A settings file through the name-only forms lands in the controller's settings folder.
class UcsSettingsObject : public CmObject {
public:
    bool writeBinary(FBinaryArchive& archive) override {
        return archive.getStream()->writeInt32(value);
    }
    bool readBinary(FBinaryArchive& archive) override {
        return archive.getStream()->readInt32(value);
    }
    Krelthorn::int32 value = 0;
};

TEST_F(UControllerServiceTest, BinaryObjectFilesByNameLiveInTheSettingsFolder) {
    UcsSettingsObject saved;
    saved.value = 0x1234567;
    ASSERT_TRUE(storeBinaryObjectFile("Midi Devices", &saved));
    const std::string file = config.path() + "/Krelthorn/Service Test_64/Midi Devices.bin";
    EXPECT_EQ(Platform::fileKind(file), Platform::FileKind::file);
    EXPECT_TRUE(binaryObjectFileExists("Midi Devices"));
    UcsSettingsObject loaded;
    ASSERT_TRUE(loadBinaryObjectFile("Midi Devices", &loaded));
    EXPECT_EQ(loaded.value, 0x1234567);

    // Another application name: another folder, where the file does not exist.
    delete controller;
    controller = new UController(0, "Other Program");
    EXPECT_FALSE(binaryObjectFileExists("Midi Devices"));
    UcsSettingsObject missing;
    EXPECT_FALSE(loadBinaryObjectFile("Midi Devices", &missing));
    delete controller;
    controller = new UController(0, "Service Test");
    EXPECT_TRUE(removeBinaryObjectFile("Midi Devices"));
    EXPECT_EQ(Platform::fileKind(file), Platform::FileKind::none);
    EXPECT_FALSE(binaryObjectFileExists("Midi Devices"));
}

TEST_F(UControllerServiceTest, SettingsDocumentsByNameLiveInTheSettingsFolder) {
    FAttributes saved;
    saved.setStringChars("Language", "Deutsch", true);
    ASSERT_TRUE(FAttributeXmlArchive::saveAttributesToXmlFile("Preferences.xml", "Settings",
                                                              saved, false));
    const std::string file = config.path() + "/Krelthorn/Service Test_64/Preferences.xml";
    EXPECT_EQ(Platform::fileKind(file), Platform::FileKind::file);
    EXPECT_TRUE(FAttributeXmlArchive::settingsFileExists("Preferences.xml"));

    FAttributes loaded;
    ASSERT_TRUE(FAttributeXmlArchive::readAttributesFromXmlFile("Preferences.xml", "Settings",
                                                                loaded));
    EXPECT_STREQ(loaded.getStringChars("Language"), "Deutsch");

    EXPECT_TRUE(FAttributeXmlArchive::deleteSettingsFile("Preferences.xml"));
    EXPECT_EQ(Platform::fileKind(file), Platform::FileKind::none);
}

// --- the service interface --------------------------------------------------------------

TEST_F(UControllerServiceTest, BothIdentifiersGiveTheServiceWithAReference) {
    const Krelthorn::int32 before = controller->getRefCount();
    for (const Krelthorn::TUID* iid : {&Krelthorn::IUIControllerService::iid,
                                       &Krelthorn::IUIControllerService::iid2}) {
        void* obj = nullptr;
        ASSERT_EQ(controller->queryInterface(*iid, &obj), kResultOk);
        EXPECT_EQ(obj, service());
        EXPECT_EQ(controller->getRefCount(), before + 1);
        // Asked through the interface itself, the same answer.
        void* again = nullptr;
        ASSERT_EQ(service()->queryInterface(*iid, &again), kResultOk);
        EXPECT_EQ(again, obj);
        service()->release();
        service()->release();
        EXPECT_EQ(controller->getRefCount(), before);
    }
    // Anything else is the root object's answer.
    void* obj = nullptr;
    ASSERT_EQ(controller->queryInterface(Krelthorn::FUnknown::iid, &obj), kResultOk);
    EXPECT_EQ(obj, static_cast<Krelthorn::FUnknown*>(static_cast<CmObject*>(controller)));
    controller->releaseCount();
}

TEST_F(UControllerServiceTest, HostClassListGivesTheServiceOfTheControllerInForce) {
    FHostClassTable table;
    ASSERT_TRUE(UController::registerServiceCreator(table));
    for (const Krelthorn::TUID* iid : {&Krelthorn::IUIControllerService::iid,
                                       &Krelthorn::IUIControllerService::iid2}) {
        Krelthorn::FUnknown* made = table.createInstanceByUid(*iid);
        EXPECT_EQ(made, service());
        EXPECT_EQ(controller->getRefCount(), 2);
        if (made) made->release();
    }
    delete controller;
    controller = nullptr;
    EXPECT_EQ(table.createInstanceByUid(Krelthorn::IUIControllerService::iid), nullptr);
}

TEST_F(UControllerServiceTest, ModalMembersAnswerNotAvailableWithoutWindows) {
    CmObject notAWindow;
    const Krelthorn::tresult progress = service()->openProgress(u"Exporting");
    EXPECT_EQ(progress, kNotImplemented);
    EXPECT_EQ(service()->openProgress(nullptr), kNotImplemented);
    EXPECT_EQ(service()->beginModal(nullptr), kInvalidArgument);
    EXPECT_EQ(service()->beginModal(&notAWindow), kInvalidArgument);
    EXPECT_EQ(static_cast<std::uint32_t>(service()->endModal()), 0x80004005u);
    EXPECT_EQ(service()->isModal(), kResultFalse);
    EXPECT_FALSE(controller->isModal());
    EXPECT_EQ(notAWindow.getRefCount(), 1);
}

TEST_F(UControllerServiceTest, StateQuestionsFollowTheController) {
    EXPECT_EQ(service()->isQuitRequested(), kResultFalse);
    controller->quit();
    EXPECT_EQ(service()->isQuitRequested(), kResultTrue);
    EXPECT_TRUE(controller->isQuitRequested());
    EXPECT_EQ(service()->isApplicationActive(), kResultTrue);

    EXPECT_EQ(service()->setWaitCursor(1), kResultOk);
    EXPECT_EQ(service()->isWaitCursor(), kResultTrue);
    EXPECT_TRUE(UController::isWaitCursor());
    EXPECT_EQ(service()->setWaitCursor(0), kResultOk);
    EXPECT_EQ(service()->isWaitCursor(), kResultFalse);

    EXPECT_TRUE(UController::isCursorShown());
    service()->showCursor(0);
    EXPECT_FALSE(UController::isCursorShown());
    service()->showCursor(0);
    service()->showCursor(1);
    EXPECT_FALSE(UController::isCursorShown());  // a counter: two hides need two shows
    service()->showCursor(1);
    EXPECT_TRUE(UController::isCursorShown());

    EXPECT_EQ(service()->detectDrag(), kResultFalse);
    EXPECT_EQ(service()->detectDoubleClick(), kResultFalse);
}

TEST_F(UControllerServiceTest, MainThreadSleepAndTicksFromAnyThread) {
    EXPECT_EQ(service()->isMainThread(), kResultTrue);
    Krelthorn::tresult elsewhere = kResultTrue;
    Krelthorn::int64 ticks = 0;
    std::thread other([&] {
        elsewhere = service()->isMainThread();
        service()->sleep(7);  // on the fake clock: moves it, blocks nobody
        ticks = service()->getTickCount();
    });
    other.join();
    EXPECT_EQ(elsewhere, kResultFalse);
    EXPECT_EQ(ticks, 1007);
    EXPECT_EQ(service()->getTickCount(), 1007);
    EXPECT_EQ(service()->sleep(-3), kResultOk);
    EXPECT_EQ(service()->sleep(0), kResultOk);
    EXPECT_EQ(service()->getTickCount(), 1007);
}

// --- a headless loop on the virtual clock -----------------------------------------------

TEST(UControllerVirtualClock, LoopJumpsThroughTimeWithoutSleeping) {
    TestSupport::TempFolder config{"ucs-virtual"};
    TestSupport::ScopedEnv configHome{"XDG_CONFIG_HOME", config.path().c_str()};
    Platform::VirtualUiClock clock(5000);
    Platform::UiClock* previous = Platform::installUiClock(&clock);
    {
        UController controller(0, nullptr);
        UcsClient client;
        controller.addIdleClient(&client);
        class Ticker : public CmObject {
        public:
            std::int32_t handleMessage(FMessage* message) override {
                if (message->hasName("Timer")) times.push_back(UController::getTickCount());
                return 1;
            }
            std::vector<std::int64_t> times;
        } ticker;
        UTimer* timer = controller.startTimer(&ticker, 0, 1000);
        while (ticker.times.size() < 3)
            controller.processMessage();
        EXPECT_EQ(ticker.times, (std::vector<std::int64_t>{6000, 7000, 8000}));
        // The idle pass kept its 10 ms rhythm all along: no pass was skipped or doubled.
        ASSERT_GE(client.ticks.size(), 300u);
        for (std::size_t i = 1; i < client.ticks.size(); ++i)
            ASSERT_EQ(client.ticks[i] - client.ticks[i - 1], 10) << "pass " << i;
        controller.stopTimer(timer);
        controller.removeIdleClient(&client);
    }
    Platform::installUiClock(previous);
}

}  // namespace
