#pragma once
// UDelegatingController: a controller that passes every request on to another one, the
// target. Windows and views that answer a few names themselves derive from it, override
// those operations and leave the rest to the target (typically their owner's
// controller).
//
// The target is not counted: it must outlive the delegating controller. Without a target
// every operation gives the interface's default answer. The view storage is never
// passed on: it belongs to the object that stores its views itself.
//
// Threading: UI thread only.

#include "frame/source/gui/icontroller.h"

class UDelegatingController : public IController {
public:
    explicit UDelegatingController(IController* target = nullptr) noexcept : target(target) {}
    ~UDelegatingController() override = default;

    // No reference is taken or given back.
    void setTarget(IController* newTarget) noexcept { target = newTarget; }
    IController* getTarget() const noexcept { return target; }

    void retain() override;
    Krelthorn::uint32 release() override;
    CmObject* getObject() override;
    std::int32_t handleMessage(FMessage* message) override;
    UValue* getValue(const char* name) override;
    bool testCondition(const char* name) override;
    IController* getSubController(const char* name) override;
    UView* createView(FViewNode* node, UIDescription* description) override;
    UView* verifyView(UView* view, FViewNode* node) override;
    void viewCreated(UView* view, FViewNode* node) override;
    // Null, whatever the target has.
    IViewStorage* getViewStorage() override { return nullptr; }

protected:
    IController* target;
};
