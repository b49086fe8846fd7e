#include "frame/source/collect/ftest.h"

CM_DEFINE_ABSTRACT_CLASS(FTest, CmObject);
CM_DEFINE_CLASS(FExampleUnitTest, FTest);

Krelthorn::tresult FTest::queryInterface(const Krelthorn::TUID iid, void** obj) {
    if (obj && iid && Krelthorn::uidEquals(iid, Krelthorn::ITest::iid)) {
        addRefCount();
        *obj = static_cast<Krelthorn::ITest*>(this);
        return Krelthorn::kResultOk;
    }
    return CmObject::queryInterface(iid, obj);
}

bool FExampleUnitTest::run(ITestResult* result) {
    if (!fail) return true;
    if (result) result->addErrorMessage("I will always fail!");
    return false;
}
