// The delegating controller: everything goes to the target, the interface defaults
// without one, and the view storage never.

#include "frame/source/gui/udelegatingcontroller.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/source/base/fmessage.h"
#include "frame/source/gui/uvalue.h"

namespace {

// Views, nodes and descriptions are opaque here: stand-in addresses, never dereferenced.
alignas(8) char dlgViewBytes[3][8];
UView* dlgView(int i) { return reinterpret_cast<UView*>(dlgViewBytes[i]); }
FViewNode* dlgNode() { return reinterpret_cast<FViewNode*>(dlgViewBytes[1]); }
UIDescription* dlgDescription() { return reinterpret_cast<UIDescription*>(dlgViewBytes[2]); }
IViewStorage* dlgStorage() { return reinterpret_cast<IViewStorage*>(dlgViewBytes[0]); }

// Logs every call with its arguments and gives answers of its own, so that forwarding
// shows in both directions.
class DlgRecordingController : public IController {
public:
    void retain() override { calls.push_back("retain"); }
    Krelthorn::uint32 release() override {
        calls.push_back("release");
        return 7;
    }
    CmObject* getObject() override {
        calls.push_back("getObject");
        return &object;
    }
    std::int32_t handleMessage(FMessage* message) override {
        calls.push_back(std::string("handleMessage:") + message->getName());
        return kRefused;
    }
    UValue* getValue(const char* name) override {
        calls.push_back(std::string("getValue:") + name);
        return &value;
    }
    bool testCondition(const char* name) override {
        calls.push_back(std::string("testCondition:") + name);
        return true;
    }
    IController* getSubController(const char* name) override {
        calls.push_back(std::string("getSubController:") + name);
        return this;
    }
    UView* createView(FViewNode* node, UIDescription* description) override {
        calls.push_back("createView");
        lastNode = node;
        lastDescription = description;
        return dlgView(2);
    }
    UView* verifyView(UView* view, FViewNode* node) override {
        calls.push_back("verifyView");
        lastView = view;
        lastNode = node;
        return nullptr;  // drops it, unlike the default
    }
    void viewCreated(UView* view, FViewNode* node) override {
        calls.push_back("viewCreated");
        lastView = view;
        lastNode = node;
    }
    IViewStorage* getViewStorage() override {
        calls.push_back("getViewStorage");
        return dlgStorage();
    }

    std::vector<std::string> calls;
    CmObject object;
    UValue value;
    UView* lastView = nullptr;
    FViewNode* lastNode = nullptr;
    UIDescription* lastDescription = nullptr;
};

}  // namespace

TEST(DelegatingControllerTest, WithoutATargetEveryAnswerIsTheInterfaceDefault) {
    UDelegatingController controller;
    CmRef<FMessage> message(new FMessage("Anything"));
    controller.retain();
    EXPECT_EQ(controller.release(), 1u);
    EXPECT_EQ(controller.getObject(), nullptr);
    EXPECT_EQ(controller.handleMessage(message.get()), IController::kNotHandled);
    EXPECT_EQ(controller.getValue("v"), nullptr);
    EXPECT_FALSE(controller.testCondition("c"));
    EXPECT_EQ(controller.getSubController("s"), nullptr);
    EXPECT_EQ(controller.createView(dlgNode(), dlgDescription()), nullptr);
    EXPECT_EQ(controller.verifyView(dlgView(0), dlgNode()), dlgView(0)) << "the very view";
    EXPECT_EQ(controller.verifyView(nullptr, dlgNode()), nullptr);
    controller.viewCreated(dlgView(0), dlgNode());
    EXPECT_EQ(controller.getViewStorage(), nullptr);
}

TEST(DelegatingControllerTest, EveryOperationGoesToTheTargetWithItsArgumentsAndAnswer) {
    DlgRecordingController target;
    UDelegatingController controller(&target);
    CmRef<FMessage> message(new FMessage("Ping"));

    controller.retain();
    EXPECT_EQ(controller.release(), 7u);
    EXPECT_EQ(controller.getObject(), &target.object);
    EXPECT_EQ(controller.handleMessage(message.get()), IController::kRefused);
    EXPECT_EQ(controller.getValue("level"), &target.value);
    EXPECT_TRUE(controller.testCondition("isOpen"));
    EXPECT_EQ(controller.getSubController("part"), &target);
    EXPECT_EQ(controller.createView(dlgNode(), dlgDescription()), dlgView(2));
    EXPECT_EQ(target.lastDescription, dlgDescription());
    EXPECT_EQ(controller.verifyView(dlgView(0), dlgNode()), nullptr);
    EXPECT_EQ(target.lastView, dlgView(0));
    controller.viewCreated(dlgView(2), dlgNode());
    EXPECT_EQ(target.lastView, dlgView(2));
    EXPECT_EQ(target.lastNode, dlgNode());

    const std::vector<std::string> expected = {"retain",
                                               "release",
                                               "getObject",
                                               "handleMessage:Ping",
                                               "getValue:level",
                                               "testCondition:isOpen",
                                               "getSubController:part",
                                               "createView",
                                               "verifyView",
                                               "viewCreated"};
    EXPECT_EQ(target.calls, expected);
}

TEST(DelegatingControllerTest, ViewStorageIsNeverPassedOn) {
    DlgRecordingController target;
    ASSERT_EQ(target.getViewStorage(), dlgStorage());
    target.calls.clear();
    UDelegatingController controller(&target);
    EXPECT_EQ(controller.getViewStorage(), nullptr);
    EXPECT_TRUE(target.calls.empty());
}

TEST(DelegatingControllerTest, SetTargetReplacesTheTargetWithoutCounting) {
    DlgRecordingController first;
    DlgRecordingController second;
    UDelegatingController controller(&first);
    controller.setTarget(&second);
    EXPECT_EQ(controller.getTarget(), &second);
    EXPECT_TRUE(first.calls.empty()) << "no release of the old target";
    EXPECT_TRUE(second.calls.empty()) << "no retain of the new one";
    EXPECT_EQ(controller.getValue("x"), &second.value);
    EXPECT_TRUE(first.calls.empty());
    controller.setTarget(nullptr);
    EXPECT_EQ(controller.getValue("x"), nullptr);
}

namespace {

// A window-like controller that answers one value name itself and hands the rest on.
class DlgMeterController : public UDelegatingController {
public:
    using UDelegatingController::UDelegatingController;
    UValue* getValue(const char* name) override {
        if (std::string(name) == "meter") return &meter;
        return UDelegatingController::getValue(name);
    }
    UValue meter;
};

}  // namespace

TEST(DelegatingControllerTest, ASubclassAnswersItsOwnNamesAndPassesTheRest) {
    DlgRecordingController owner;
    DlgMeterController controller(&owner);
    EXPECT_EQ(controller.getValue("meter"), &controller.meter);
    EXPECT_TRUE(owner.calls.empty());
    EXPECT_EQ(controller.getValue("volume"), &owner.value);
    EXPECT_EQ(owner.calls, std::vector<std::string>{"getValue:volume"});
}
