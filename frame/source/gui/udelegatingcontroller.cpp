#include "frame/source/gui/udelegatingcontroller.h"

void UDelegatingController::retain() {
    if (target) target->retain();
}

Krelthorn::uint32 UDelegatingController::release() {
    return target ? target->release() : IController::release();
}

CmObject* UDelegatingController::getObject() { return target ? target->getObject() : nullptr; }

std::int32_t UDelegatingController::handleMessage(FMessage* message) {
    return target ? target->handleMessage(message) : kNotHandled;
}

UValue* UDelegatingController::getValue(const char* name) {
    return target ? target->getValue(name) : nullptr;
}

bool UDelegatingController::testCondition(const char* name) {
    return target ? target->testCondition(name) : false;
}

IController* UDelegatingController::getSubController(const char* name) {
    return target ? target->getSubController(name) : nullptr;
}

UView* UDelegatingController::createView(FViewNode* node, UIDescription* description) {
    return target ? target->createView(node, description) : nullptr;
}

UView* UDelegatingController::verifyView(UView* view, FViewNode* node) {
    return target ? target->verifyView(view, node) : view;
}

void UDelegatingController::viewCreated(UView* view, FViewNode* node) {
    if (target) target->viewCreated(view, node);
}
