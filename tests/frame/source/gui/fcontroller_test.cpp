// The standard controller base: one count for all faces, one message handler, the
// host-controller interface and the values it hands to components.

#include "frame/source/gui/fcontroller.h"

#include <gtest/gtest.h>

#include <string>

#include "frame/source/base/fhostclasses.h"
#include "frame/source/base/fmessage.h"
#include "frame/source/gui/uintvalue.h"
#include "frame/source/gui/uvalue.h"

namespace {

// A value class with a converter registered for it (and one derived from it).
class FctConvertedValue : public UIntValue {
    CM_DECLARE_CLASS(FctConvertedValue, UIntValue)
};
CM_DEFINE_CLASS(FctConvertedValue, UIntValue);

class FctConvertedChild : public FctConvertedValue {
    CM_DECLARE_CLASS(FctConvertedChild, FctConvertedValue)
};
CM_DEFINE_CLASS(FctConvertedChild, FctConvertedValue);

int fctWrappersMade = 0;

// The converter: another value standing in for the converted one, with the creation
// reference.
Krelthorn::FUnknown* fctMakeWrapper(CmObject* /*object*/) {
    ++fctWrappersMade;
    return valueCreationInterface(new UIntValue(0, 3));
}

// A controller with one plain value, one converted value and a message it answers;
// it reports its destruction.
class FctPanelController : public FController {
public:
    explicit FctPanelController(bool* destroyed = nullptr) : destroyed(destroyed) {}
    ~FctPanelController() override {
        if (destroyed) *destroyed = true;
    }
    UValue* getValue(const char* name) override {
        const std::string wanted = name ? name : "";
        if (wanted == "plain") return plain.get();
        if (wanted == "converted") return converted.get();
        return nullptr;
    }
    std::int32_t handleMessage(FMessage* message) override {
        ++messages;
        return message->hasName("Apply") ? kHandled : FController::handleMessage(message);
    }

    CmRef<UIntValue> plain{new UIntValue(0, 10)};
    CmRef<FctConvertedChild> converted{new FctConvertedChild};
    bool* destroyed;
    int messages = 0;
};

alignas(8) char fctViewBytes[8];

}  // namespace

TEST(ControllerBaseTest, RetainAndReleaseAreTheObjectsCount) {
    bool destroyed = false;
    auto* controller = new FctPanelController(&destroyed);
    EXPECT_EQ(controller->getRefCount(), 1);
    IController* face = controller;
    face->retain();
    EXPECT_EQ(controller->getRefCount(), 2);
    controller->addRef();
    EXPECT_EQ(controller->getRefCount(), 3);
    EXPECT_EQ(face->release(), 2u);
    EXPECT_EQ(static_cast<CmObject*>(controller)->release(), 1u);
    EXPECT_FALSE(destroyed);
    face->release();
    EXPECT_TRUE(destroyed);
}

TEST(ControllerBaseTest, TheObjectIsItsOwnCmObjectPartAndClassIsFController) {
    CmRef<FctPanelController> controller(new FctPanelController);
    IController* face = controller.get();
    EXPECT_EQ(face->getObject(), static_cast<CmObject*>(controller.get()));
    EXPECT_TRUE(face->getObject()->isA("FController"));
    EXPECT_TRUE(face->getObject()->isA("CmObject"));
    EXPECT_STREQ(FController::classRecord.getName(), "FController");
}

TEST(ControllerBaseTest, MessagesOfBothPathsReachTheOneHandler) {
    CmRef<FctPanelController> controller(new FctPanelController);
    CmRef<FMessage> apply(new FMessage("Apply"));
    CmRef<FMessage> other(new FMessage("Other"));
    IController* asController = controller.get();
    CmObject* asObject = controller.get();
    EXPECT_EQ(asController->handleMessage(apply.get()), IController::kHandled);
    EXPECT_EQ(asObject->handleMessage(apply.get()), IController::kHandled);
    EXPECT_EQ(asController->handleMessage(other.get()), IController::kNotHandled);
    EXPECT_EQ(controller->messages, 3);
}

TEST(ControllerBaseTest, OtherOperationsKeepTheInterfaceDefaults) {
    CmRef<FctPanelController> controller(new FctPanelController);
    IController* face = controller.get();
    UView* view = reinterpret_cast<UView*>(fctViewBytes);
    EXPECT_FALSE(face->testCondition("plain"));
    EXPECT_EQ(face->getSubController("plain"), nullptr);
    EXPECT_EQ(face->createView(nullptr, nullptr), nullptr);
    EXPECT_EQ(face->verifyView(view, nullptr), view);
    EXPECT_EQ(face->getViewStorage(), nullptr);
}

TEST(ControllerBaseTest, TheHostControllerInterfaceSharesTheObjectsCount) {
    CmRef<FctPanelController> controller(new FctPanelController);
    void* found = nullptr;
    ASSERT_EQ(controller->queryInterface(Krelthorn::IHostController::iid, &found),
              Krelthorn::kResultOk);
    ASSERT_EQ(found, static_cast<void*>(controller->getHostInterface()));
    EXPECT_EQ(controller->getRefCount(), 2);
    auto* host = static_cast<Krelthorn::IHostController*>(found);
    host->addRef();
    EXPECT_EQ(controller->getRefCount(), 3);
    EXPECT_EQ(host->release(), 2u);

    // Through the interface, every other identifier is answered as the object answers it.
    void* again = nullptr;
    EXPECT_EQ(host->queryInterface(Krelthorn::IHostController::iid, &again), Krelthorn::kResultOk);
    EXPECT_EQ(again, found);
    host->release();
    void* none = reinterpret_cast<void*>(1);
    EXPECT_EQ(host->queryInterface(Krelthorn::IValue::iid, &none), Krelthorn::kNoInterface);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(cmObjectBehind(host), static_cast<CmObject*>(controller.get()));
    host->release();
    EXPECT_EQ(controller->getRefCount(), 1);
}

TEST(ControllerBaseTest, HostValueOfAnUnknownNameIsNull) {
    CmRef<FctPanelController> controller(new FctPanelController);
    EXPECT_EQ(controller->getHostInterface()->getHostValue("unknown"), nullptr);
    EXPECT_EQ(controller->getHostInterface()->getHostValue(nullptr), nullptr);
}

TEST(ControllerBaseTest, HostValueWithoutAConverterIsTheValueWithOneMoreReference) {
    CmRef<FctPanelController> controller(new FctPanelController);
    Krelthorn::IValue* value = controller->getHostInterface()->getHostValue("plain");
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(UValue::fromInterface(value), controller->plain.get());
    EXPECT_EQ(controller->plain->getRefCount(), 2);
    value->release();
    EXPECT_EQ(controller->plain->getRefCount(), 1);
}

TEST(ControllerBaseTest, HostValueOfAConvertedClassIsTheWrapperWithTheCallersOneReference) {
    static const bool registered = registerObjectWrapper("FctConvertedValue", &fctMakeWrapper);
    ASSERT_TRUE(registered);
    CmRef<FctPanelController> controller(new FctPanelController);
    const int before = fctWrappersMade;
    Krelthorn::IValue* value = controller->getHostInterface()->getHostValue("converted");
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(fctWrappersMade, before + 1) << "found along the class chain";
    UValue* wrapper = UValue::fromInterface(value);
    ASSERT_NE(wrapper, nullptr);
    EXPECT_NE(wrapper, static_cast<UValue*>(controller->converted.get()));
    EXPECT_EQ(wrapper->getRefCount(), 1);
    EXPECT_EQ(controller->converted->getRefCount(), 1);
    value->release();
}
