#pragma once
// Stand-ins for components that edit a project from outside the model.
//
// FakeOutsideCommand: an outside edit command that counts what it is asked to do,
// answers execute with a chosen result (or throws), reports chosen objects as affected
// and keeps its reference count without deleting itself (it lives on the test's stack).
//
// FakeImpostor: a component object that answers every interface identifier, the
// all-zero one included, with itself and success (adding no reference, as the all-zero
// identifier asks), the way a careless or hostile component might. Its reference count
// must come back to where it started.
//
// IntSetCommand: a plain project command that sets an int and puts it back on undo, the
// user's own edit next to the outside ones (its class is defined in pprojectedit_test.cpp).

#include <stdexcept>
#include <vector>

#include "frame/source/base/ftypes.h"
#include "frame/source/base/funknown.h"
#include "frame/source/base/uhostservices.h"
#include "vizo/source/project/iprojectedit.h"
#include "vizo/source/project/mcommand.h"

class FakeOutsideCommand : public Krelthorn::IProjectEditCommand {
public:
    Krelthorn::tresult queryInterface(const Krelthorn::TUID iid, void** obj) override {
        if (!obj) return Krelthorn::kInvalidArgument;
        if (iid && Krelthorn::uidEquals(iid, Krelthorn::FUnknown::iid)) {
            addRef();
            *obj = static_cast<Krelthorn::FUnknown*>(this);
            return Krelthorn::kResultOk;
        }
        *obj = nullptr;
        return Krelthorn::kNoInterface;
    }
    Krelthorn::uint32 addRef() override { return static_cast<Krelthorn::uint32>(++refs); }
    Krelthorn::uint32 release() override { return static_cast<Krelthorn::uint32>(--refs); }

    Krelthorn::tresult execute() override {
        ++executed;
        if (throws) throw std::runtime_error("outside edit failed");
        if (answer == Krelthorn::kResultOk && slot) *slot = newValue;
        return answer;
    }
    void undo() override {
        ++undone;
        if (slot) *slot = oldValue;
    }
    void redo() override {
        ++redone;
        if (slot) *slot = newValue;
    }
    void getAffectedObjects(Krelthorn::IHostList* list) override {
        ++asked;
        for (Krelthorn::FUnknown* object : affected) list->add(object);
    }

    int refs = 0;
    int executed = 0;
    int undone = 0;
    int redone = 0;
    int asked = 0;
    Krelthorn::tresult answer = Krelthorn::kResultOk;
    bool throws = false;
    // The edit: *slot becomes newValue, undo puts oldValue back.
    int* slot = nullptr;
    int oldValue = 0;
    int newValue = 1;
    std::vector<Krelthorn::FUnknown*> affected;  // borrowed
};

class FakeImpostor : public Krelthorn::FUnknown {
public:
    Krelthorn::tresult queryInterface(const Krelthorn::TUID /*iid*/, void** obj) override {
        ++queries;
        if (!obj) return Krelthorn::kInvalidArgument;
        *obj = this;
        return Krelthorn::kResultOk;
    }
    Krelthorn::uint32 addRef() override { return static_cast<Krelthorn::uint32>(++refs); }
    Krelthorn::uint32 release() override { return static_cast<Krelthorn::uint32>(--refs); }

    int refs = 0;
    int queries = 0;
};

class IntSetCommand : public MCommand {
    CM_DECLARE_CLASS(IntSetCommand, MCommand)
public:
    IntSetCommand() = default;
    IntSetCommand(int* target, int value) : slot(target), newValue(value) {}
    void collectAffected(CmContainer* /*nodes*/, CmContainer* /*events*/) override {}
    void execute() override {
        oldValue = *slot;
        *slot = newValue;
    }
    void undo() override { *slot = oldValue; }

private:
    int* slot = nullptr;
    int newValue = 0;
    int oldValue = 0;
};
