#pragma once
// UPlugTarget: the target a value gets when a component (a plug-in's edit controller,
// or any code that knows only interfaces) listens to it through the interface's
// setListener. It turns the value model's target protocol into calls on the
// component: an edit (update with message 1) becomes IPlugController::valueChanged,
// the "BeginEdit" and "EndEdit" messages become IPlugController4::beginEdit/endEdit.
//
// The component is held without a reference (it owns the values it listens to, a
// reference would be a cycle). So that values outliving the component do not call
// freed code, every target is listed by component, and detachComponent cuts all
// targets of a component at once; the component's owner calls it before the
// component terminates or its module unloads. A detached target calls nothing.
//
// Threading: UI thread, like the values. The list of targets has its own lock.

#include <cstdint>

#include "frame/source/base/cmobject.h"
#include "frame/source/base/iplugcontroller.h"

class UPlugTarget : public CmObject {
public:
    // Takes the component's Krelthorn::IPlugController (no reference kept); a component
    // that does not offer it gives a target that calls nothing.
    explicit UPlugTarget(Krelthorn::FUnknown* component);
    // Another target on the same component.
    UPlugTarget(const UPlugTarget& other);
    UPlugTarget& operator=(const UPlugTarget&) = delete;
    ~UPlugTarget() override;

    // Class tests "UPlugTarget" and "CmObject"; no class record of its own.
    bool isTypeOf(const char* name) const override { return cmNameEquals(name, "UPlugTarget"); }
    const char* getClassName() const override { return "UPlugTarget"; }
    bool isA(const char* name) const override {
        return cmNameEquals(name, "UPlugTarget") || CmObject::isA(name);
    }
    CmObject* clone() const override { return new UPlugTarget(*this); }

    // An edit of a value: valueChanged with the value's IValue2 and tag. Other objects
    // and the message itself are not looked at.
    void update(CmObject* changedObject, std::int32_t message) override;
    // "BeginEdit" / "EndEdit" with a value in "Value" reach IPlugController4 when the
    // component offers it; both names answer 1 (handled), anything else 0.
    std::int32_t handleMessage(FMessage* message) override;

    // Null once detached or when the component offered no IPlugController.
    Krelthorn::IPlugController* getController() const noexcept;
    // The component as given to the constructor; null once detached.
    Krelthorn::FUnknown* getComponent() const noexcept;

    // Detaches every target made for the component (matched by the pointer given to
    // the constructor or by its IPlugController); answers how many were detached.
    static std::int32_t detachComponent(Krelthorn::FUnknown* component);
    // How many live targets are attached to the component.
    static std::int32_t countTargets(Krelthorn::FUnknown* component);
    // Whether the component offers IPlugController4 (asked with queryInterface, the
    // reference given back at once). False for null.
    static bool offersEditGestures(Krelthorn::FUnknown* component);

private:
    void enlist();
    void delist();

    Krelthorn::FUnknown* component;
    Krelthorn::IPlugController* controller;
};
