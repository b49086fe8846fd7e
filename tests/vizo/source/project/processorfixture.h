#pragma once
// A test fixture base for commands submitted to the global action processor: a fake
// clock, a controller and the processor, set as the global one for the test's life.

#include <gtest/gtest.h>

#include "frame/source/gui/gactionprocessor.h"
#include "frame/source/gui/ucontroller.h"
#include "tests/support/fakeuiclock.h"

class ProcessorFixture : public ::testing::Test {
protected:
    ProcessorFixture() : controller(new UController(0, nullptr)) {
        GActionProcessorBase::setGlobalProcessor(&processor);
    }
    ~ProcessorFixture() override { closeProcessor(); }

    // Drops the processor's commands while the fixture's objects still live (call it
    // from the derived fixture's destructor), then unsets it. A second call does nothing.
    void closeProcessor() {
        if (!controller) return;
        processor.clear();
        GActionProcessorBase::setGlobalProcessor(nullptr);
        delete controller;
        controller = nullptr;
    }

    TestSupport::FakeUiClock clock{50000};
    UController* controller;
    GActionProcessor processor;
};
