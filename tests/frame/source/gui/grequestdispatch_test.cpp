#include "frame/source/gui/grequestdispatch.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "frame/source/base/fmessage.h"
#include "frame/source/base/fmessenger.h"
#include "frame/source/gui/gaction.h"
#include "frame/source/gui/gcommandmanager.h"

namespace {

// Every receiver of one test writes its label into the same log.
struct DispatchLog {
    std::vector<std::string> asked;
    std::vector<std::string> messageNames;
    std::vector<CmObject*> actionsSeen;
};

class DispatchProbe : public CmObject {
public:
    DispatchProbe(DispatchLog& log, const char* label, std::int32_t answer)
        : log(log), label(label), answer(answer) {}

    std::int32_t handleMessage(FMessage* message) override {
        log.asked.push_back(label);
        log.messageNames.push_back(message->getName());
        log.actionsSeen.push_back(message->getObject(GRequestDispatch::kArgAction));
        return answer;
    }

    DispatchLog& log;
    std::string label;
    std::int32_t answer;
};

// The desktop's five planes; a plane holds at most its front window here.
class FakeDispatchDesktop final : public UDesktopPlanes {
public:
    CmObject* getFirstWindowOfPlane(std::int32_t plane) override {
        return plane >= 0 && plane < 5 ? planes[static_cast<std::size_t>(plane)] : nullptr;
    }
    std::array<CmObject*, 5> planes{};
};

class RequestDispatchTest : public ::testing::Test {
protected:
    RequestDispatchTest() {
        GRequestDispatch::setDesktop(&desktop);
        GRequestDispatch::setApplication(nullptr);
    }
    ~RequestDispatchTest() override {
        GRequestDispatch::setDesktop(nullptr);
        GRequestDispatch::setApplication(nullptr);
        for (DispatchProbe* probe : probes) {
            manager.removeCommandHandler(probe);
            delete probe;
        }
    }

    DispatchProbe* window(std::int32_t plane, std::int32_t answer) {
        static const char* const kLabels[5] = {"popup", "modal", "panel", "fullscreen",
                                               "document"};
        DispatchProbe* probe = makeProbe(kLabels[plane], answer);
        desktop.planes[static_cast<std::size_t>(plane)] = probe;
        return probe;
    }
    DispatchProbe* handler(const char* label, std::int32_t answer) {
        DispatchProbe* probe = makeProbe(label, answer);
        manager.addCommandHandler(probe);
        return probe;
    }
    DispatchProbe* application(std::int32_t answer) {
        DispatchProbe* probe = makeProbe("application", answer);
        GRequestDispatch::setApplication(probe);
        return probe;
    }
    DispatchProbe* makeProbe(const char* label, std::int32_t answer) {
        probes.push_back(new DispatchProbe(log, label, answer));
        return probes.back();
    }

    std::int32_t interpret() {
        CmRef<GAction> action(new GAction("Test", "Request"));
        return interpretAction(action.get());
    }

