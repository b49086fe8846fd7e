#include "frame/source/base/uhostapplication.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "frame/source/base/cmobject.h"
#include "frame/source/base/fmessage.h"
#include "frame/source/base/fmessenger.h"
#include "frame/source/base/cmstring.h"
#include "frame/source/base/fwarning.h"
#include "frame/source/base/translationtable.h"
#include "frame/source/gui/ucontroller.h"
#include "frame/source/storage/fnpath.h"
#include "tests/support/greedycomponent.h"

namespace {

using Krelthorn::FUnknown;
using Krelthorn::kInvalidArgument;
using Krelthorn::kNoInterface;
using Krelthorn::kResultFalse;
using Krelthorn::kResultOk;

std::string haNative(const FPath* path) {
    if (!path) return "<none>";
    auto* native = dynamic_cast<const FNPath*>(path);
    if (!native) return "<not native>";
    char buffer[Krelthorn::IHostApplication::kPathBufferSize] = {};
    native->getNativePath(buffer, sizeof buffer);
    return buffer;
}

// How a component holds a path object: through its path interface.
FUnknown* haPathFace(FPath* path) { return static_cast<Krelthorn::IHostPath*>(path); }
FUnknown* haObjectFace(CmObject* object) { return object; }

// Records the "ServiceAction" messages it is handed.
class HaReceiver : public CmObject {
public:
    struct Received {
        std::string name, command, path, projectDir;
        const CmObject* pathObject;
    };
    std::int32_t handleMessage(FMessage* message) override {
        received.push_back({message->getName(), message->getString("Command"),
                            haNative(static_cast<FPath*>(message->getObject("Path"))),
                            haNative(static_cast<FPath*>(message->getObject("ProjectDir"))),
                            message->getObject("Path")});
        return 0;
    }
    std::vector<Received> received;
};

// The application as the host object sees it.
class HaApplication : public FApplicationInfo {
public:
    const char* getName() override { return name; }
    const char* getVersionText() override { return "Version 4.1.2"; }
    const char* getBuildText() override { return "812"; }
    FNPath* getStoredPath() override { return stored.get(); }
    bool openFileNow(FPath* path, FPath* folder) override {
        openedNow.push_back(haNative(path) + "|" + haNative(folder));
        return openResult;
    }
    FUnknown* getServiceReceiver() override { return receiver.get(); }

    const char* name = "Dravik Test";
    CmRef<FNPath> stored;
    std::vector<std::string> openedNow;
    bool openResult = true;
    CmRef<HaReceiver> receiver{new HaReceiver};
};

using HaGreedy = TestSupport::GreedyComponent;

std::vector<std::string> haWarnings;
void haCaptureWarning(const char* text) { haWarnings.push_back(text); }

class HostApplicationTest : public ::testing::Test {
protected:
    HostApplicationTest() { previous = setApplicationInfo(&application); }
    ~HostApplicationTest() override {
        gMessenger->cancel(application.receiver.get());
        setApplicationInfo(previous);
    }

    void deliver() { gMessenger->deliverPosted(); }

