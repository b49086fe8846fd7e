#include "frame/source/gui/uprogressservice.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "frame/source/base/fhostclasses.h"
#include "frame/source/base/uhostservices.h"
#include "frame/source/gui/deferredregistrations.h"
#include "frame/source/gui/ucontroller.h"
#include "frame/source/gui/uprogressintvalue.h"
#include "frame/source/gui/ustringvalue.h"

using Krelthorn::IProgressService;
using Krelthorn::kInternalError;
using Krelthorn::kNotImplemented;
using Krelthorn::kProgressNotOpen;
using Krelthorn::kResultFalse;
using Krelthorn::kResultOk;
using Krelthorn::tresult;

namespace {

// A progress window that writes down every request it gets, in one log shared with its
// factory: "info:<text>", "step:<text>", "time", "cancelFlag", "animated:on|off",
// "show", "close", "release".
class PsDisplay final : public UProgressDisplay {
public:
    PsDisplay(std::vector<std::string>& sharedLog, int& liveCount, bool steps)
        : log(sharedLog), live(liveCount), multiStep(steps) {
        ++live;
    }

    bool isMultiStep() override { return multiStep; }
    UIntValue* getProgressValue() override { return progress.get(); }
    UIntValue* getStepValue() override { return multiStep ? step.get() : nullptr; }
    void setInfo(const char* text) override { log.push_back(std::string("info:") + text); }
    void setStepText(const char* text) override { log.push_back(std::string("step:") + text); }
    void updateTimeFromProgress() override { log.push_back("time"); }
    void setCancelFlag(bool* flag) override {
        cancelFlag = flag;
        log.push_back("cancelFlag");
    }
    bool isAborted() override { return aborted; }
    void setAnimated(bool on) override { log.push_back(on ? "animated:on" : "animated:off"); }
    void show() override { log.push_back("show"); }
    void close() override { log.push_back("close"); }
    void releaseDisplay() override {
        log.push_back("release");
        --live;
        delete this;
    }

    // What the Abort button does.
    void pressAbort() {
        if (!cancelFlag) return;
        *cancelFlag = true;
        aborted = true;
    }

    bool* cancelFlag = nullptr;
    bool aborted = false;
    CmRef<UProgressIntValue> progress{new UProgressIntValue};
    CmRef<UProgressIntValue> step{new UProgressIntValue};

private:
    ~PsDisplay() = default;

    std::vector<std::string>& log;
    int& live;
    bool multiStep;
};

struct PsRequest {
    std::string title;
    bool* cancelFlag;
    std::int32_t style;
    bool multiStep;
};

class PsFactory : public UProgressDisplayFactory {
public:
    UProgressDisplay* createProgressDisplay(const char* title, bool* cancelFlag,
                                            std::int32_t style, bool multiStep) override {
        requests.push_back({title ? title : "(null)", cancelFlag, style, multiStep});
        if (failing) return nullptr;
        if (cancelFlag) *cancelFlag = false;
        last = new PsDisplay(log, live, multiStep);
        return last;
    }

    std::vector<PsRequest> requests;
    std::vector<std::string> log;
    PsDisplay* last = nullptr;
    int live = 0;
    bool failing = false;
};

// Installs a recording factory for the test and takes it out afterwards.
class ProgressServiceTest : public testing::Test {
protected:
    ProgressServiceTest() { setProgressDisplayFactory(&factory); }
    ~ProgressServiceTest() override {
        setProgressDisplayFactory(nullptr);
        EXPECT_EQ(factory.live, 0) << "every window was released";
    }

    // The log since the last call.
    std::vector<std::string> takeLog() {
        std::vector<std::string> taken;
        taken.swap(factory.log);
        return taken;
    }

    PsFactory factory;
};

using PsLog = std::vector<std::string>;

// The service as a component sees it: through the interface with the creation reference.
struct PsServiceHandle {
    PsServiceHandle() : service(new UProgressService) {}
    ~PsServiceHandle() { face()->release(); }
    IProgressService* face() { return static_cast<IProgressService*>(service); }
    IProgressService* operator->() { return face(); }
    UProgressService* service;
};

}  // namespace

