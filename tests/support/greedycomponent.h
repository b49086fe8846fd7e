#pragma once
// A component that answers every identifier, the all-zero one and the program's private
// ones included, with itself and success: what a careless or hostile plug-in may do.
// Code that takes a component's answer for one of the program's own objects must refuse it.
//
// Threading: one test thread.

#include "frame/source/base/funknown.h"

namespace TestSupport {

class GreedyComponent : public Krelthorn::FUnknown {
public:
    Krelthorn::tresult queryInterface(const Krelthorn::TUID, void** obj) override {
        *obj = this;
        ++refs;
        return Krelthorn::kResultOk;
    }
    Krelthorn::uint32 addRef() override { return static_cast<Krelthorn::uint32>(++refs); }
    Krelthorn::uint32 release() override { return static_cast<Krelthorn::uint32>(--refs); }
    int refs = 1;
};

}  // namespace TestSupport