    GCommandManager manager;
    FakeDispatchDesktop desktop;
    DispatchLog log;
    std::vector<DispatchProbe*> probes;
};

using DispatchLabels = std::vector<std::string>;

TEST_F(RequestDispatchTest, ManagerUnderTestIsTheGlobalOne) {
    ASSERT_EQ(GCommandManager::global(), &manager);
}

// A modal window answers alone, whatever it answers; nobody behind it is asked.
TEST_F(RequestDispatchTest, ModalWindowAnswersAlone) {
    for (const std::int32_t modalAnswer : {0, 1, -1}) {
        SCOPED_TRACE(modalAnswer);
        log = DispatchLog{};
        window(GRequestDispatch::kPlaneModal, modalAnswer);
        window(GRequestDispatch::kPlanePopup, 1);
        window(GRequestDispatch::kPlaneDocument, 1);
        handler("handler", 1);
        application(1);
        EXPECT_EQ(interpret(), modalAnswer);
        EXPECT_EQ(log.asked, DispatchLabels{"modal"});
    }
}

TEST_F(RequestDispatchTest, PopupRefusalEndsTheWalk) {
    window(GRequestDispatch::kPlanePopup, -1);
    window(GRequestDispatch::kPlanePanel, 1);
    window(GRequestDispatch::kPlaneDocument, 1);
    handler("handler", 1);
    EXPECT_EQ(interpret(), -1);
    EXPECT_EQ(log.asked, DispatchLabels{"popup"});
}

// Windows front to back, plane 3 skipped, then the handlers in list order.
TEST_F(RequestDispatchTest, WalksPlanesThenHandlersInOrderSkippingFullScreen) {
    window(GRequestDispatch::kPlanePopup, 0);
    window(GRequestDispatch::kPlanePanel, 0);
    window(GRequestDispatch::kPlaneFullScreen, 1);
    window(GRequestDispatch::kPlaneDocument, 0);
    handler("first", 0);
    handler("second", 1);
    handler("third", 1);
    application(1);
    EXPECT_EQ(interpret(), 1);
    EXPECT_EQ(log.asked, (DispatchLabels{"popup", "panel", "document", "first", "second"}));
}

TEST_F(RequestDispatchTest, DocumentWindowAnswerStopsBeforeHandlers) {
    window(GRequestDispatch::kPlaneDocument, 1);
    handler("handler", -1);
    EXPECT_EQ(interpret(), 1);
    EXPECT_EQ(log.asked, DispatchLabels{"document"});
}

// With no window (an empty desktop, or none at all) the handlers and then the
// application are asked; the application's answer is the result.
TEST_F(RequestDispatchTest, NoWindowsAsksHandlersThenApplication) {
    for (const bool withDesktop : {true, false}) {
        SCOPED_TRACE(withDesktop);
        log = DispatchLog{};
        GRequestDispatch::setDesktop(withDesktop ? &desktop : nullptr);
        handler("first", 0);
        handler("second", 0);
        application(-1);
        EXPECT_EQ(interpret(), -1);
        EXPECT_EQ(log.asked, (DispatchLabels{"first", "second", "application"}));
        for (DispatchProbe* probe : probes) manager.removeCommandHandler(probe);
    }
}

TEST_F(RequestDispatchTest, NobodyConcernedAnswersZero) {
    window(GRequestDispatch::kPlanePopup, 0);
    handler("handler", 0);
    EXPECT_EQ(interpret(), 0);
    GRequestDispatch::setApplication(nullptr);
    EXPECT_EQ(log.asked, (DispatchLabels{"popup", "handler"}));
}

// Receivers see "Interpret" or "CanInterpret" carrying the caller's action, which they
// do not own.
TEST_F(RequestDispatchTest, ReceiversSeeRequestNameAndTheAction) {
    handler("handler", 1);
    CmRef<GAction> action(new GAction("Edit", "Copy"));
    const std::int32_t before = action->getRefCount();
    EXPECT_EQ(interpretAction(action.get()), 1);
    EXPECT_TRUE(canInterpretAction(action.get()));
    EXPECT_EQ(log.messageNames, (DispatchLabels{"Interpret", "CanInterpret"}));
    EXPECT_EQ(log.actionsSeen, (std::vector<CmObject*>{action.get(), action.get()}));
    EXPECT_EQ(action->getRefCount(), before);
}

TEST_F(RequestDispatchTest, CanInterpretOnlyForPositiveAnswers) {
    CmRef<GAction> action(new GAction("Edit", "Copy"));
    DispatchProbe* probe = handler("handler", 0);
    for (const auto& [answer, expected] :
         std::vector<std::pair<std::int32_t, bool>>{{1, true}, {2, true}, {0, false}, {-1, false}}) {
        probe->answer = answer;
        EXPECT_EQ(canInterpretAction(action.get()), expected) << answer;
    }
}

// While posted-message delivery is locked, performing refuses without asking anyone and
// leaves the lock as it was; testing still asks the chain.
TEST_F(RequestDispatchTest, InterpretUnderDispatchLockRefusesAndKeepsLock) {
    ASSERT_NE(gMessenger, nullptr);
    handler("handler", 1);
    const bool previous = gMessenger->setBlocked(true);
    EXPECT_EQ(interpret(), -1);
    EXPECT_TRUE(log.asked.empty());
    CmRef<GAction> action(new GAction("Edit", "Copy"));
    EXPECT_TRUE(canInterpretAction(action.get()));
    EXPECT_EQ(log.asked, DispatchLabels{"handler"});
    EXPECT_TRUE(gMessenger->setBlocked(previous));  // still set after both calls

    EXPECT_EQ(interpret(), 1);
    EXPECT_FALSE(gMessenger->setBlocked(false));  // a clear lock stays clear
}

// A handler that takes itself out of the list while it answers does not derail the walk.
class SelfRemovingProbe : public DispatchProbe {
public:
    SelfRemovingProbe(DispatchLog& log, GCommandManager& manager)
        : DispatchProbe(log, "leaving", 0), manager(manager) {}
    std::int32_t handleMessage(FMessage* message) override {
        manager.removeCommandHandler(this);
        return DispatchProbe::handleMessage(message);
    }
    GCommandManager& manager;
};

TEST_F(RequestDispatchTest, HandlerRemovingItselfDuringWalk) {
    SelfRemovingProbe leaving(log, manager);
    manager.addCommandHandler(&leaving);
    handler("after", 1);
    EXPECT_EQ(interpret(), 1);
    EXPECT_EQ(log.asked.front(), "leaving");
    EXPECT_FALSE(manager.getCommandHandlers().contains(&leaving));
}

TEST_F(RequestDispatchTest, NullMessageAnswersZero) {
    handler("handler", 1);
    EXPECT_EQ(dispatchRequest(nullptr), 0);
    EXPECT_TRUE(log.asked.empty());
}

}  // namespace