// ---- the service ---------------------------------------------------------------------------

TEST_F(ProgressServiceTest, EveryOperationButOpenNeedsAnOpenWindow) {
    struct Call {
        const char* name;
        tresult (*run)(IProgressService*);
    };
    const Call calls[] = {
        {"setMin", [](IProgressService* s) { return s->setMin(0); }},
        {"setMax", [](IProgressService* s) { return s->setMax(10); }},
        {"setValue", [](IProgressService* s) { return s->setValue(5); }},
        {"setText", [](IProgressService* s) { return s->setText("Copying"); }},
        {"setInnerMax", [](IProgressService* s) { return s->setInnerMax(10); }},
        {"advance", [](IProgressService* s) { return s->advance(1); }},
        {"setInnerText", [](IProgressService* s) { return s->setInnerText("file"); }},
        {"show", [](IProgressService* s) { return s->show(); }},
        {"close", [](IProgressService* s) { return s->close(); }},
    };
    PsServiceHandle service;
    for (const Call& call : calls) EXPECT_EQ(call.run(service.face()), kProgressNotOpen) << call.name;

    // After a close, the same again.
    ASSERT_EQ(service->open(IProgressService::kTimed, "Export", nullptr), kResultOk);
    ASSERT_EQ(service->close(), kResultOk);
    for (const Call& call : calls)
        EXPECT_EQ(call.run(service.face()), kProgressNotOpen) << call.name << " after close";
    EXPECT_EQ(static_cast<tresult>(kProgressNotOpen), static_cast<tresult>(0x8000FFFFu));
}

TEST_F(ProgressServiceTest, OpenMakesTheWindowOfTheKind) {
    struct Row {
        std::int32_t kind;
        tresult result;
        std::int32_t style;
        bool multiStep;
    };
    const Row rows[] = {
        {1, kResultOk, 0x10, false},  // time estimate
        {2, kResultOk, 0, true},      // multi-step
        {3, kResultOk, 4, false},     // animated bar
        {4, kResultFalse, 0, false},
        {0, kResultFalse, 0, false},
        {-1, kResultFalse, 0, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.kind);
        factory.requests.clear();
        takeLog();
        PsServiceHandle service;
        bool cancel = true;
        EXPECT_EQ(service->open(row.kind, "Bounce", &cancel), row.result);
        if (row.result != kResultOk) {
            EXPECT_TRUE(factory.requests.empty()) << "nothing opened";
            EXPECT_EQ(service.service->getDisplay(), nullptr);
            EXPECT_EQ(service->show(), kProgressNotOpen);
            continue;
        }
        ASSERT_EQ(factory.requests.size(), 1u);
        EXPECT_EQ(factory.requests[0].title, "Bounce");
        EXPECT_EQ(factory.requests[0].cancelFlag, &cancel);
        EXPECT_EQ(factory.requests[0].style, row.style);
        EXPECT_EQ(factory.requests[0].multiStep, row.multiStep);
        EXPECT_EQ(service.service->isMultiStep(), row.multiStep);
        EXPECT_FALSE(cancel) << "the window clears the caller's flag";
        EXPECT_EQ(takeLog(), PsLog{}) << "opened, not shown";
    }
}

TEST_F(ProgressServiceTest, SecondOpenFailsUntilTheFirstWindowCloses) {
    PsServiceHandle service;
    ASSERT_EQ(service->open(IProgressService::kTimed, "One", nullptr), kResultOk);
    PsDisplay* first = factory.last;
    EXPECT_EQ(service->open(IProgressService::kTimed, "Two", nullptr), kInternalError);
    EXPECT_EQ(service->open(IProgressService::kMultiStep, "Two", nullptr), kInternalError);
    EXPECT_EQ(service->open(4, "Two", nullptr), kInternalError) << "open refuses before the kind";
    EXPECT_EQ(factory.requests.size(), 1u);
    EXPECT_EQ(service.service->getDisplay(), first) << "the first window stays";

    ASSERT_EQ(service->close(), kResultOk);
    EXPECT_EQ(service->open(IProgressService::kMultiStep, "Three", nullptr), kResultOk);
    EXPECT_EQ(factory.requests.size(), 2u);
    EXPECT_TRUE(service.service->isMultiStep());
}

