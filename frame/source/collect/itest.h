#pragma once
// The interfaces of the built-in self-tests, shared with test components:
// Krelthorn::ITest (one test case), ITestResult (where a running test leaves its
// messages), ITestSuite (a node of the self-test tree that tests and sub-suites are
// added to) and ITestFactory (offered by components of the category "Test Class").
//
// Slot order after the three operations of FUnknown and the argument types are binary
// interface with components: do not change them.
//
// Threading: the self-tests run on one thread; nothing here is locked.

#include "frame/source/base/ftypes.h"
#include "frame/source/base/funknown.h"

class ITestResult;
class ITestSuite;

namespace Krelthorn {

class ITest : public FUnknown {
public:
    // False when the test cannot run.
    virtual bool setup() = 0;
    // True when the test passed; messages go to `result`.
    virtual bool run(::ITestResult* result) = 0;
    virtual bool teardown() = 0;
    // A text owned by the test, or null.
    virtual const char* getDescription() = 0;

    static constexpr TUID iid = KRELTHORN_UID(0x067AAC81, 0x55934296, 0xACAD1011, 0x4F38DF96);

protected:
    ~ITest() = default;
};

}  // namespace Krelthorn

class ITestResult : public Krelthorn::FUnknown {
public:
    // The text is copied; null adds nothing.
    virtual Krelthorn::tresult addErrorMessage(const char* text) = 0;
    virtual Krelthorn::tresult addMessage(const char* text) = 0;

    static constexpr Krelthorn::TUID iid =
        KRELTHORN_UID(0xF62E31C0, 0x695F4C56, 0xB21969DF, 0x1AFEC508);

protected:
    ~ITestResult() = default;
};

class ITestSuite : public Krelthorn::FUnknown {
public:
    // A new child node of that name holding the test, which takes over the caller's
    // reference. 0.
    virtual Krelthorn::tresult addTest(const char* name, Krelthorn::ITest* test) = 0;
    // The suite must be a node of the self-test tree; it takes the name and becomes a
    // child (with a reference of the tree's own): 0. Anything else: -1, nothing changed.
    virtual Krelthorn::tresult addTestSuite(const char* name, ITestSuite* suite) = 0;
    // Replaces the node's test (the old one is released), taking over the caller's
    // reference. 0.
    virtual Krelthorn::tresult setTest(Krelthorn::ITest* test) = 0;

    // Also the identifier under which the host class list makes a new, nameless suite.
    static constexpr Krelthorn::TUID iid =
        KRELTHORN_UID(0x23C6C2AD, 0x742B4A96, 0xA38F5C68, 0x0C4F154B);

protected:
    ~ITestSuite() = default;
};

class ITestFactory : public Krelthorn::FUnknown {
public:
    // Adds the component's tests to `suite`. `context` is the host context the program
    // hands to components (may be null).
    virtual Krelthorn::tresult createTests(Krelthorn::FUnknown* context, ITestSuite* suite) = 0;

    static constexpr Krelthorn::TUID iid =
        KRELTHORN_UID(0x4EC3EE64, 0x88A64F95, 0xB3F78726, 0x6D37A1D8);

protected:
    ~ITestFactory() = default;
};