    UHostApplication host;
    Krelthorn::IHostApplication* app = &host;
    Krelthorn::IHostApplication2* app2 = &host;
    HaApplication application;
    FApplicationInfo* previous = nullptr;
};

TEST_F(HostApplicationTest, QueryInterfaceGivesEachTableAndTheOldIdTheFirst) {
    const Krelthorn::TUID unknownId = KRELTHORN_UID(0x01020304, 0x05060708, 0x090A0B0C, 0x0D0E0F10);
    struct Case {
        const char* label;
        const char* iid;
        void* expected;
    } cases[] = {
        {"FUnknown", FUnknown::iid, static_cast<Krelthorn::IHostApplication*>(&host)},
        {"IHostApplication", Krelthorn::IHostApplication::iid,
         static_cast<Krelthorn::IHostApplication*>(&host)},
        {"IHostApplicationObsolete", Krelthorn::IHostApplicationObsolete::iid,
         static_cast<Krelthorn::IHostApplication*>(&host)},
        {"IHostApplication2", Krelthorn::IHostApplication2::iid,
         static_cast<Krelthorn::IHostApplication2*>(&host)},
        {"ISplashDisplay", Krelthorn::ISplashDisplay::iid,
         static_cast<Krelthorn::ISplashDisplay*>(&host)},
        {"IHostClasses", Krelthorn::IHostClasses::iid,
         static_cast<Krelthorn::IHostClasses*>(&host)},
        {"unknown", unknownId, nullptr},
        {"all-zero", Krelthorn::kNullUID, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        void* obj = reinterpret_cast<void*>(0x1);
        EXPECT_EQ(app->queryInterface(c.iid, &obj), c.expected ? kResultOk : kNoInterface);
        EXPECT_EQ(obj, c.expected);
    }
    // The second table is a different one: its slot 3 is not getName.
    EXPECT_NE(static_cast<void*>(static_cast<Krelthorn::IHostApplication2*>(&host)),
              static_cast<void*>(static_cast<Krelthorn::IHostApplication*>(&host)));
    EXPECT_EQ(app->queryInterface(Krelthorn::IHostApplication::iid, nullptr), kInvalidArgument);
    // Not counted.
    EXPECT_EQ(app->addRef(), 1u);
    EXPECT_EQ(app->release(), 1u);
}

TEST_F(HostApplicationTest, TranslateFillsTheBufferOnlyWhenTheWholeTextFits) {
    // A key without translation translates to itself.
    const char* key = "Host Application Untranslated Key";
    const auto size = static_cast<Krelthorn::int32>(std::strlen(key));
    struct Case {
        const char* label;
        const char* key;
        bool buffer;
        Krelthorn::int32 length;
        Krelthorn::tresult result;
        const char* text;  // null: buffer untouched
    } cases[] = {
        {"room for the zero", key, true, size + 1, kResultOk, key},
        {"plenty of room", key, true, 100, kResultOk, key},
        {"exactly as long as the text", key, true, size, kResultOk, ""},
        {"one byte", key, true, 1, kResultOk, ""},
        {"empty key", "", true, 1, kResultOk, ""},
        {"null key", nullptr, true, 100, kInvalidArgument, nullptr},
        {"null buffer", key, false, 100, kInvalidArgument, nullptr},
        {"length 0", key, true, 0, kInvalidArgument, nullptr},
        {"negative length", key, true, -5, kInvalidArgument, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        char buffer[128];
        std::memset(buffer, 'x', sizeof buffer);
        EXPECT_EQ(app->translate(c.key, c.buffer ? buffer : nullptr, c.length), c.result);
        if (c.text) {
            EXPECT_STREQ(buffer, c.text);
        } else {
            EXPECT_EQ(buffer[0], 'x');
        }
        // Nothing is written past the given length.
        if (c.length > 0 && c.length < 100) {
            EXPECT_EQ(buffer[c.length], 'x');
        }
    }
}

TEST_F(HostApplicationTest, NameVersionAndBuildComeFromTheApplicationSeam) {
    EXPECT_STREQ(app->getName(), "Dravik Test");
    EXPECT_STREQ(app->getVersionText(), "Version 4.1.2");
    EXPECT_STREQ(app->getBuildText(), "812");
    application.name = nullptr;
    EXPECT_STREQ(app->getName(), "");

    setApplicationInfo(nullptr);
    EXPECT_STREQ(app->getName(), "");
    EXPECT_STREQ(app->getVersionText(), "");
    EXPECT_STREQ(app->getBuildText(), "");
}

TEST_F(HostApplicationTest, StoredPathIsWrittenOrReportsNone) {
    char text[Krelthorn::IHostApplication::kPathBufferSize];
    char* buffer = text;
    std::strcpy(text, "unchanged");
    EXPECT_EQ(app->getStoredPath(&buffer), kResultFalse);
    EXPECT_STREQ(text, "unchanged");

    application.stored.reset(new FNPath("/tmp/songs/first.dvk", kPathFile));
    EXPECT_EQ(app->getStoredPath(&buffer), kResultOk);
    EXPECT_EQ(std::string(text), haNative(application.stored.get()));
    EXPECT_NE(std::string(text), "");
    EXPECT_EQ(app->getStoredPath(nullptr), kResultOk);

    // A path that cannot fit the 260-byte buffer gives an empty text, not an overrun.
    const std::string longName(400, 'n');
    application.stored.reset(new FNPath(("/tmp/" + longName).c_str(), kPathFile));
    std::strcpy(text, "unchanged");
    EXPECT_EQ(app->getStoredPath(&buffer), kResultOk);
    EXPECT_STREQ(text, "");
}

TEST_F(HostApplicationTest, WaitingServicesGiveTheirNotAvailableAnswers) {
    void* window = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(app->getFrameWindow(&window), kResultOk);
    EXPECT_EQ(window, nullptr);
    EXPECT_EQ(app->getFrameWindow(nullptr), kResultOk);
    EXPECT_EQ(app->executeCommand("File", "Open", 1), kResultFalse);
    EXPECT_EQ(app->executeCommand("File", "Open", 0), kResultFalse);

    char code[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(app->getLanguageCode(code), kResultOk);
    EXPECT_EQ(std::string(code).substr(0, 2),
              std::string(gTranslator->currentLanguageCode()).substr(0, 2));
    EXPECT_EQ(code[2], 0);
    EXPECT_EQ(code[3], 'x');
    EXPECT_EQ(app->getLanguageCode(nullptr), kResultOk);

    char path[Krelthorn::IHostApplication::kPathBufferSize];
    char* pathBuffer = path;
    EXPECT_EQ(app->getApplicationPath(&pathBuffer), kResultOk);
    EXPECT_EQ(std::string(path), haNative(&UController::getApplicationFolder()));
    EXPECT_EQ(app->getApplicationPath(nullptr), kResultOk);
}

TEST_F(HostApplicationTest, SplashTextGoesToTheWarningOutput) {
    haWarnings.clear();
    FWarningSink old = setWarningSink(haCaptureWarning);
    Krelthorn::ISplashDisplay* splash = &host;
    EXPECT_EQ(splash->showText("Loading Effects"), kResultOk);
    EXPECT_EQ(splash->showText(nullptr), kResultOk);
    setWarningSink(old);
    EXPECT_EQ(haWarnings, std::vector<std::string>{"Loading Effects"});
}

TEST_F(HostApplicationTest, OpenFileWithoutAPathObjectFails) {
    CmRef<CmObject> plain(new CmObject);
    CmRef<CmString> text(new CmString("C:\\song.dvk"));
    HaGreedy greedy;
    CmRef<FPath> path(new FNPath("/tmp/song.dvk", kPathFile));
    struct Case {
        const char* label;
        FUnknown* path;
    } cases[] = {
        {"null", nullptr},
        {"plain object", plain.get()},
        {"text object", text.get()},
        // Answers the all-zero id with itself, yet must never be taken for a path.
        {"foreign object answering every id", &greedy},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(app2->openFile(c.path, haPathFace(path.get())), kResultFalse);
    }
    deliver();
    EXPECT_TRUE(application.receiver->received.empty());
    EXPECT_TRUE(application.openedNow.empty());
}

TEST_F(HostApplicationTest, OpenFileFromAnotherThreadPostsClonesToTheApplication) {
    UController controller(0, nullptr);
    CmRef<FPath> path(new FNPath("/tmp/projects/song.dvk", kPathFile));
    CmRef<FPath> folder(new FNPath("/tmp/projects", kPathFolder));
    CmRef<CmObject> notAFolder(new CmObject);
    const auto pathRefs = path->getRefCount();

    Krelthorn::tresult withFolder = -1;
    Krelthorn::tresult withoutFolder = -1;
    std::thread other([&] {
        withFolder = app2->openFile(haPathFace(path.get()), haObjectFace(folder.get()));
        // A folder that is no path object counts as none.
        withoutFolder = app2->openFile(haPathFace(path.get()), notAFolder.get());
    });
    other.join();
    EXPECT_EQ(withFolder, kResultOk);
    EXPECT_EQ(withoutFolder, kResultOk);
    EXPECT_TRUE(application.openedNow.empty());
    EXPECT_TRUE(application.receiver->received.empty());

    deliver();
    const auto& got = application.receiver->received;
    ASSERT_EQ(got.size(), 2u);
    for (const auto& message : got) {
        EXPECT_EQ(message.name, "ServiceAction");
        EXPECT_EQ(message.command, "OpenFile");
        EXPECT_EQ(message.path, haNative(path.get()));
        // The message owns a copy; the caller's object is left alone.
        EXPECT_NE(message.pathObject, path.get());
    }
    EXPECT_EQ(got[0].projectDir, haNative(folder.get()));
    EXPECT_EQ(got[1].projectDir, "<none>");
    EXPECT_EQ(path->getRefCount(), pathRefs);
}

TEST_F(HostApplicationTest, OpenFileOnTheUiThreadOpensAtOnce) {
    UController controller(0, nullptr);
    CmRef<FPath> path(new FNPath("/tmp/projects/song.dvk", kPathFile));
    CmRef<FPath> folder(new FNPath("/tmp/projects", kPathFolder));

    EXPECT_EQ(app2->openFile(haPathFace(path.get()), haPathFace(folder.get())), kResultOk);
    application.openResult = false;
    EXPECT_EQ(app2->openFile(haObjectFace(path.get()), nullptr), kResultFalse);
    EXPECT_EQ(application.openedNow,
              (std::vector<std::string>{haNative(path.get()) + "|" + haNative(folder.get()),
                                        haNative(path.get()) + "|<none>"}));
    EXPECT_FALSE(gMessenger->isPending(application.receiver.get()));

    // Without an application nothing can open it.
    setApplicationInfo(nullptr);
    EXPECT_EQ(app2->openFile(haObjectFace(path.get()), nullptr), kResultFalse);
}

TEST_F(HostApplicationTest, OpenFileByTextAlwaysPosts) {
    UController controller(0, nullptr);
    EXPECT_EQ(app->openFile("/tmp/projects/song.dvk", "/tmp/projects"), kResultOk);
    EXPECT_EQ(app->openFile("/tmp/other.dvk", nullptr), kResultOk);
    EXPECT_EQ(app->openFile(nullptr, "/tmp/projects"), kResultFalse);
    EXPECT_TRUE(application.openedNow.empty());

    deliver();
    const auto& got = application.receiver->received;
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].command, "OpenFile");
    EXPECT_EQ(got[0].path, haNative(CmRef<FPath>(new FNPath("/tmp/projects/song.dvk", kPathFile)).get()));
    EXPECT_EQ(got[0].projectDir, haNative(CmRef<FPath>(new FNPath("/tmp/projects", kPathFolder)).get()));
    EXPECT_EQ(got[1].projectDir, "<none>");

    // Nothing to hand the message to: a failure, not a silent success.
    setApplicationInfo(nullptr);
    EXPECT_EQ(app->openFile("/tmp/other.dvk", nullptr), kResultFalse);
}

TEST(HostApplicationProgram, OneProgramObjectServesHostClasses) {
    UHostApplication& program = UHostApplication::program();
    EXPECT_EQ(&program, &UHostApplication::program());
    void* classes = nullptr;
    ASSERT_EQ(program.getHostContext()->queryInterface(Krelthorn::IHostClasses::iid, &classes),
              kResultOk);
    // The host class list answers through the application object.
    runClassRegistrars();
    FUnknown* translator = nullptr;
    EXPECT_EQ(static_cast<Krelthorn::IHostClasses*>(classes)->queryHostClass(ITranslator::iid,
                                                                             &translator),
              kResultOk);
    EXPECT_EQ(translator, gTranslator->getTranslator());
}

}  // namespace