TEST_F(ProgressServiceTest, OpenWhileQuittingFails) {
    auto* controller = new UController(0, nullptr);
    PsServiceHandle service;
    EXPECT_EQ(service->open(IProgressService::kTimed, "Save", nullptr), kResultOk);
    EXPECT_EQ(service->close(), kResultOk);

    controller->quit();
    EXPECT_EQ(service->open(IProgressService::kTimed, "Save", nullptr), kInternalError);
    EXPECT_EQ(service->open(IProgressService::kAnimated, "Save", nullptr), kInternalError);
    EXPECT_EQ(factory.requests.size(), 1u);
    delete controller;
}

TEST_F(ProgressServiceTest, WithoutWindowsOpenIsNotAvailable) {
    setProgressDisplayFactory(nullptr);
    PsServiceHandle service;
    EXPECT_EQ(service->open(IProgressService::kTimed, "Import", nullptr), kNotImplemented);
    EXPECT_EQ(service->open(4, "Import", nullptr), kResultFalse);
    EXPECT_EQ(service->setValue(3), kProgressNotOpen);

    // A factory that cannot make a window: a failure, and nothing held.
    setProgressDisplayFactory(&factory);
    factory.failing = true;
    EXPECT_EQ(service->open(IProgressService::kTimed, "Import", nullptr), kInternalError);
    EXPECT_EQ(service->show(), kProgressNotOpen);
}

TEST_F(ProgressServiceTest, SingleStepWindowGetsTheBarAndTheInformationLine) {
    PsServiceHandle service;
    ASSERT_EQ(service->open(IProgressService::kTimed, "Import", nullptr), kResultOk);
    PsDisplay* window = factory.last;

    EXPECT_EQ(service->setMin(10), kResultOk);
    EXPECT_EQ(service->setMax(110), kResultOk);
    EXPECT_EQ(window->progress->getMin(), 10);
    EXPECT_EQ(window->progress->getMax(), 110);
    EXPECT_EQ(takeLog(), PsLog{}) << "the range alone runs no time update";

    EXPECT_EQ(service->setValue(60), kResultOk);
    EXPECT_EQ(window->progress->getInt(), 60);
    EXPECT_EQ(service->advance(15), kResultOk);
    EXPECT_EQ(window->progress->getInt(), 75);
    EXPECT_EQ(service->setText("drums.wav"), kResultOk);
    EXPECT_EQ(takeLog(), (PsLog{"time", "time", "info:drums.wav"}));

    // The inner bar belongs to multi-step windows.
    EXPECT_EQ(service->setInnerMax(5), kResultFalse);
    EXPECT_EQ(service->setInnerText("inner"), kResultFalse);
    EXPECT_EQ(window->progress->getMax(), 110);
    EXPECT_EQ(takeLog(), PsLog{});

    EXPECT_EQ(service->show(), kResultOk);
    EXPECT_EQ(service->close(), kResultOk);
    EXPECT_EQ(takeLog(), (PsLog{"show", "close", "release"}));
    EXPECT_EQ(service.service->getDisplay(), nullptr);
}

