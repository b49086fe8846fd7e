#pragma once
// FTest: the base of the program's own test cases. Set-up and tear-down succeed and
// there is no description; a test case supplies the run.
//
// FExampleUnitTest: a demonstration test that passes, or with its flag set fails with
// the error "I will always fail!".
//
// Threading: a test runs on the one thread that drives the self-tests.

#include "frame/source/base/cmobject.h"
#include "frame/source/collect/itest.h"

class FTest : public CmObject, public Krelthorn::ITest {
    CM_DECLARE_ABSTRACT_CLASS(FTest, CmObject)
public:
    // Krelthorn::ITest::iid answers the test interface with a reference added; anything
    // else as the root object.
    Krelthorn::tresult queryInterface(const Krelthorn::TUID iid, void** obj) override;
    Krelthorn::uint32 addRef() override { return addRefCount(); }
    Krelthorn::uint32 release() override { return releaseCount(); }

    bool setup() override { return true; }
    bool teardown() override { return true; }
    const char* getDescription() override { return nullptr; }
};

class FExampleUnitTest : public FTest {
    CM_DECLARE_CLASS(FExampleUnitTest, FTest)
public:
    explicit FExampleUnitTest(bool alwaysFail = false) noexcept : fail(alwaysFail) {}

    bool run(ITestResult* result) override;

    bool getFailFlag() const noexcept { return fail; }
    void setFailFlag(bool on) noexcept { fail = on; }

private:
    bool fail;
};