TEST_F(ProgressServiceTest, MultiStepWindowSplitsStepAndInnerBar) {
    PsServiceHandle service;
    ASSERT_EQ(service->open(IProgressService::kMultiStep, "Render", nullptr), kResultOk);
    PsDisplay* window = factory.last;

    EXPECT_EQ(service->setMax(4), kResultOk);
    EXPECT_EQ(service->setValue(2), kResultOk);
    EXPECT_EQ(service->setInnerMax(1000), kResultOk);
    EXPECT_EQ(service->advance(250), kResultOk);
    EXPECT_EQ(service->advance(250), kResultOk);
    EXPECT_EQ(window->step->getMax(), 4);
    EXPECT_EQ(window->step->getInt(), 2);
    EXPECT_EQ(window->progress->getMax(), 1000);
    EXPECT_EQ(window->progress->getInt(), 500) << "advance moves the inner bar";

    EXPECT_EQ(service->setMin(1), kResultOk);
    EXPECT_EQ(window->step->getMin(), 1);
    EXPECT_EQ(window->progress->getMin(), 0);

    EXPECT_EQ(service->setText("Track 2"), kResultOk);
    EXPECT_EQ(service->setInnerText("pass 1"), kResultOk);
    EXPECT_EQ(takeLog(), (PsLog{"time", "time", "time", "step:Track 2", "info:pass 1"}));
}

TEST_F(ProgressServiceTest, AdvanceHoldsAtTheEdgeOfTheRange) {
    PsServiceHandle service;
    ASSERT_EQ(service->open(IProgressService::kAnimated, nullptr, nullptr), kResultOk);
    PsDisplay* window = factory.last;
    EXPECT_EQ(factory.requests[0].title, "(null)") << "a null title reaches the window as null";
    const std::int32_t top = std::numeric_limits<std::int32_t>::max();
    window->progress->setMax(top);
    window->progress->setInt(top - 1);
    EXPECT_EQ(service->advance(top), kResultOk);
    EXPECT_EQ(window->progress->getInt(), top);
    EXPECT_EQ(service->advance(-5), kResultOk);
    EXPECT_EQ(window->progress->getInt(), top - 5);
}

TEST_F(ProgressServiceTest, DestroyingTheServiceClosesItsWindow) {
    {
        PsServiceHandle service;
        ASSERT_EQ(service->open(IProgressService::kTimed, "Scan", nullptr), kResultOk);
        ASSERT_EQ(service->show(), kResultOk);
        takeLog();
    }
    EXPECT_EQ(takeLog(), (PsLog{"close", "release"}));
    EXPECT_EQ(factory.live, 0);
}

TEST_F(ProgressServiceTest, CopiesStartWithoutAWindow) {
    PsServiceHandle service;
    ASSERT_EQ(service->open(IProgressService::kMultiStep, "Copy", nullptr), kResultOk);
    CmRef<CmObject> copy(service.service->clone());
    ASSERT_TRUE(copy && copy->isTypeOf("UProgressService"));
    auto* copied = static_cast<UProgressService*>(copy.get());
    EXPECT_EQ(copied->getDisplay(), nullptr);
    EXPECT_FALSE(copied->isMultiStep());
    EXPECT_EQ(copied->setValue(1), kProgressNotOpen);
    EXPECT_EQ(copied->open(IProgressService::kTimed, "Copy", nullptr), kResultOk);
    EXPECT_EQ(factory.live, 2);
}

TEST_F(ProgressServiceTest, QueryAnswersTheServiceInterfaceOnly) {
    PsServiceHandle service;
    void* answer = nullptr;
    ASSERT_EQ(service->queryInterface(IProgressService::iid, &answer), kResultOk);
    EXPECT_EQ(answer, service.face());
    EXPECT_EQ(service.service->getRefCount(), 2);
    static_cast<IProgressService*>(answer)->release();

    answer = &answer;
    EXPECT_NE(service->queryInterface(Krelthorn::IHostList::iid, &answer), kResultOk);
    EXPECT_EQ(answer, nullptr);
    EXPECT_EQ(service.service->getRefCount(), 1);
    EXPECT_EQ(cmObjectBehind(service.face()), static_cast<CmObject*>(service.service));
}

// ---- registration --------------------------------------------------------------------------

namespace {

FHostClassTable* psRegistrationTable = nullptr;

void psRegisterIntoTestTable() { registerProgressService(*psRegistrationTable); }

}  // namespace

TEST(ProgressServiceRegistration, CreatableOnlyAfterTheDeferredRegistrationsRan) {
    FHostClassTable table;
    psRegistrationTable = &table;
    FClassRegistrar registrar(psRegisterIntoTestTable, table);
    EXPECT_EQ(table.createInstanceByUid(IProgressService::iid), nullptr);

    runDeferredRegistrations(table);
    Krelthorn::FUnknown* first = table.createInstanceByUid(IProgressService::iid);
    Krelthorn::FUnknown* second = table.createInstanceByUid(IProgressService::iid);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second) << "each creation makes a new service";
    CmObject* object = objectFromUnknown(first, "UProgressService");
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->getRefCount(), 1);
    EXPECT_EQ(static_cast<IProgressService*>(first)->setText("x"), kProgressNotOpen);
    first->release();
    second->release();
    psRegistrationTable = nullptr;
}

TEST(ProgressServiceRegistration, TheProgramRegistersItWithItsDeferredRegistrations) {
    runClassRegistrars();
    Krelthorn::FUnknown* made = createInstanceByUid(IProgressService::iid);
    ASSERT_NE(made, nullptr);
    EXPECT_NE(objectFromUnknown(made, "UProgressService"), nullptr);
    EXPECT_EQ(made->release(), 0u);
}

// ---- the hooks -----------------------------------------------------------------------------

TEST_F(ProgressServiceTest, DialogHookShowsOnTheOutermostBeginAndClosesOnItsEnd) {
    UDialogHook hook("Packing", UProgressDisplay::kTimeEstimate);
    ASSERT_EQ(factory.requests.size(), 1u) << "the window is made at once";
    EXPECT_EQ(factory.requests[0].title, "Packing");
    EXPECT_EQ(factory.requests[0].cancelFlag, nullptr);
    EXPECT_EQ(factory.requests[0].style, 0x10);
    PsDisplay* window = factory.last;
    EXPECT_EQ(hook.getProgressValue(), window->progress.get());
    EXPECT_EQ(takeLog(), PsLog{});

    hook.begin();
    hook.begin();
    EXPECT_EQ(takeLog(), PsLog{"show"}) << "only the outermost begin shows";
    hook.end();
    EXPECT_EQ(takeLog(), PsLog{});
    EXPECT_EQ(hook.getDisplay(), window);
    hook.end();
    EXPECT_EQ(takeLog(), (PsLog{"close", "release"}));
    EXPECT_EQ(hook.getDisplay(), nullptr);
    EXPECT_EQ(hook.getProgressValue(), nullptr) << "the progress value is forgotten with it";
    hook.setProgress(3);  // no window: nothing to report into
    EXPECT_EQ(hook.getProgress(), 0);

    hook.end();  // unbalanced: ignored
    EXPECT_EQ(takeLog(), PsLog{});
    hook.begin();
    EXPECT_EQ(factory.requests.size(), 2u) << "the next begin makes a new window";
    EXPECT_EQ(takeLog(), PsLog{"show"});
    hook.end();
}

TEST_F(ProgressServiceTest, DialogHookForwardsTextProgressCancelAndAnimation) {
    CmRef<UStringValue> output(new UStringValue);
    UDialogHook hook(nullptr, 0);
    EXPECT_EQ(factory.requests[0].title, "(null)");
    PsDisplay* window = factory.last;
    hook.setTextOutput(output.get());
    hook.begin();
    takeLog();

    hook.setMaximum(200);
    hook.setProgress(50);
    hook.advance(25);
    EXPECT_EQ(window->progress->getMax(), 200);
    EXPECT_EQ(window->progress->getInt(), 75);
    EXPECT_EQ(hook.getProgress(), 75);
    hook.setText("song.wav");
    EXPECT_STREQ(output->getString().getText(), "song.wav");

    bool cancel = false;
    hook.setCancelFlag(&cancel);
    EXPECT_EQ(window->cancelFlag, &cancel);
    EXPECT_EQ(hook.getCancelFlag(), &cancel);

    hook.setIndeterminate(true);
    EXPECT_TRUE(hook.isIndeterminate());
    hook.setIndeterminate(false);
    EXPECT_EQ(takeLog(), (PsLog{"time", "time", "info:song.wav", "cancelFlag", "animated:on",
                              "animated:off"}));

    window->pressAbort();
    EXPECT_TRUE(hook.isCanceled());
    hook.end();
    EXPECT_TRUE(hook.wasAborted()) << "the window's aborted state outlives it";
}

TEST_F(ProgressServiceTest, DialogHookWithoutWindowsReportsLikeThePlainHook) {
    setProgressDisplayFactory(nullptr);
    UDialogHook hook("Packing", 0);
    hook.begin();
    hook.setProgress(10);
    hook.advance(5);
    hook.setText("x");
    hook.setOption(true);
    EXPECT_EQ(hook.getProgress(), 0);
    EXPECT_TRUE(hook.getOption());
    EXPECT_TRUE(hook.isActive());
    hook.end();
    EXPECT_FALSE(hook.isActive());
    EXPECT_FALSE(hook.wasAborted());
}

TEST_F(ProgressServiceTest, DialogHookLeftActiveClosesItsWindowWhenDestroyed) {
    {
        UDialogHook hook("Packing", 0);
        hook.begin();
        takeLog();
    }
    EXPECT_EQ(takeLog(), (PsLog{"close", "release"}));
}

TEST_F(ProgressServiceTest, StepHookReportsIntoAWindowItDidNotMake) {
    UProgressDisplay* made = factory.createProgressDisplay("Mix", nullptr, 0x10, false);
    UProgressDisplayPtr owner(made);
    PsDisplay* window = factory.last;
    bool cancel = false;
    window->cancelFlag = &cancel;
    {
        UStepProgressHook hook(made);
        bool operationFlag = false;
        hook.setCancelFlag(&operationFlag);
        hook.setMaximum(10);
        hook.setProgress(4);
        EXPECT_EQ(window->progress->getInt(), 4);
        hook.advance(3);
        EXPECT_EQ(window->progress->getInt(), 7);
        hook.setText("bus 2");
        EXPECT_EQ(takeLog(), (PsLog{"time", "info:bus 2"})) << "an advance runs no time update";
        EXPECT_FALSE(operationFlag);

        window->pressAbort();
        EXPECT_FALSE(operationFlag) << "copied on the next progress number";
        hook.setProgress(8);
        EXPECT_TRUE(operationFlag);
        EXPECT_TRUE(hook.isCanceled());
    }
    EXPECT_EQ(takeLog(), PsLog{"time"}) << "the hook leaves the window open";
}

TEST_F(ProgressServiceTest, AttachHookAddressesTheStepLineOfMultiStepWindows) {
    struct Row {
        bool multiStep;
        PsLog expected;
    };
    const Row rows[] = {
        {false, {"info:take 3", "time", "time"}},
        {true, {"step:take 3", "time", "time"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.multiStep ? "multi-step" : "single-step");
        UProgressDisplayPtr owner(factory.createProgressDisplay("Bounce", nullptr, 0, row.multiStep));
        PsDisplay* window = factory.last;
        takeLog();
        UProgressAttachHook hook(owner.get());
        UIntValue* addressed = row.multiStep ? window->step.get() : window->progress.get();
        UIntValue* other = row.multiStep ? window->progress.get() : window->step.get();
        hook.setMaximum(20);
        hook.setText("take 3");
        hook.setProgress(6);
        hook.advance(4);
        EXPECT_EQ(addressed->getMax(), 20);
        EXPECT_EQ(addressed->getInt(), 10);
        EXPECT_EQ(hook.getProgress(), 10);
        EXPECT_EQ(other->getInt(), 0);
        EXPECT_EQ(takeLog(), row.expected);
    }
}
